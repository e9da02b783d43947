#pragma once
// Digests and encodings the payment and login flows sign with (GLib):
// MD5 as 32 upper-case hexadecimal digits, standard Base64.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// MD5 over the bytes of the text (UTF-8 for every text of the app), written
// as 32 upper-case hexadecimal digits.
std::string md5UpperHex(std::string_view text);

// Standard Base64 (with "=" padding) on one line.
std::string base64Encode(std::string_view bytes);
// The bytes of Base64 text; white space anywhere in the text is skipped.
// Nothing when the rest is not Base64.
std::optional<std::string> base64DecodeIgnoringWhitespace(std::string_view text);

}  // namespace velmora
