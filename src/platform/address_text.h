#pragma once
// Texts placed in addresses by the payment and login flows, and the check of
// an address that may be handed on as a web address.
//
// A value goes into a query as a query value: every byte but the unreserved
// ones (A-Z a-z 0-9 - . _ ~) percent-encoded, so an "&", "#" or "=" in it can
// neither add nor cut parameters. A whole address made of configured and
// service-given parts is escaped the way the platform escapes addresses.
// Values encoded as query values are appended after that escape, never
// escaped a second time.
#include <string>
#include <string_view>

namespace velmora {

// Writes every byte for which `keep` is false as %XX (upper-case
// hexadecimal); the other bytes stay as they are.
std::string percentEscapeBytes(std::string_view text, bool (*keep)(unsigned char));

// Keeps ASCII letters, digits and !#$&'()*+,-./:;=?@_~ and writes every other
// byte, "%" included, as %XX (upper-case hexadecimal) of its UTF-8 bytes.
std::string escapeWholeAddress(std::string_view address);

// The value encoded for a query (unreserved bytes kept).
std::string queryValue(std::string_view value);

// Whether `address` is an http or https address (the scheme in any case)
// with a host. It is read as written: escapes stay escaped, and one that is
// not "%" and two hexadecimal digits makes it no address.
bool isWebAddressWithHost(std::string_view address);

// `address` followed by "?openid=" when it holds no "?", otherwise by
// "&openid=", then the open id as a query value; an address with a fragment
// gets the parameter before its "#".
std::string addressWithOpenId(std::string_view address, std::string_view openId);

}  // namespace velmora
