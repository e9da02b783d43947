#pragma once
// The WeChat Pay prepay request: places the unified order for one payment,
// checks the signed reply, and signs the fields with which the WeChat SDK is
// then asked to pay. Made anew for each payment.
//
// The request runs asynchronously on the main loop (the window never waits
// for it); its outcome comes back through the callback, in the same order and
// with the same results a blocking call would give.
#include "platform/http_client.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

// Texts under keys, in the order they were set (a key set again keeps its place).
class OrderedTexts {
public:
    OrderedTexts() = default;
    OrderedTexts(std::initializer_list<std::pair<std::string, std::string>> entries);
    void set(const std::string& key, std::string value);
    const std::string* find(std::string_view key) const;
    std::string value(std::string_view key) const;  // "" when absent
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }
    bool operator==(const OrderedTexts&) const = default;

private:
    std::vector<std::pair<std::string, std::string>> entries_;
};

// Ascending order of keys, character by character, with a run of digits
// comparing by its numeric value ("a2" before "a10").
bool numericKeyLess(std::string_view a, std::string_view b);

// A reply's root element's child elements, name → text (CDATA sections
// included). Read without network access, without loading a DTD and without
// substituting entities; a reply that carries a DOCTYPE, is not XML or is
// empty gives an empty map.
std::map<std::string, std::string> readFlatXmlReply(std::string_view bytes);

// Text escaped for an XML element: & < > " ' and CR (as "&#13;").
std::string escapeXmlText(std::string_view text);

class payRequsestHandler : public std::enable_shared_from_this<payRequsestHandler> {
public:
    static std::shared_ptr<payRequsestHandler> make();

    // Sets `payUrl`, empties the debug text and keeps both ids. True.
    bool init(const std::string& app_id, const std::string& mch_id);
    void setKey(const std::string& key);

    // The client pay fields (appid, noncestr, package, partnerid, timestamp,
    // prepayid, sign), or nothing when no prepay id was obtained. `price` is
    // the amount in fen as decimal text.
    using PayCallback = std::function<void(const std::optional<OrderedTexts>& fields)>;
    void sendPay_demo(const std::string& name, const std::string& price, const std::string& orderno,
                      const std::string& notifyURL, const std::string& attach, PayCallback done);

    // A copy of the debug text; the handler's own is emptied.
    std::string getDebugifo();
    long long getLasterrCode() const { return last_errcode; }

    // The sign rule: the keys in numericKeyLess order, empty values and the
    // keys "sign" and "key" skipped, "k=v&" each, then "key=" and the merchant
    // key; the upper-case MD5 of that text.
    std::string createMd5Sign(const OrderedTexts& fields) const;
    std::string createMd5Sign(const std::map<std::string, std::string>& fields) const;
    // The XML request: "<xml>", one "<k>v</k>" line per key in the map's own
    // (insertion) order with the values made XML-carriable and escaped, then
    // the "<sign>" line (the sign over the carried values) and "</xml>".
    std::string genPackage(const OrderedTexts& fields) const;
    // POSTs the package to `payUrl`; the prepay id, or nothing.
    void sendPrepay(const OrderedTexts& fields, std::function<void(const std::optional<std::string>&)> done);

    // The unified-order address (base: VELMORA_WECHAT_PAY_BASE).
    std::string payUrl;
    // The fixed client address every unified order names.
    static constexpr std::string_view kSpbillCreateIp = "192.0.2.10";
    static constexpr std::string_view kDeviceInfo = "APP-001";

    // The unified-order request fields of a payment.
    OrderedTexts requestFields(const std::string& name, const std::string& price, const std::string& orderno,
                               const std::string& notifyURL, const std::string& attach, long long nowSeconds) const;

private:
    payRequsestHandler() = default;
    void addDebugLine(const std::string& line) { debugInfo += line + "\n"; }

    std::string appid, mchid, spkey;
    std::string debugInfo;
    long long last_errcode = 0;
    http::ScopedRequest request_;
};

}  // namespace velmora
