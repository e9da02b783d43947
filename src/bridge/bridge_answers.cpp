#include "bridge/bridge_answers.h"

#include "platform/log_level.h"
#include "platform/user_defaults.h"

#include <glib.h>

#include <memory>
#include <utility>

namespace velmora {
namespace {

AnswerPreparation preparationOf(std::string_view name) {
    const CommandSpec* command = findBridgeCommand(name);
    return command ? command->preparation : AnswerPreparation::AsIs;
}

// Answers the reply function with the reading, prepared as the command says.
void replyWithReading(BridgeContext& context, std::string_view name, AnswerPreparation preparation,
                      std::string_view function, AnswerText answer) {
    if (preparation != AnswerPreparation::AsIs) {
        if (std::optional<std::string_view> raw = answer.view()) answer = prepareAnswer(preparation, *raw);
    }
    const std::optional<std::string_view> text = answer.view();
    if (debugLogOn()) {
        // Answers can be large (a contacts list): the log shows their start.
        const std::string_view shown = text ? text->substr(0, 200) : std::string_view("(null)");
        g_debug("bridge: %.*s answers %.*s", static_cast<int>(name.size()), name.data(),
                static_cast<int>(shown.size()), shown.data());
    }
    context.replyText(function, text);
}

// Answers the command's reply function with a prepared text.
void answerTextAtOnce(BridgeCommandRegistry& registry, std::string_view name, std::function<AnswerText()> source) {
    if (!source) return;
    registry.setHandler(name, [source = std::move(source), preparation = preparationOf(name),
                               name](BridgeContext& context, const BridgeArguments& args) {
        replyWithReading(context, name, preparation, args.replyFunction, source());
    });
}

using Reading = std::function<void(std::function<void(std::optional<std::string>)>)>;

// Answers the command's reply function once the reading has arrived: within
// the call when the reading has it at hand, else later, while the page lives.
// The main loop goes on meanwhile.
void answerTextWhenRead(BridgeCommandRegistry& registry, std::string_view name, Reading read) {
    if (!read) return;
    registry.setHandler(name, [read = std::move(read), preparation = preparationOf(name),
                               name](BridgeContext& context, const BridgeArguments& args) {
        auto withinCall = std::make_shared<bool>(true);
        read([withinCall, direct = &context, page = context.weakContext(), preparation, name,
              function = args.replyFunction](std::optional<std::string> value) {
            std::shared_ptr<BridgeContext> alive = page.lock();
            BridgeContext* target = *withinCall ? direct : alive.get();
            if (!target) {
                g_debug("bridge: %.*s answered after its page had gone; dropped", static_cast<int>(name.size()),
                        name.data());
                return;
            }
            replyWithReading(*target, name, preparation, function, AnswerText(std::move(value)));
        });
        *withinCall = false;
    });
}

// An empty reading stays empty: the command then has no handler.
template <typename Reading>
std::function<AnswerText()> answerSource(const std::function<Reading()>& reading) {
    if (!reading) return {};
    return reading;
}

}  // namespace

void installImmediateAnswerHandlers(BridgeCommandRegistry& registry, const ImmediateAnswerSources& sources) {
    answerTextAtOnce(registry, "GetDeviceInformation", answerSource(sources.vendorIdentifier));
    answerTextWhenRead(registry, "GetWifiSsid", sources.wifiNetworkName);
    answerTextAtOnce(registry, "GetClientIDOfGetui", sources.pushClientId);
    answerTextAtOnce(registry, "ContactAll", answerSource(sources.allContacts));
    if (sources.weChatInstalled) {
        registry.setHandler("isWXAppInstalled", [installed = sources.weChatInstalled](BridgeContext& context,
                                                                                      const BridgeArguments& args) {
            context.replyInteger(args.replyFunction, installed() ? 1 : 0);
        });
    }
}

std::optional<std::string> storedPushClientId() { return UserDefaults::standard().stringForKey("MYCLIENTID"); }

AnswerText lentPushClientId() { return AnswerText::lent(UserDefaults::standard().stringViewForKey("MYCLIENTID")); }

}  // namespace velmora
