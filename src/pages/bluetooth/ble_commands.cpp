/*
 * Registers the Bluetooth LE bridge commands, each of which calls the shared Kble service.
 * Immediate commands reply at once with whatever Kble returns. By-id commands first percent-decode
 * their first field once more. Later commands call Kble with the fields and then point one of
 * Kble's ServiceCallback properties at the asking page, so an answer that arrives afterwards goes
 * to that page's reply function. Through reply, each answer is logged, and an absent answer
 * reaches the page as (null).
 */
#include "pages/bluetooth/ble_commands.h"

#include "plugin/kble.h"

#include <glib.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using Answer = Kble::Answer;

// Logs the answer unless log is false, then sends it to the reply function as preparation says; an
// absent answer is sent as nullopt instead of being prepared.
void reply(BridgeContext& page, const std::string& function, AnswerPreparation preparation, const Answer& answer,
           bool log = true) {
    if (log) g_info("%s", answer ? answer->c_str() : "(null)");
    if (answer) {
        page.replyText(function, prepareAnswer(preparation, *answer));
    } else {
        page.replyText(function, std::nullopt);  // reaches the page as (null)
    }
}

// Sets the property so that its next answers reach `function` in this page.
void answerLater(ServiceCallback<Answer>& property, BridgeContext& context, std::string function,
                 AnswerPreparation preparation) {
    // The callback captures the function name and the preparation by value and reaches the page
    // only through its weak context, so it does not keep the page alive.
    property.set<BridgeContext>(context.weakContext(),
                                [function = std::move(function), preparation](BridgeContext& page, const Answer& answer) {
                                    reply(page, function, preparation, answer);
                                });
}

// A field percent-decoded once more; a text that does not decode finds nothing.
std::string decodedAgain(const std::string& field) { return percentDecode(field).value_or(std::string()); }

using Immediate = Answer (Kble::*)();
using ById = Answer (Kble::*)(const std::string&);
using WithList = void (Kble::*)(const std::vector<std::string>&);

// The preparation is looked up once from the command name when the handler is registered, not on
// each call; the no-argument Kble member is then called and its answer replied at once.
void registerImmediate(BridgeCommandRegistry& registry, std::string_view name, Immediate operation) {
    registry.setHandler(name, [operation, preparation = answerPreparationOf(name)](BridgeContext& context,
                                                                            const BridgeArguments& args) {
        reply(context, args.replyFunction, preparation, (Kble::sharedObject().*operation)());
    });
}

// Like registerImmediate, but passes the first field, decoded again, as the id; a field that does
// not decode passes an empty string.
void registerById(BridgeCommandRegistry& registry, std::string_view name, ById operation) {
    registry.setHandler(name, [operation, preparation = answerPreparationOf(name)](BridgeContext& context,
                                                                            const BridgeArguments& args) {
        reply(context, args.replyFunction, preparation, (Kble::sharedObject().*operation)(decodedAgain(args.field(0))));
    });
}

// The operation receives all of the call's fields unchanged, and the property's callback is set
// only after the operation has been called.
void registerLater(BridgeCommandRegistry& registry, std::string_view name, WithList operation,
                   ServiceCallback<Answer> Kble::*property) {
    registry.setHandler(name, [operation, property, preparation = answerPreparationOf(name)](BridgeContext& context,
                                                                                      const BridgeArguments& args) {
        Kble& ble = Kble::sharedObject();
        (ble.*operation)(args.fields);
        answerLater(ble.*property, context, args.replyFunction, preparation);
    });
}

}  // namespace

void registerBleCommands(BridgeCommandRegistry& registry) {
    // Creates the manager, then routes the later StateString answers to this call's reply
    // function.
    registry.setHandler("BLinitManager", [](BridgeContext& context, const BridgeArguments& args) {
        Kble& ble = Kble::sharedObject();
        ble.createManager();
        answerLater(ble.StateString, context, args.replyFunction, answerPreparationOf("BLinitManager"));
    });
    registerImmediate(registry, "BLscan", &Kble::scan);
    registerImmediate(registry, "BLgetPeripheral", &Kble::getPeripheral);
    registerImmediate(registry, "BLisScanning", &Kble::isScanning);
    registerImmediate(registry, "BLstopScan", &Kble::stopScan);
    registerById(registry, "BLconnect", &Kble::connect);
    registerById(registry, "BLdisconnect", &Kble::disconnect);
    registerById(registry, "BLisConnected", &Kble::isConnected);
    registry.setHandler("BLretrievePeripheral", [](BridgeContext& context, const BridgeArguments& args) {
        // Expects at least one field, since the last one is dropped before the rest are used as
        // UUIDs.
        std::vector<std::string> uuids = args.fields;
        uuids.pop_back();  // the reply function's name
        reply(context, args.replyFunction, answerPreparationOf("BLretrievePeripheral"),
              Kble::sharedObject().retrievePeripheral(uuids));
    });
    // Unlike BLretrievePeripheral, this passes every field and drops none.
    registry.setHandler("BLretrieveConnectedPeripheral", [](BridgeContext& context, const BridgeArguments& args) {
        reply(context, args.replyFunction, answerPreparationOf("BLretrieveConnectedPeripheral"),
              Kble::sharedObject().retrieveConnectedPeripheral(args.fields));
    });
    registry.setHandler("BLdiscoverService", [](BridgeContext& context, const BridgeArguments& args) {
        Kble& ble = Kble::sharedObject();
        // Discovery uses the first field, decoded again, and its answer comes later through
        // complateString.
        ble.discoverService(decodedAgain(args.field(0)));
        answerLater(ble.complateString, context, args.replyFunction, answerPreparationOf("BLdiscoverService"));
    });
    // The remaining commands all answer later: setNotify and reading a characteristic share
    // NotifyString, and both writes share writeString, so their answers go to whichever call set
    // that property.
    registerLater(registry, "BLdiscoverCharacteristics", &Kble::discoverCharacteristics, &Kble::CharacteristicString);
    registerLater(registry, "BLdiscoverDescriptorsForCharacteristic", &Kble::discoverDescriptorsForCharacteristic,
                  &Kble::DescriptorString);
    registerLater(registry, "BLsetNotify", &Kble::setNotify, &Kble::NotifyString);
    registerLater(registry, "BLreadValueForCharacteristic", &Kble::readValueForCharacteristic, &Kble::NotifyString);
    registerLater(registry, "BLreadValueForDescriptor", &Kble::readValueForDescriptor, &Kble::readDescriptorString);
    registerLater(registry, "BLwriteValueForCharacteristic", &Kble::writeValueForCharacteristic, &Kble::writeString);
    registerLater(registry, "BLwriteValueForDescriptor", &Kble::writeValueForDescriptor, &Kble::writeString);
}

}  // namespace velmora
