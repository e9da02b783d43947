/*
 * Turns readings that take no arguments into bridge handlers that answer at once. Each reading
 * becomes a text source, and answerTextAtOnce looks up the command's answer preparation and
 * registers a handler that reads, prepares, logs and replies in one call. A missing reading
 * registers nothing for its command. The WeChat check answers an integer, and two helpers read the
 * stored push client id from user defaults, one as a copy and one as a lent view.
 */
#include "pages/bridge_answers.h"

#include "platform/log_level.h"
#include "platform/user_defaults.h"

#include <glib.h>
#include <utility>

namespace velmora {
namespace {

// Answers the command's reply function with a prepared text.
void answerTextAtOnce(BridgeCommandRegistry& registry, std::string_view name, std::function<AnswerText()> source) {
    if (!source) return;
    const CommandSpec* command = findBridgeCommand(name);
    // A name the command table lacks gets its answer unchanged.
    const AnswerPreparation preparation = command ? command->preparation : AnswerPreparation::AsIs;
    registry.setHandler(name, [source = std::move(source), preparation, name](BridgeContext& context,
                                                                               const BridgeArguments& args) {
        AnswerText answer = source();
        if (preparation != AnswerPreparation::AsIs) {
            // A null answer skips preparation and reaches replyText as no value.
            if (std::optional<std::string_view> raw = answer.view()) answer = prepareAnswer(preparation, *raw);
        }
        const std::optional<std::string_view> text = answer.view();
        if (debugLogOn()) {
            // Answers can be large (a contacts list): the log shows their start.
            const std::string_view shown = text ? text->substr(0, 200) : std::string_view("(null)");
            g_debug("bridge: %.*s answers %.*s", static_cast<int>(name.size()), name.data(),
                    static_cast<int>(shown.size()), shown.data());
        }
        context.replyText(args.replyFunction, text);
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
    answerTextAtOnce(registry, "GetWifiSsid", answerSource(sources.wifiNetworkName));
    answerTextAtOnce(registry, "GetClientIDOfGetui", sources.pushClientId);
    answerTextAtOnce(registry, "ContactAll", answerSource(sources.allContacts));
    if (sources.weChatInstalled) {
        registry.setHandler("isWXAppInstalled", [installed = sources.weChatInstalled](BridgeContext& context,
                                                                                      const BridgeArguments& args) {
            // The check runs on each call, so an install or removal after start-up shows in the
            // next answer.
            context.replyInteger(args.replyFunction, installed() ? 1 : 0);
        });
    }
}

std::optional<std::string> storedPushClientId() { return UserDefaults::standard().stringForKey("MYCLIENTID"); }

AnswerText lentPushClientId() { return AnswerText::lent(UserDefaults::standard().stringViewForKey("MYCLIENTID")); }

}  // namespace velmora
