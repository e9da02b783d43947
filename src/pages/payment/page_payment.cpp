/*
 * Runs a page's payment and login flows and keeps the state they share between calls. goalipay
 * builds an Alipay order from the configuration and the page's fields, signs it, covers the page
 * with a snapshot of itself and hands the order to the Alipay SDK, whose answer removes the cover
 * and may load a return page. sendPay_demo has the payment request handler fetch prepay fields,
 * then passes them to the WeChat SDK. It also records orderNo and attach, which weixindenglu later
 * reads to build the WeChat return page. sendAuthRequest stores the login result settings and
 * sends the WeChat authorisation request.
 */
#include "pages/payment/page_payment.h"

#include "app/app_schemes.h"
#include "app/user_notices.h"
#include "components/loading_views.h"
#include "components/view_controller.h"
#include "config/strings_xml.h"
#include "pages/page_features.h"
#include "pages/payment/payment_texts.h"
#include "platform/later_turn.h"
#include "platform/log_excerpt.h"
#include "platform/sdk/sdks.h"
#include "platform/text_values.h"
#include "services/alipay_order.h"
#include "services/hw_tools.h"
#include "services/pay_requsest_handler.h"

#include <glib.h>

#include <cstdlib>
#include <memory>

namespace velmora {

namespace {

// Builds a log text from the fields: {"a", "b"} gives "(a, b)", and an empty list gives "()".
std::string joinedForLog(const std::vector<std::string>& fields) {
    std::string text = "(";
    for (size_t i = 0; i < fields.size(); ++i) text += (i ? ", " : "") + fields[i];
    return text + ")";
}

// A field the page did not send reads as a shared static empty string, so short field lists never
// index past the end. The returned reference stays valid for the whole program.
const std::string& fieldOrEmpty(const std::vector<std::string>& fields, size_t index) {
    static const std::string kEmpty;
    return index < fields.size() ? fields[index] : kEmpty;
}

// Maps the prepay answer's keys onto the WeChat request, with "appid" going into openId. strtoul
// reads the timestamp in base 10, so text that is not a number becomes 0.
void sendWeChatPayRequest(const OrderedTexts& fields) {
    sdk::WeChatPayRequest request;
    request.openId = fields.value("appid");
    request.partnerId = fields.value("partnerid");
    request.prepayId = fields.value("prepayid");
    request.nonceStr = fields.value("noncestr");
    request.timeStamp = static_cast<std::uint32_t>(std::strtoul(fields.value("timestamp").c_str(), nullptr, 10));
    request.package = fields.value("package");
    request.sign = fields.value("sign");
    const bool sent = sdk::sdks().weChat->sendPayRequest(request);
    g_message("wechat pay: pay request %s", sent ? "sent" : "not sent");
}

}  // namespace

PagePayment::PagePayment(PageFeatures& page) : page_(page) {}

// The page takes the cover away before it goes; this only lets go of a
// cover still held.
PagePayment::~PagePayment() { removePaymentCover(); }

// The empty check comes first. g_uri_is_valid accepts only absolute URIs, so a relative address is
// logged and loads nothing.
void PagePayment::loadResultAddress(const std::string& address, const char* what) {
    if (address.empty() || !g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr)) {
        g_warning("%s: \"%s\" is not a valid address; nothing is loaded", what, logExcerpt(address).c_str());
        return;
    }
    page_.loadAddress(address);
}

// Can be called any number of times. The widget leaves the overlay before the reference taken by
// g_object_ref_sink is dropped, and the pointer is cleared so the destructor's call does nothing.
void PagePayment::removePaymentCover() {
    if (!paymentCover_) return;
    removeFromOverlay(paymentCover_);
    g_object_unref(paymentCover_);
    paymentCover_ = nullptr;
}

// Field order: 0 subject, 1 body, 2 total fee, 3 trade number.
void PagePayment::goalipay(const std::vector<std::string>& fields) {
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    if (textIsEmpty(config.partner()) || textIsEmpty(config.seller()) || textIsEmpty(config.rsa_private())) {
        userNotices().alert("提示", "缺少partner或者seller或者私钥。", "确定");
        return;
    }
    AlipayOrder order;
    order.partner = config.partner();
    order.sellerId = config.seller();
    order.outTradeNo = fieldOrEmpty(fields, 3);
    order.subject = fieldOrEmpty(fields, 0);
    order.body = fieldOrEmpty(fields, 1);
    order.totalFee = fieldOrEmpty(fields, 2);
    order.notifyUrl = config.notify_url();
    const std::string orderText = alipayOrderText(order);
    g_message("orderSpec = %s", logExcerpt(orderText).c_str());
    const std::optional<std::string> signedOrder = signedAlipayOrder(orderText, *config.rsa_private());
    // Returning here, before the cover is built, means a failed signature leaves the page
    // uncovered.
    if (!signedOrder) {
        g_warning("alipay: no signature; the payment does not start");
        return;
    }

    // Cover the page with a snapshot of itself while the payment is under way.
    removePaymentCover();
    // With no page view the payment still goes ahead, just without a cover.
    if (GtkWidget* pageView = page_.pageView()) {
        graphene_rect_t frame;
        graphene_rect_init(&frame, 0, 0, static_cast<float>(gtk_widget_get_width(pageView)),
                           static_cast<float>(gtk_widget_get_height(pageView)));
        GObjectPtr<GdkTexture> snapshot = captureView(pageView, frame);
        // If the snapshot fails, an empty picture is placed instead, with the same name and fill
        // settings.
        GtkWidget* cover = snapshot ? gtk_picture_new_for_paintable(GDK_PAINTABLE(snapshot.get())) : gtk_picture_new();
        gtk_widget_set_name(cover, "payment-cover");
        gtk_picture_set_content_fit(GTK_PICTURE(cover), GTK_CONTENT_FIT_FILL);
        gtk_picture_set_can_shrink(GTK_PICTURE(cover), TRUE);
        gtk_widget_set_halign(cover, GTK_ALIGN_FILL);
        gtk_widget_set_valign(cover, GTK_ALIGN_FILL);
        // Sinking the floating reference keeps the cover alive, even while it is in the overlay,
        // until removePaymentCover unrefs it.
        paymentCover_ = GTK_WIDGET(g_object_ref_sink(cover));
        gtk_overlay_add_overlay(GTK_OVERLAY(pageView), paymentCover_);
    }

    // The scheme Alipay returns to is the one the app handles as its own.
    const std::string scheme = AppIdentity::current().returnScheme();
    // The SDK answers later, and the page may be gone by then, so the callback holds only a weak
    // handle.
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    sdk::sdks().alipay->pay(*signedOrder, scheme, [weak](const sdk::AlipayResult& result) {
        // The outcome is shown on the window whatever page is on top by now;
        // only the cover and the return page belong to the paying page.
        auto page = weak.lock();
        // The cover is removed first, whatever the status turns out to be.
        if (page) page->payment().removePaymentCover();
        std::string logText;
        for (const auto& [k, v] : result) logText += k + "=" + v + "; ";
        g_message("reslut = %s", logExcerpt(logText).c_str());
        // A key missing from the result reads as "".
        auto text = [&](const char* key) {
            auto it = result.find(key);
            return it == result.end() ? std::string() : it->second;
        };
        const std::string status = text("resultStatus");
        // Only these four statuses show a notice; any other status is only logged.
        if (status == "9000") {
            userNotices().showSuccess("支付成功!");
            const std::string address =
                alipayReturnAddress(StringsXML::getStringXmlBase().return_url().value_or(""), text("result"));
            if (page) {
                // The weak handle is locked again inside the later turn because the page can go
                // between the answer and that turn.
                onLaterTurn([weak, address] {
                    auto p = weak.lock();
                    if (!p) return;
                    p->payment().loadResultAddress(address, "alipay return page");
                    g_message("url---%s", logExcerpt(address).c_str());
                });
            } else {
                g_message("alipay: the paying page is gone; %s is not loaded", logExcerpt(address).c_str());
            }
        } else if (status == "4000") {
            userNotices().showError("支付失败!");
        } else if (status == "6002") {
            userNotices().showError("链接失败!");
        } else if (status == "6001") {
            userNotices().showError("支付取消!");
        }
    });
}

void PagePayment::sendPay_demo(const std::vector<std::string>& fields) {
    g_message("----%s", logExcerpt(joinedForLog(fields)).c_str());
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    if (textIsEmpty(config.wxappid()) || textIsEmpty(config.wxmchid()) || textIsEmpty(config.wxapikey())) {
        userNotices().alert("提示", "缺少AppID或商户ID或API秘钥", "OK");
        return;
    }
    // The completion captures the shared handler, so it stays alive until the answer arrives.
    std::shared_ptr<payRequsestHandler> handler = payRequsestHandler::make();
    handler->init(*config.wxappid(), *config.wxmchid());
    handler->setKey(*config.wxapikey());

    const std::string& name = fieldOrEmpty(fields, 0);
    // Example: "0.01" gives 1 fen, so price is "1"; "0.004" rounds to 0 fen and nothing is sent.
    const std::optional<int> fen = priceInFen(fieldOrEmpty(fields, 2));
    if (!fen) {
        g_warning("wechat pay: the price \"%s\" is not an amount that can be paid; nothing is sent",
                  fieldOrEmpty(fields, 2).c_str());
        return;
    }
    const std::string price = std::to_string(*fen);
    // These are set only once the price has passed, so an early return keeps the previous order's
    // values for weixindenglu.
    orderNo = fieldOrEmpty(fields, 3);
    attach = fieldOrEmpty(fields, 4);
    g_message("%s,%s", logExcerpt(name).c_str(), logExcerpt(price).c_str());
    handler->sendPay_demo(name, price, orderNo, config.wxnotifyurl().value_or(""), attach,
                          [handler](const std::optional<OrderedTexts>& payFields) {
                              const std::string debug = handler->getDebugifo();
                              // Without prepay fields, only the handler's debug text is logged and
                              // WeChat is never called.
                              if (!payFields) {
                                  g_message("wechat pay: no prepay id (%s)", logExcerpt(debug).c_str());
                                  return;
                              }
                              g_message("%s\n\n", logExcerpt(debug).c_str());
                              sendWeChatPayRequest(*payFields);
                          });
}

// Example: with a base configured, orderNo "A1" and attach "", the base plus "?outtradeno=A1" is
// loaded. With no base, mallReturnAddress is loaded only when it is not empty.
void PagePayment::weixindenglu(const std::string& mallReturnAddress) {
    const std::optional<std::string> base = StringsXML::getStringXmlBase().wxreturnurl();
    const std::string& fallback = mallReturnAddress;
    if (!base) {
        // The warning is logged only when there is an order or attach that has no return page to
        // go to.
        if (!orderNo.empty() || !attach.empty()) {
            if (fallback.empty()) {
                g_warning("wechat pay: no WX_return_url configured; no return page is loaded");
                return;
            }
        }
        if (!fallback.empty()) loadResultAddress(fallback, "wechat pay return page");
        return;
    }
    std::string address = weChatPayReturnAddress(*base, orderNo, attach);
    // The built address is empty only when the base escapes to "" and there is neither an order
    // nor an attach text.
    if (address.empty()) address = fallback;
    loadResultAddress(address, "wechat pay return page");
}

void PagePayment::sendAuthRequest(const std::vector<std::string>& fields) {
    g_message("---%s", logExcerpt(joinedForLog(fields)).c_str());
    // Stored before any check, so the completion finds them whatever happens here.
    HwTools::UserDefaultsObj(fieldOrEmpty(fields, 0), "returnDataType");
    HwTools::UserDefaultsObj(fieldOrEmpty(fields, 1), "accessUrl");
    accessUrl = fieldOrEmpty(fields, 1);
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    if (textIsEmpty(config.wxappid()) || textIsEmpty(config.wxsecrect())) {
        userNotices().alert("提示", "缺少AppID或Appkey", "OK");
        return;
    }
    // g_random_int_range excludes its upper bound, so the state is a number from 100 to 1099, sent
    // as text.
    const std::string state = std::to_string(g_random_int_range(0, 1000) + 100);
    const bool sent = sdk::sdks().weChat->sendAuthRequest({"snsapi_userinfo", state});
    g_message("wechat login: authorisation request %s", sent ? "sent" : "not sent");
}

}  // namespace velmora
