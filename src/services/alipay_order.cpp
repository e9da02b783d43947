#include "services/alipay_order.h"

#include "platform/address_text.h"
#include "platform/digests.h"
#include "platform/velmora_hosts.h"

#include <glib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace velmora {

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

namespace {

std::string opensslError() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (!code) return "unknown error";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

std::optional<std::string> rsaSha1SignatureBase64(std::string_view text, std::string_view privateKeyBase64) {
    std::optional<std::string> der = base64DecodeIgnoringWhitespace(privateKeyBase64);
    if (!der || der->empty()) {
        g_warning("alipay: the private key is not Base64 text");
        return std::nullopt;
    }
    // The automatic DER reader takes PKCS#1 RSA keys and PKCS#8 keys alike.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der->data());
    std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der->size())));
    if (!key) {
        g_warning("alipay: the private key does not read: %s", opensslError().c_str());
        return std::nullopt;
    }
    if (EVP_PKEY_base_id(key.get()) != EVP_PKEY_RSA) {
        g_warning("alipay: the private key is not an RSA key");
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    // RSA keys sign with PKCS #1 v1.5 padding unless told otherwise.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha1(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1) {
        g_warning("alipay: the order cannot be signed: %s", opensslError().c_str());
        return std::nullopt;
    }
    std::vector<unsigned char> signature(length);
    if (EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1) {
        g_warning("alipay: the order cannot be signed: %s", opensslError().c_str());
        return std::nullopt;
    }
    return base64Encode(std::string_view(reinterpret_cast<const char*>(signature.data()), length));
}

std::string alipayEscapeSignature(std::string_view signature) {
    return percentEscapeBytes(signature, [](unsigned char c) {
        return c > 0x20 && c < 0x7F && std::string_view("!*'();:@&=+$,/?%#[]").find(static_cast<char>(c)) ==
                                           std::string_view::npos;
    });
}

std::optional<std::string> signedAlipayOrder(const std::string& orderText, std::string_view privateKeyBase64) {
    std::optional<std::string> signature = rsaSha1SignatureBase64(orderText, privateKeyBase64);
    if (!signature) return std::nullopt;
    return orderText + "&sign=\"" + alipayEscapeSignature(*signature) + "\"&sign_type=\"RSA\"";
}

}  // namespace velmora
