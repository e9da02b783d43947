/*
 * Gets a WeChat Pay prepay id and builds the signed texts the client needs to pay. The call order
 * is `make`, then `init` with the app and merchant ids, then `setKey`, then `sendPay_demo`.
 * `sendPay_demo` builds the order fields and `sendPrepay` posts them as signed XML to the
 * unified-order address. The reply's flat XML is checked for its return code and its own MD5
 * signature before `prepay_id` is taken. A second, separately signed set of client texts is then
 * passed to the callback, and the debug lines added along the way are read and cleared by
 * `getDebugifo`.
 */
#include "services/pay_requsest_handler.h"

#include "platform/digests.h"
#include "platform/log_excerpt.h"
#include "platform/text_values.h"
#include "platform/velmora_hosts.h"
#include "platform/vendor_timeouts.h"

#include <glib.h>

#include <algorithm>
#include <ctime>
#include <random>

namespace velmora {

// ---- payRequsestHandler -----------------------------------------------------

std::shared_ptr<payRequsestHandler> payRequsestHandler::make() {
    // Made with `new` because the constructor is private, and owned by a shared pointer because
    // the reply callbacks keep the handler alive through `shared_from_this`.
    return std::shared_ptr<payRequsestHandler>(new payRequsestHandler());
}

bool payRequsestHandler::init(const std::string& app_id, const std::string& mch_id) {
    // Re-running `init` also clears any debug text left from earlier; it cannot fail.
    payUrl = hosts::joinUrl(hosts::weChatPayBase(), "/pay/unifiedorder");
    debugInfo.clear();
    appid = app_id;
    mchid = mch_id;
    return true;
}

void payRequsestHandler::setKey(const std::string& key) { spkey = key; }

// Returns the gathered debug text and leaves it empty, so each line is read once.
std::string payRequsestHandler::getDebugifo() { return std::exchange(debugInfo, std::string()); }

// Builds the string to sign: the entries sorted by `numericKeyLess` (stable for equal keys), with
// empty values and the "sign" and "key" entries skipped, joined as "k=v&", then "key=" and the
// secret. For example, appid=wx1, body="" and sign=X with the key K give "appid=wx1&key=K", which
// is hashed to uppercase hex MD5.
std::string payRequsestHandler::createMd5Sign(const OrderedTexts& fields) const {
    std::vector<const std::pair<std::string, std::string>*> sorted;
    for (const auto& entry : fields.entries()) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* x, const auto* y) { return numericKeyLess(x->first, y->first); });
    std::string text;
    for (const auto* entry : sorted) {
        if (entry->second.empty() || entry->first == "sign" || entry->first == "key") continue;
        text += entry->first + "=" + entry->second + "&";
    }
    text += "key=" + spkey;
    return md5UpperHex(text);
}

// Used to check a reply, whose own "sign" entry is skipped by the rule above.
std::string payRequsestHandler::createMd5Sign(const std::map<std::string, std::string>& fields) const {
    OrderedTexts texts;
    for (const auto& [k, v] : fields) texts.set(k, v);
    return createMd5Sign(texts);
}

std::string payRequsestHandler::genPackage(const OrderedTexts& given) const {
    // The sign covers the texts the server will read, so both are made from
    // the texts as XML carries them.
    OrderedTexts fields;
    // The same converted texts feed both the sign and the XML below.
    for (const auto& [key, value] : given.entries()) fields.set(key, xmlCarriableText(value));
    const std::string sign = createMd5Sign(fields);
    std::string xml = "<xml>\n";
    for (const auto& [key, value] : fields.entries()) {
        // Values are escaped for XML; keys are written as they are given.
        xml += "<" + key + ">" + escapeXmlText(value) + "</" + key + ">\n";
    }
    // The sign is added after signing and is not part of `fields`.
    xml += "<sign>" + sign + "</sign>\n</xml>";
    return xml;
}

void payRequsestHandler::sendPrepay(const OrderedTexts& fields,
                                    std::function<void(const std::optional<std::string>&)> done) {
    http::Request request;
    request.method = "POST";
    request.url = payUrl;
    request.body = genPackage(fields);
    request.bodyContentType = "text/xml";
    request.headers = {{"Content-Type", "text/xml"}, {"charset", "UTF-8"}};
    request.timeout = vendorTimeout(kPrepayTimeout);
    // Held by the callback, so the handler lives until the reply is handled even if the caller
    // lets go of it.
    std::shared_ptr<payRequsestHandler> self = shared_from_this();
    request_ = http::send(std::move(request), [self, done = std::move(done)](const http::Response& response) {
        if (!response.error.empty()) g_warning("prepay: %s", logExcerpt(response.describe()).c_str());
        const std::map<std::string, std::string> reply =
            response.error.empty() ? readFlatXmlReply(response.body) : std::map<std::string, std::string>();
        const auto field = [&](const char* key) {
            auto it = reply.find(key);
            return it == reply.end() ? std::string() : it->second;
        };
        if (field("return_code") != "SUCCESS") {
            self->last_errcode = 2;
            self->addDebugLine("接口返回错误！！！");
            done(std::nullopt);
            return;
        }
        // The reply's sign must equal the MD5 of every other non-empty reply field under the same
        // key.
        if (self->createMd5Sign(reply) != field("sign")) {
            self->last_errcode = 1;
            self->addDebugLine("服务器返回签名验证错误！！！");
            done(std::nullopt);
            return;
        }
        // When `result_code` is anything other than SUCCESS, no error code and no debug line are
        // set; only the empty answer is given.
        if (field("result_code") == "SUCCESS") {
            self->addDebugLine("获取预支付交易标示成功！");
            const std::string prepayId = field("prepay_id");
            // An empty `prepay_id` counts as no prepay id.
            done(prepayId.empty() ? std::nullopt : std::optional<std::string>(prepayId));
            return;
        }
        done(std::nullopt);
    });
}

OrderedTexts payRequsestHandler::requestFields(const std::string& name, const std::string& price,
                                               const std::string& orderno, const std::string& notifyURL,
                                               const std::string& attach, long long nowSeconds) const {
    // The generator is seeded with the time in seconds at each payment, so two
    // payments within one second share their nonce.
    std::minstd_rand generator(static_cast<std::minstd_rand::result_type>(nowSeconds));
    // The nonce is the first output of the time-seeded generator, written in decimal.
    const std::string nonce = std::to_string(generator());
    OrderedTexts fields;
    fields.set("appid", appid);
    fields.set("mch_id", mchid);
    fields.set("device_info", std::string(kDeviceInfo));
    fields.set("nonce_str", nonce);
    fields.set("trade_type", "APP");
    fields.set("body", name);
    fields.set("notify_url", notifyURL);
    // With no order number, the time in seconds becomes the trade number.
    fields.set("out_trade_no", orderno.empty() ? std::to_string(nowSeconds) : orderno);
    fields.set("spbill_create_ip", std::string(kSpbillCreateIp));
    fields.set("total_fee", price);
    fields.set("attach", attach);
    return fields;
}

void payRequsestHandler::sendPay_demo(const std::string& name, const std::string& price, const std::string& orderno,
                                      const std::string& notifyURL, const std::string& attach, PayCallback done) {
    const OrderedTexts fields =
        requestFields(name, price, orderno, notifyURL, attach, static_cast<long long>(std::time(nullptr)));
    std::shared_ptr<payRequsestHandler> self = shared_from_this();
    sendPrepay(fields, [self, done = std::move(done)](const std::optional<std::string>& prepayId) {
        if (!prepayId) {
            self->addDebugLine("获取prepayid失败！");
            if (done) done(std::nullopt);
            return;
        }
        // A new time is taken when the reply arrives, so it can differ from the one used for the
        // order fields.
        const std::string timestamp = std::to_string(static_cast<long long>(std::time(nullptr)));
        OrderedTexts client;
        client.set("appid", self->appid);
        // The client nonce is the uppercase MD5 of that timestamp text.
        client.set("noncestr", md5UpperHex(timestamp));
        client.set("package", "Sign=WXPay");
        client.set("partnerid", self->mchid);
        client.set("timestamp", timestamp);
        client.set("prepayid", *prepayId);
        // Signed before "sign" is added, though the sign rule would skip that entry anyway.
        const std::string sign = self->createMd5Sign(client);
        client.set("sign", sign);
        self->addDebugLine("第二步签名成功，sign＝" + sign);
        // The caller gets all six client texts together with their sign.
        if (done) done(client);
    });
}

}  // namespace velmora
