/*
 * Registers the device-information, GPS-state and map-navigation bridge commands, and provides
 * helpers that point a service's callback property at a page. Answers from services that reply
 * asynchronously pass through replyWhenReady, which holds the page weakly and drops an answer
 * whose page has gone. NavigatorInfo replies at once from the navigation manager, while the map
 * commands only log their fields and hand off to it without replying. The two answer-callback
 * helpers do the same page wiring for properties that carry an optional text or an integer.
 */
#include "pages/bridge/feature_service_commands.h"

#include "platform/log_excerpt.h"
#include "plugin/device_info_object.h"
#include "plugin/is_location_gps.h"
#include "plugin/map_navigation_manager.h"

#include <glib.h>

#include <functional>
#include <utility>

namespace velmora {
namespace {

// Where a service's answer to this call goes once it is ready: the page's
// reply function, stripped as the command says, while the page still exists.
std::function<void(const std::string&)> replyWhenReady(BridgeContext& context, const BridgeArguments& args,
                                                       std::string_view command) {
    // Everything is captured by value when the call arrives, and the page only as a weak pointer,
    // so the returned function can be stored and called after the handler has returned.
    return [page = context.weakContext(), function = args.replyFunction, preparation = answerPreparationOf(command),
            command = std::string(command)](const std::string& answer) {
        // Locking yields null once the page has been destroyed, and the answer is then only logged
        // at debug level.
        std::shared_ptr<BridgeContext> alive = page.lock();
        if (!alive) {
            g_debug("bridge: %s answered after its page had gone; dropped", command.c_str());
            return;
        }
        alive->replyText(function, prepareAnswer(preparation, answer));
    };
}

using MapHandOff = void (MapNavigationManager::*)(const std::vector<std::string>&);
using MapOpen = void (MapNavigationManager::*)();

// Used for the three plain map opens: the fields are logged in shortened form by logExcerpt but
// are not passed on.
void registerMapOpen(BridgeCommandRegistry& registry, std::string_view name, MapOpen open) {
    registry.setHandler(name, [open](BridgeContext&, const BridgeArguments& args) {
        // The argument is not read: any the page sends is ignored.
        g_info("-----%s", logExcerpt(args.fieldsText()).c_str());
        (MapNavigationManager::sharedObject().*open)();
    });
}

// The route hand-offs pass all of the call's fields to the manager; neither kind of map command
// replies to the page.
void registerMapRoute(BridgeCommandRegistry& registry, std::string_view name, MapHandOff route) {
    registry.setHandler(name, [route](BridgeContext&, const BridgeArguments& args) {
        g_info("-----%s", logExcerpt(args.fieldsText()).c_str());
        (MapNavigationManager::sharedObject().*route)(args.fields);
    });
}

}  // namespace

// Joins the fields with a comma and a space inside parentheses; with no fields the result is "()",
// and with fields a and b it is "(a, b)".
std::string fieldsText(const BridgeArguments& args) {
    std::string out = "(";
    for (size_t i = 0; i < args.count(); ++i) {
        if (i) out += ", ";
        out += args.field(i);
    }
    return out + ")";
}

void registerFeatureServiceCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("GetBaseInfo", [](BridgeContext& context, const BridgeArguments& args) {
        auto reply = replyWhenReady(context, args, "GetBaseInfo");
        // The device information is logged twice, at info and at debug level, before the reply is
        // sent.
        DeviceInfoObject::sharedObject().retanDeviceInfo([reply = std::move(reply)](const std::string& answer) {
            g_info("设备信息：%s", answer.c_str());
            g_debug("GetBaseInfo: device information %s", answer.c_str());
            reply(answer);
        });
    });
    registry.setHandler("GpsState", [](BridgeContext& context, const BridgeArguments& args) {
        // The GPS service is given the guarded reply function directly and may call it later.
        IsLocationGPS::sharedObject().retanIsOpenGPS(replyWhenReady(context, args, "GpsState"));
    });
    registry.setHandler("NavigatorInfo", [](BridgeContext& context, const BridgeArguments& args) {
        g_info("-----%s", logExcerpt(args.fieldsText()).c_str());
        // Synchronous: the answer is prepared and sent before the handler returns.
        const std::string answer = MapNavigationManager::sharedObject().returnNavigationInfo();
        context.replyText(args.replyFunction, prepareAnswer(answerPreparationOf("NavigatorInfo"), answer));
    });
    registerMapOpen(registry, "NavigatorBaidu", &MapNavigationManager::openBaiduMap);
    registerMapOpen(registry, "NavigatorGaode", &MapNavigationManager::openGaodeMap);
    registerMapOpen(registry, "NavigatorGoogle", &MapNavigationManager::openGoogleMap);
    registerMapRoute(registry, "NavigatorGaodePath", &MapNavigationManager::gaodeDaohang);
    registerMapRoute(registry, "appleNavigation", &MapNavigationManager::iosMap);
    registerMapRoute(registry, "NavigatorBaiduPath", &MapNavigationManager::baiduMap);
}

void setTextAnswerCallback(ServiceCallback<std::optional<std::string>>& holder, BridgeContext& context,
                           std::string replyFunction, AnswerPreparation preparation) {
    holder.set<BridgeContext>(context.weakContext(),
                              [function = std::move(replyFunction), preparation](
                                  BridgeContext& page, const std::optional<std::string>& answer) {
                                  // An absent text is sent as nullopt without preparation, the
                                  // same way reply treats an absent Bluetooth answer.
                                  if (answer) {
                                      page.replyText(function, prepareAnswer(preparation, *answer));
                                  } else {
                                      page.replyText(function, std::nullopt);
                                  }
                              });
}

void setIntegerAnswerCallback(ServiceCallback<int>& holder, BridgeContext& context, std::string replyFunction) {
    holder.set<BridgeContext>(context.weakContext(),
                              [function = std::move(replyFunction)](BridgeContext& page, const int& answer) {
                                  // Integer answers go out through replyInteger with no answer
                                  // preparation.
                                  page.replyInteger(function, answer);
                              });
}

}  // namespace velmora
