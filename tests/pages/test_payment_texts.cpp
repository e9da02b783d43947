// The texts of the payment and login flows: yuan to fen, the return and
// result addresses, the whole-address escape, MD5.
#include "app/wechat_responses.h"
#include "pages/payment/payment_commands.h"
#include "platform/address_text.h"
#include "platform/digests.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace velmora;

TEST(WeChatPay, PriceBecomesFenByRounding) {
    // Rounding is to the nearest fen, and 0.005 gives 1. A leading space, a trailing 元 and a plus
    // sign are accepted. 21474836.47 yuan is 2147483647 fen, the largest 32-bit int.
    const std::vector<std::pair<const char*, int>> paid = {
        {"0.01", 1}, {"0.29", 29}, {"4.35", 435}, {"19.99", 1999}, {"12", 1200},
        {" 2.5", 250}, {"2.5元", 250}, {"0.005", 1}, {"+3", 300}, {"21474836.47", 2147483647},
    };
    for (const auto& [text, fen] : paid) EXPECT_EQ(priceInFen(text), fen) << text;
    // Refused inputs are: anything that rounds below one fen, negatives, non-finite values,
    // 21474836.48 (one fen past the int range), and text that does not start with a number.
    for (const char* refused : {"", "abc", "0", "0.004", "-1", "1e20", "nan", "inf", "21474836.48", " ", "元2"}) {
        EXPECT_FALSE(priceInFen(refused)) << refused;
    }
    // The reading does not follow the user's locale.
    const char* saved = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the text the pointer shows.
    // The German check runs only where that locale is installed, since setlocale returns null
    // otherwise.
    std::string savedLocale = saved ? saved : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(priceInFen("2.5"), 250);
        std::setlocale(LC_NUMERIC, savedLocale.c_str());
    }
}

// Each parameter is added only when its value is non-empty.
TEST(WeChatPay, ReturnAddressHasFourCasesAndEncodesItsValues) {
    const std::string base = "http://127.0.0.1:8/paid";
    EXPECT_EQ(weChatPayReturnAddress(base, "O-1", "a b"), base + "?outtradeno=O-1&attach=a%20b");
    EXPECT_EQ(weChatPayReturnAddress(base, "O-1", ""), base + "?outtradeno=O-1");
    EXPECT_EQ(weChatPayReturnAddress(base, "", "x"), base + "?attach=x");
    EXPECT_EQ(weChatPayReturnAddress(base, "", ""), base);
    // "&", "#" and "=" in a value can neither add nor cut parameters; "%" is not escaped twice.
    EXPECT_EQ(weChatPayReturnAddress(base, "1&attach=evil", "x#y=z%41"),
              base + "?outtradeno=1%26attach%3Devil&attach=x%23y%3Dz%2541");
    // The base itself is escaped as a whole address.
    EXPECT_EQ(weChatPayReturnAddress("http://h.example/支付 页", "", ""),
              "http://h.example/%E6%94%AF%E4%BB%98%20%E9%A1%B5");
    // An empty base gives an empty address, which the return-page test reads as "load nothing".
    EXPECT_EQ(weChatPayReturnAddress("", "", ""), "");
}

TEST(WeChatPay, WholeAddressEscapeKeepsItsSetAndEscapesTheRest) {
    EXPECT_EQ(escapeWholeAddress("http://a.example/p?q=1&r=x_y~z#f"), "http://a.example/p?q=1&r=x_y~z#f");
    EXPECT_EQ(escapeWholeAddress("!#$&'()*+,-./:;=?@_~AZaz09"), "!#$&'()*+,-./:;=?@_~AZaz09");
    EXPECT_EQ(escapeWholeAddress("a b%c\"<>[]{}|\\^`"), "a%20b%25c%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60");
    EXPECT_EQ(escapeWholeAddress("é"), "%C3%A9");
    // The result text joins the base after ?. Its quotes are escaped, while & and + are in the
    // kept set and stay as they are.
    EXPECT_EQ(alipayReturnAddress("http://s.example/ok", "success=\"true\"&sign=\"a+b\""),
              "http://s.example/ok?success=%22true%22&sign=%22a+b%22");
}

TEST(WeChatLogin, ResultAddressAppendsTheEncodedOpenId) {
    // An address that already has a query gets & before openid, and one without gets ?.
    EXPECT_EQ(addressWithOpenId("http://127.0.0.1:9/done", "OPEN1"), "http://127.0.0.1:9/done?openid=OPEN1");
    EXPECT_EQ(addressWithOpenId("http://127.0.0.1:9/done?x=1", "OPEN1"), "http://127.0.0.1:9/done?x=1&openid=OPEN1");
    EXPECT_EQ(addressWithOpenId("http://h/d", "o&x=1#f"), "http://h/d?openid=o%26x%3D1%23f");
    EXPECT_EQ(addressWithOpenId("http://h/d", "oA-_.~9"), "http://h/d?openid=oA-_.~9");
}

// These are the standard MD5 test vectors, written in upper-case hex. The last input is hashed
// from its UTF-8 bytes.
TEST(WeChatLogin, Md5IsUpperCaseHexOfTheUtf8Bytes) {
    EXPECT_EQ(md5UpperHex(""), "D41D8CD98F00B204E9800998ECF8427E");
    EXPECT_EQ(md5UpperHex("abc"), "900150983CD24FB0D6963F7D28E17F72");
    EXPECT_EQ(md5UpperHex("The quick brown fox jumps over the lazy dog"), "9E107D9D372BB6826BD81D3542A419D6");
    EXPECT_EQ(md5UpperHex("中文"), "A7BAC2239FCDCB3A067903D8077C4A07");
}

TEST(WeChatLogin, TokenCheckCodeReadsAsText) {
    EXPECT_EQ(WeChatLoginExchange::errcodeText({{"errcode", 0}}), "0");
    // Integer, float and string codes all read as "0". A missing errcode reads as empty text.
    EXPECT_EQ(WeChatLoginExchange::errcodeText({{"errcode", 0.0}}), "0");
    EXPECT_EQ(WeChatLoginExchange::errcodeText({{"errcode", "0"}}), "0");
    EXPECT_EQ(WeChatLoginExchange::errcodeText({{"errcode", 40003}}), "40003");
    EXPECT_EQ(WeChatLoginExchange::errcodeText({{"errmsg", "ok"}}), "");
}
