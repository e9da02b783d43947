/*
 * Turns the payment fields into texts: a yuan price into whole fen, and the WeChat Pay and Alipay
 * return addresses. Nothing is logged or shown here; invalid input comes back as nullopt or as a
 * shorter address.
 */
#include "pages/payment/payment_texts.h"

#include "platform/address_text.h"

#include <glib.h>

#include <charconv>
#include <climits>
#include <cmath>

namespace velmora {

// Example: "  +9.9yuan" skips the spaces and the '+', from_chars reads 9.9 and stops at the
// letters, giving 990 fen.
std::optional<int> priceInFen(std::string_view yuan) {
    size_t i = 0;
    while (i < yuan.size() && g_ascii_isspace(yuan[i])) ++i;
    // The '+' is skipped by hand because from_chars does not accept a leading plus sign.
    if (i < yuan.size() && yuan[i] == '+') ++i;
    double value = 0;
    const char* first = yuan.data() + i;
    const char* last = yuan.data() + yuan.size();
    auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc() || end == first || !std::isfinite(value)) return std::nullopt;
    const double fen = std::round(value * 100.0);
    // Negative amounts, and amounts that round to 0 fen such as "0.004", fail the first test.
    if (fen < 1.0 || fen > static_cast<double>(INT_MAX)) return std::nullopt;
    return static_cast<int>(fen);
}

std::string weChatPayReturnAddress(std::string_view base, std::string_view orderNo, std::string_view attach) {
    std::string address = escapeWholeAddress(base);
    // With both texts present, both query values are added; with only one, only that one is added;
    // with neither, the base is returned unchanged.
    if (!orderNo.empty() && !attach.empty()) {
        address += "?outtradeno=" + queryValue(orderNo) + "&attach=" + queryValue(attach);
    } else if (!orderNo.empty()) {
        address += "?outtradeno=" + queryValue(orderNo);
    } else if (!attach.empty()) {
        address += "?attach=" + queryValue(attach);
    }
    return address;
}

std::string alipayReturnAddress(std::string_view returnUrl, std::string_view result) {
    std::string address = escapeWholeAddress(returnUrl);
    address += '?';
    // The result is the query: a "#" in it is text, not the start of a
    // fragment that would cut the query short.
    address += percentEscapeBytes(escapeWholeAddress(result), [](unsigned char c) { return c != '#'; });
    return address;
}

}  // namespace velmora
