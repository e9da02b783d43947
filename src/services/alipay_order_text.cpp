// The Alipay order's text and the escaping of its signature: pure text work,
// kept apart from the signing (which opens libcrypto).
#include "services/alipay_order.h"

#include "platform/address_text.h"
#include "platform/velmora_hosts.h"

namespace velmora {

// Pieces are appended in call order, which fixes the key order. An absent value adds nothing, and
// '&' is written only before a piece that follows another, so with only seller_id set the text
// starts seller_id="…".
std::string alipayOrderText(const AlipayOrder& order) {
    std::string text;
    const auto piece = [&](std::string_view key, const std::optional<std::string>& value) {
        if (!value) return;
        if (!text.empty()) text += '&';
        text += key;
        text += "=\"";
        text += *value;
        text += '"';
    };
    piece("partner", order.partner);
    piece("seller_id", order.sellerId);
    piece("out_trade_no", order.outTradeNo);
    piece("subject", order.subject);
    piece("body", order.body);
    piece("total_fee", order.totalFee);
    piece("notify_url", order.notifyUrl);
    piece("service", std::string("mobile.securitypay.pay"));
    piece("payment_type", std::string("1"));
    piece("_input_charset", std::string("utf-8"));
    piece("it_b_pay", std::string("30m"));
    piece("show_url", std::string(hosts::kAlipayShowUrl));
    return text;
}

// The predicate is true for the bytes that stay: 0x21 to 0x7E outside the listed set. In a Base64
// signature, only +, / and = are escaped.
std::string alipayEscapeSignature(std::string_view signature) {
    return percentEscapeBytes(signature, [](unsigned char c) {
        return c > 0x20 && c < 0x7F && std::string_view("!*'();:@&=+$,/?%#[]").find(static_cast<char>(c)) ==
                                           std::string_view::npos;
    });
}

}  // namespace velmora
