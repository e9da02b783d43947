// The Alipay order: its text, the escape of its signature, and the RSA-SHA1
// signature, checked against the public half of real keys.
#include "services/alipay_order.h"

#include "platform/digests.h"
#include "platform/sdk/alipay_sdk.h"
#include "platform/velmora_hosts.h"

#include "support/main_loop.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

using namespace velmora;

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// One RSA key for the whole file (making one takes a moment).
EVP_PKEY* testKey() {
    static Pkey key(EVP_RSA_gen(1024));
    return key.get();
}

std::string der(int length, unsigned char* bytes) {
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    OPENSSL_free(bytes);
    return out;
}

// The private key as Base64 DER: the traditional RSA form (PKCS#1) or PKCS#8.
std::string pkcs1Base64(EVP_PKEY* key) {
    unsigned char* bytes = nullptr;
    int n = i2d_PrivateKey(key, &bytes);
    return base64Encode(der(n, bytes));
}
std::string pkcs8Base64(EVP_PKEY* key) {
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    unsigned char* bytes = nullptr;
    int n = i2d_PKCS8_PRIV_KEY_INFO(info, &bytes);
    PKCS8_PRIV_KEY_INFO_free(info);
    return base64Encode(der(n, bytes));
}

bool verifies(EVP_PKEY* key, const std::string& text, const std::string& signatureBase64) {
    // Only the public half takes part in the check.
    unsigned char* pub = nullptr;
    int n = i2d_PUBKEY(key, &pub);
    std::string pubDer = der(n, pub);
    const auto* cursor = reinterpret_cast<const unsigned char*>(pubDer.data());
    Pkey publicKey(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(pubDer.size())));
    std::optional<std::string> signature = base64DecodeIgnoringWhitespace(signatureBase64);
    if (!publicKey || !signature) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, EVP_sha1(), nullptr, publicKey.get()) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature->data()), signature->size(),
                               reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

std::string withLineBreaks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i += 64) out += text.substr(i, 64) + "\n ";
    return out;
}

}  // namespace

TEST(Alipay, OrderTextKeepsTheFixedOrderAndLeavesAbsentPiecesOut) {
    const std::string show = std::string(hosts::kAlipayShowUrl);
    const std::string fixed = "service=\"mobile.securitypay.pay\"&payment_type=\"1\"&_input_charset=\"utf-8\"&"
                              "it_b_pay=\"30m\"&show_url=\"" + show + "\"";
    AlipayOrder full{"P1", "S1", "T9", "Tea", "Box", "0.01", "http://n.example/notify"};
    EXPECT_EQ(alipayOrderText(full), "partner=\"P1\"&seller_id=\"S1\"&out_trade_no=\"T9\"&subject=\"Tea\"&body=\"Box\"&"
                                     "total_fee=\"0.01\"&notify_url=\"http://n.example/notify\"&" + fixed);

    // Without notify_url, service follows total_fee directly.
    AlipayOrder noNotify = full;
    noNotify.notifyUrl.reset();
    EXPECT_NE(alipayOrderText(noNotify).find("total_fee=\"0.01\"&service="), std::string::npos);
    EXPECT_EQ(alipayOrderText(noNotify).find("notify_url"), std::string::npos);

    // Values go in as they are, a comma in the subject included; the amount text is unchanged.
    AlipayOrder comma = full;
    comma.subject = "Tea, green";
    comma.totalFee = "19.999";
    const std::string text = alipayOrderText(comma);
    EXPECT_NE(text.find("&subject=\"Tea, green\"&"), std::string::npos);
    EXPECT_NE(text.find("&total_fee=\"19.999\"&"), std::string::npos);

    // Only the fixed pieces when nothing else is there; the first piece has no "&".
    EXPECT_EQ(alipayOrderText(AlipayOrder{}), fixed);
}

TEST(Alipay, SignatureEscapeCoversItsWholeSet) {
    EXPECT_EQ(alipayEscapeSignature("!*'();:@&=+$,/?%#[]"),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D");
    EXPECT_EQ(alipayEscapeSignature("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(alipayEscapeSignature("ab+c/d=="), "ab%2Bc%2Fd%3D%3D");
}

TEST(Alipay, SignatureVerifiesWithThePublicHalfForPkcs1AndPkcs8Keys) {
    const std::string order = alipayOrderText(AlipayOrder{"P1", "S1", "T9", "茶 Tea", "Box", "0.01", std::nullopt});
    for (const std::string& key : {pkcs1Base64(testKey()), pkcs8Base64(testKey()), withLineBreaks(pkcs8Base64(testKey()))}) {
        std::optional<std::string> signature = rsaSha1SignatureBase64(order, key);
        ASSERT_TRUE(signature);
        EXPECT_EQ(signature->find('\n'), std::string::npos) << "one line";
        EXPECT_TRUE(verifies(testKey(), order, *signature));
        EXPECT_FALSE(verifies(testKey(), order + " ", *signature));
    }

    // The signed order: the escaped signature and the sign type after the order.
    std::optional<std::string> signedOrder = signedAlipayOrder(order, pkcs1Base64(testKey()));
    ASSERT_TRUE(signedOrder);
    ASSERT_TRUE(signedOrder->starts_with(order + "&sign=\""));
    ASSERT_TRUE(signedOrder->ends_with("\"&sign_type=\"RSA\""));
    std::string escaped = signedOrder->substr(order.size() + 7);
    escaped.resize(escaped.size() - std::string("\"&sign_type=\"RSA\"").size());
    EXPECT_EQ(escaped, alipayEscapeSignature(*rsaSha1SignatureBase64(order, pkcs1Base64(testKey()))));
}

TEST(Alipay, AKeyThatDoesNotReadGivesNoSignature) {
    Pkey ec(EVP_EC_gen("P-256"));
    unsigned char* bytes = nullptr;
    int n = i2d_PrivateKey(ec.get(), &bytes);
    const std::string ecKey = base64Encode(der(n, bytes));
    const std::string rsa = pkcs8Base64(testKey());
    for (const std::string& key : {std::string(""), std::string("not base64 at all!"), base64Encode("garbage bytes"),
                                   rsa.substr(0, rsa.size() / 2), ecKey}) {
        EXPECT_FALSE(rsaSha1SignatureBase64("order", key)) << key;
        EXPECT_FALSE(signedAlipayOrder("order", key)) << key;
    }
}

TEST(Alipay, WithoutAPaymentProviderThePaymentFailsLater) {
    sdk::UnavailableAlipaySdk alipay;
    std::optional<sdk::AlipayResult> result;
    alipay.pay("order", "com.example.app", [&](const sdk::AlipayResult& r) { result = r; });
    EXPECT_FALSE(result) << "not inside the call";
    ASSERT_TRUE(test::runUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, (sdk::AlipayResult{{"resultStatus", "4000"}, {"result", ""}}));
}
