// fuzz max_len: 65536
// The payment texts made from the page's fields: the WeChat Pay price in fen,
// the WeChat Pay and Alipay return addresses, the Alipay order text and the
// escaping of its signature.
#include "pages/payment/payment_texts.h"
#include "services/alipay_order.h"
#include "support/fuzz_input.h"

#include <climits>
#include <cmath>
#include <cstdlib>

using namespace velmora;

namespace {

bool printableAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string price(input.text()), orderNo(input.text()), attach(input.text()), result(input.text());
    const std::string subject(input.text()), body(input.remaining());

    // A price is a whole number of fen from 1 up, near the amount asked for.
    if (const std::optional<int> fen = priceInFen(price)) {
        if (*fen < 1) fuzz::finding("payment: a price of %d fen", *fen);
        const double yuan = std::strtod(std::string(price).c_str(), nullptr);
        if (std::isfinite(yuan) && std::abs(yuan * 100.0 - *fen) > 1.0) fuzz::finding("payment: \"%s\" became %d fen", price.c_str(), *fen);
    }

    // Return addresses are escaped whole: no space, no line break, no second
    // query, and the page's texts cannot add a fragment.
    const std::string weChat = weChatPayReturnAddress("http://pay.example/return", orderNo, attach);
    if (!printableAscii(weChat)) fuzz::finding("payment: unescaped bytes in %s", weChat.c_str());
    if (weChat.find('#') != std::string::npos) fuzz::finding("payment: a fragment in %s", weChat.c_str());
    const std::string alipay = alipayReturnAddress("http://pay.example/alipay", result);
    if (!printableAscii(alipay)) fuzz::finding("payment: unescaped bytes in %s", alipay.c_str());
    if (alipay.find('#') != std::string::npos) fuzz::finding("payment: a fragment in %s", alipay.c_str());

    // The order text holds every value in its place; the escaped signature is
    // printable ASCII without any of the reserved characters.
    AlipayOrder order;
    order.subject = subject;
    order.body = body;
    order.totalFee = price;
    order.outTradeNo = orderNo;
    const std::string text = alipayOrderText(order);
    if (text.find("subject=\"" + subject + "\"") == std::string::npos) fuzz::finding("payment: the subject is not in the order");
    const std::string escaped = alipayEscapeSignature(body);
    if (!printableAscii(escaped) || escaped.find_first_of("!*'();:@&=+$,/?#[]") != std::string::npos) {
        fuzz::finding("payment: an unescaped signature byte in %s", escaped.c_str());
    }
    return 0;
}
