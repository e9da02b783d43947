#pragma once
// The texts of the payment commands made from the page's fields: the price in
// fen and the return addresses. Pure text work.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A price in yuan as a whole number of fen, rounded to the nearest fen. Read
// locale-independently like a double: leading white space skipped, trailing
// text ignored. Nothing for a text that is not a finite number, that comes
// to less than 1 fen, or that does not fit an int.
std::optional<int> priceInFen(std::string_view yuan);

// The WeChat Pay return page: the configured base (escaped as a whole
// address), then "?outtradeno=" and the order number and/or "attach=" and the
// attach text, each encoded as a query value. The base alone when there is
// neither.
std::string weChatPayReturnAddress(std::string_view base, std::string_view orderNo, std::string_view attach);

// The address a successful Alipay payment loads: `return_url` + "?" + the
// result text, escaped as a whole address, and a "#" in the result escaped
// too (it belongs to the query).
std::string alipayReturnAddress(std::string_view returnUrl, std::string_view result);

}  // namespace velmora
