#pragma once
// Key material for tests of signed payment orders.
#include <string>

namespace velmora::test {

// A 1024-bit RSA private key as Base64 PKCS#8 DER, the form a bundle carries.
// Made once per test program (making one takes a moment).
std::string rsaKeyBase64();

}  // namespace velmora::test
