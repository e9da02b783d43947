#include "pages/bridge_answers.h"

#include "platform/user_defaults.h"

#include <glib.h>
#include <utility>

namespace velmora {
namespace {

// Answers the command's reply function with a prepared text.
void answerTextAtOnce(BridgeCommandRegistry& registry, std::string_view name,
                      std::function<std::optional<std::string>()> source) {
    if (!source) return;
    const CommandSpec* command = findBridgeCommand(name);
    const AnswerPreparation preparation = command ? command->preparation : AnswerPreparation::AsIs;
    registry.setHandler(name, [source = std::move(source), preparation, name](BridgeContext& context,
                                                                               const BridgeArguments& args) {
        std::optional<std::string> answer = source();
        if (answer && preparation != AnswerPreparation::AsIs) answer = prepareAnswer(preparation, *answer);
        g_debug("bridge: %.*s answers %s", static_cast<int>(name.size()), name.data(),
                answer ? answer->c_str() : "(null)");
        context.replyText(args.replyFunction, answer);
    });
}

std::function<std::optional<std::string>()> optionalFrom(std::function<std::string()> source) {
    if (!source) return {};
    return [source = std::move(source)]() -> std::optional<std::string> { return source(); };
}

}  // namespace

void installImmediateAnswerHandlers(BridgeCommandRegistry& registry, const ImmediateAnswerSources& sources) {
    answerTextAtOnce(registry, "GetDeviceInformation", sources.vendorIdentifier);
    answerTextAtOnce(registry, "GetWifiSsid", sources.wifiNetworkName);
    answerTextAtOnce(registry, "GetClientIDOfGetui", sources.pushClientId);
    answerTextAtOnce(registry, "ContactAll", optionalFrom(sources.allContacts));
    if (sources.weChatInstalled) {
        registry.setHandler("isWXAppInstalled", [installed = sources.weChatInstalled](BridgeContext& context,
                                                                                      const BridgeArguments& args) {
            context.replyInteger(args.replyFunction, installed() ? 1 : 0);
        });
    }
}

std::optional<std::string> storedPushClientId() { return UserDefaults::standard().stringForKey("MYCLIENTID"); }

}  // namespace velmora
