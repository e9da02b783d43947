/*
 * Signs Alipay order text with RSA-SHA1 through OpenSSL's libcrypto, which is loaded at run time
 * on first use rather than linked. Signing decodes the Base64 DER key, checks that it is an RSA
 * key, signs, and Base64-encodes the result. signedAlipayOrder appends that signature, escaped, to
 * the unchanged order text.
 */
#include "services/alipay_order.h"

#include "platform/address_text.h"
#include "platform/digests.h"
#include "platform/runtime_library.h"
#include "platform/velmora_hosts.h"

#include <glib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

namespace velmora {

namespace {

// OpenSSL's libcrypto is opened the first time an order is signed, not at
// every start of the app: it is a large library to load and link.
#define VELMORA_CRYPTO_FUNCTIONS(X) \
    X(d2i_AutoPrivateKey)           \
    X(EVP_PKEY_get_base_id)         \
    X(EVP_PKEY_free)                \
    X(EVP_MD_CTX_new)               \
    X(EVP_MD_CTX_free)              \
    X(EVP_DigestSignInit)           \
    X(EVP_DigestSign)               \
    X(EVP_sha1)                     \
    X(ERR_get_error)                \
    X(ERR_clear_error)              \
    X(ERR_error_string_n)

struct CryptoLibrary {
// The function list is written once and expands twice: into these fields and into the loader's
// symbol list. Each field has the exact type of the OpenSSL function of the same name, taken by
// decltype, so calls through the table are type-checked.
#define VELMORA_CRYPTO_ENTRY(name) decltype(&::name) name = nullptr;
    VELMORA_CRYPTO_FUNCTIONS(VELMORA_CRYPTO_ENTRY)
#undef VELMORA_CRYPTO_ENTRY
};

// The loaded library, or nullptr (logged once) when it is not there.
const CryptoLibrary* cryptoLibrary() {
    // This is a function-local static, so the load runs once, on the first call. A failed load is
    // not retried; every later call gets the same pointer or null.
    static const std::unique_ptr<CryptoLibrary> library =
        loadRuntimeTable<CryptoLibrary>(VELMORA_CRYPTO_LIBRARY, "alipay", [](CryptoLibrary& table) {
#define VELMORA_CRYPTO_SLOT(name) VELMORA_RUNTIME_SYMBOL(table, name),
            return RuntimeSymbols{VELMORA_CRYPTO_FUNCTIONS(VELMORA_CRYPTO_SLOT)};
#undef VELMORA_CRYPTO_SLOT
        });
    return library.get();
}

std::string opensslError(const CryptoLibrary& crypto) {
    // ERR_get_error takes the earliest queued error, and the clear drops the rest so that a later
    // failure does not report a stale one. The message is cut to fit the 256-byte buffer.
    unsigned long code = crypto.ERR_get_error();
    crypto.ERR_clear_error();
    if (!code) return "unknown error";
    char buffer[256];
    crypto.ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

std::optional<std::string> rsaSha1SignatureBase64(std::string_view text, std::string_view privateKeyBase64) {
    const CryptoLibrary* library = cryptoLibrary();
    if (!library) return std::nullopt;  // the loader said why
    const CryptoLibrary& crypto = *library;
    auto freeKey = [&crypto](EVP_PKEY* p) { crypto.EVP_PKEY_free(p); };
    auto freeContext = [&crypto](EVP_MD_CTX* c) { crypto.EVP_MD_CTX_free(c); };
    std::optional<std::string> der = base64DecodeIgnoringWhitespace(privateKeyBase64);
    if (!der || der->empty()) {
        g_warning("alipay: the private key is not Base64 text");
        return std::nullopt;
    }
    // The automatic DER reader takes PKCS#1 RSA keys and PKCS#8 keys alike.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der->data());
    // The reader advances cursor past the bytes it consumes. Passing null as the first argument
    // makes it allocate a new key, which freeKey releases.
    std::unique_ptr<EVP_PKEY, decltype(freeKey)> key(
        crypto.d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(der->size())), freeKey);
    if (!key) {
        g_warning("alipay: the private key does not read: %s", opensslError(crypto).c_str());
        return std::nullopt;
    }
    if (crypto.EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        g_warning("alipay: the private key is not an RSA key");
        return std::nullopt;
    }
    std::unique_ptr<EVP_MD_CTX, decltype(freeContext)> ctx(crypto.EVP_MD_CTX_new(), freeContext);
    size_t length = 0;
    // RSA keys sign with PKCS #1 v1.5 padding unless told otherwise.
    if (!ctx || crypto.EVP_DigestSignInit(ctx.get(), nullptr, crypto.EVP_sha1(), nullptr, key.get()) != 1 ||
        crypto.EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1) {
        g_warning("alipay: the order cannot be signed: %s", opensslError(crypto).c_str());
        return std::nullopt;
    }
    std::vector<unsigned char> signature(length);
    if (crypto.EVP_DigestSign(ctx.get(), signature.data(), &length, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size()) != 1) {
        g_warning("alipay: the order cannot be signed: %s", opensslError(crypto).c_str());
        return std::nullopt;
    }
    return base64Encode(std::string_view(reinterpret_cast<const char*>(signature.data()), length));
}

std::optional<std::string> signedAlipayOrder(const std::string& orderText, std::string_view privateKeyBase64) {
    std::optional<std::string> signature = rsaSha1SignatureBase64(orderText, privateKeyBase64);
    if (!signature) return std::nullopt;
    // The signature covers orderText exactly as given, so the text is appended to unchanged. Only
    // the signature is escaped, because Base64 can contain +, / and =.
    return orderText + "&sign=\"" + alipayEscapeSignature(*signature) + "\"&sign_type=\"RSA\"";
}

}  // namespace velmora
