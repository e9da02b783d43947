/*
 * Registers the Contact commands on the shared address-book service. ContactAll asks the service
 * for the whole list and replies later through a weak page reference. ContactSelect presents the
 * picker over the app window and replies through the service's text callback. The three change
 * commands each pass the call's fields to one member function and answer through the service's
 * integer callback, to the reply function named by the last argument.
 */
#include "pages/contacts/contact_commands.h"

#include "app/app_delegate.h"
#include "pages/bridge/feature_service_commands.h"
#include "platform/log_excerpt.h"
#include "platform/log_level.h"
#include "plugin/address_book_class.h"
#include "plugin/contact_picker.h"

#include <glib.h>

namespace velmora {
namespace {

using ContactChange = void (AddressBookClass::*)(const std::vector<std::string>&);

// One helper serves add, delete and update: only the member function pointer differs.
void registerChange(BridgeCommandRegistry& registry, std::string_view name, ContactChange change) {
    registry.setHandler(name, [change](BridgeContext& context, const BridgeArguments& args) {
        g_info("-----%s", logExcerpt(fieldsText(args)).c_str());
        AddressBookClass& service = AddressBookClass::sharedObject();
        (service.*change)(args.fields);
        setIntegerAnswerCallback(service.complate, context, args.last());
    });
}

}  // namespace

void registerContactCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("ContactAll", [](BridgeContext& context, const BridgeArguments& args) {
        AddressBookClass::sharedObject().chackAllpeopleInfo(
            [page = context.weakContext(), function = args.replyFunction](const std::string& answer) {
                // The whole list can be hundreds of kilobytes: formatted only when written.
                if (infoLogOn()) g_info("---%s---", answer.c_str());
                std::shared_ptr<BridgeContext> alive = page.lock();
                if (!alive) {
                    g_debug("bridge: ContactAll answered after its page had gone; dropped");
                    return;
                }
                // The answer goes through the same preparation the command table names for
                // ContactAll.
                alive->replyText(function, prepareAnswer(answerPreparationOf("ContactAll"), answer));
            });
    });
    registry.setHandler("ContactSelect", [](BridgeContext& context, const BridgeArguments& args) {
        AddressBookClass& service = AddressBookClass::sharedObject();
        service.selectPeople()->present(AppDelegate::shared().window);
        // The reply function is the last argument, as for the change commands.
        setTextAnswerCallback(service.complateString, context, args.last(), answerPreparationOf("ContactSelect"));
    });
    registerChange(registry, "ContactAdd", &AddressBookClass::addperson);
    registerChange(registry, "ContactDelete", &AddressBookClass::deleteperson);
    registerChange(registry, "ContactUpdate", &AddressBookClass::updataperson);
}

}  // namespace velmora
