/*
 * Registers the payment and login bridge commands, each bound through onPayment so that it runs
 * only with the page's features. Each handler passes the command's fields or text to the page's
 * PagePayment or to HwTools. The two login commands then step the web view back one entry, once
 * the request has been sent or the QQ address stored.
 */
#include "pages/payment/payment_commands.h"

#include "bridge/bridge_commands.h"
#include "pages/page_features.h"
#include "pages/payment/page_payment.h"
#include "platform/log_excerpt.h"
#include "services/hw_tools.h"

#include <glib.h>
#include <webkit/webkit.h>

namespace velmora {

namespace {

// Steps the page's web view back one entry when it can.
void stepBack(PageFeatures& page) {
    WebKitWebView* view = page.activeWebView();
    if (view && webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
}

// Wraps an action taking (page, arguments) into a CommandHandler, dropping the bridge context that
// onPageFeatures supplies.
template <typename Action>
CommandHandler onPayment(Action action) {
    return onPageFeatures(
        [action](BridgeContext&, PageFeatures& page, const BridgeArguments& args) { action(page, args); });
}

}  // namespace

void registerPaymentCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("SetAlipayInfo", onPayment([](PageFeatures& page, const BridgeArguments& args) {
        page.payment().goalipay(args.fields);
    }));
    registry.setHandler("SetWxpayInfo", onPayment([](PageFeatures& page, const BridgeArguments& args) {
        page.payment().sendPay_demo(args.fields);
    }));
    registry.setHandler("WXLogin", onPayment([](PageFeatures& page, const BridgeArguments& args) {
        page.payment().sendAuthRequest(args.fields);
        // Runs after the request is sent, so the page goes back even when sendAuthRequest stopped
        // at its configuration alert.
        stepBack(page);
    }));
    registry.setHandler("QQLogin", onPayment([](PageFeatures& page, const BridgeArguments& args) {
        g_message("-%s-", logExcerpt(args.text).c_str());
        HwTools::UserDefaultsObj(args.text, "qqweburl");
        HwTools::shareTools().initQQloading();
        stepBack(page);
    }));
}

}  // namespace velmora
