#pragma once
// The Alipay order: its text, its RSA-SHA1 signature (OpenSSL) and the signed
// order handed to the payment SDK.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct AlipayOrder {
    std::optional<std::string> partner;      // PARTNER
    std::optional<std::string> sellerId;     // SELLER
    std::optional<std::string> outTradeNo;   // the page's trade number
    std::optional<std::string> subject;
    std::optional<std::string> body;
    std::optional<std::string> totalFee;     // the page's amount text, unchanged
    std::optional<std::string> notifyUrl;    // notify_url
};

// key="value" pieces joined by "&" in the fixed order partner, seller_id,
// out_trade_no, subject, body, total_fee, notify_url, service, payment_type,
// _input_charset, it_b_pay, show_url; absent values are left out. Values are
// written as they are.
std::string alipayOrderText(const AlipayOrder& order);

// The Base64 (one line) RSA signature with SHA-1, PKCS #1 v1.5, over the
// bytes of `text`, with the private key given as Base64 DER (PKCS#1 or
// PKCS#8; white space ignored). Nothing, with a log line, when the key does
// not read or is not an RSA key.
std::optional<std::string> rsaSha1SignatureBase64(std::string_view text, std::string_view privateKeyBase64);

// Percent-escapes (UTF-8) every one of !*'();:@&=+$,/?%#[] and every byte
// outside printable ASCII; everything else stays.
std::string alipayEscapeSignature(std::string_view signature);

// The order text followed by &sign="…"&sign_type="RSA" (the signature
// escaped); nothing when no signature can be made.
std::optional<std::string> signedAlipayOrder(const std::string& orderText, std::string_view privateKeyBase64);

}  // namespace velmora
