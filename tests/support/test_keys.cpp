/*
 * Generates an RSA private key and returns it as Base64 text of its PKCS#8 DER encoding.
 */
#include "support/test_keys.h"

#include "platform/digests.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace velmora::test {

std::string rsaKeyBase64() {
    // The function-local static runs the generation on the first call only, so every later call
    // returns the same key.
    static const std::string key = [] {
        EVP_PKEY* pkey = EVP_RSA_gen(1024);
        PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(pkey);
        unsigned char* bytes = nullptr;
        int n = i2d_PKCS8_PRIV_KEY_INFO(info, &bytes);
        std::string der(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        OPENSSL_free(bytes);
        PKCS8_PRIV_KEY_INFO_free(info);
        EVP_PKEY_free(pkey);
        return base64Encode(der);
    }();
    return key;
}

}  // namespace velmora::test
