// The WeChat Pay prepay request: the sign rule, the XML package, the reply
// reader, and the unified-order exchange against a loopback server.
#include "services/pay_requsest_handler.h"

#include "platform/digests.h"
#include "platform/vendor_timeouts.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackServer;

namespace {

// Builds a handler with the app id "wxAPP" and merchant id "MCH1" that the field checks below
// expect. The merchant key is the only input that changes every sign the handler makes.
std::shared_ptr<payRequsestHandler> handlerWithKey(const std::string& key) {
    auto handler = payRequsestHandler::make();
    handler->init("wxAPP", "MCH1");
    handler->setKey(key);
    return handler;
}

}  // namespace

// Each case has its own loopback server for the unified order.

namespace {

class Prepay : public ::testing::Test {
protected:
    // Every case points the pay base at its own loopback server. The handler reads this variable
    // when it is made: the unified-order case finds its payUrl on this server, and the closed-port
    // case resets the variable before making its handler.
    void SetUp() override { g_setenv("VELMORA_WECHAT_PAY_BASE", server.baseUrl().c_str(), TRUE); }
    void TearDown() override {
        // Clears what a case may change: the shared HTTP session, the vendor time-out that the
        // time-out case lowers to 300 ms, and the base variable. No case then sees the settings of
        // the one before.
        http::resetSession();
        vendorTimeoutOverride().reset();
        g_unsetenv("VELMORA_WECHAT_PAY_BASE");
    }

    // A signed reply of the server, as the merchant key K signs it.
    static std::string signedReply(OrderedTexts fields, const std::string& key = "K") {
        // Signs with a second handler under the given key. A reply signed under "OTHER" then fails
        // the check of a handler keyed "K", while its fields stay the same.
        auto signer = handlerWithKey(key);
        fields.set("sign", signer->createMd5Sign(fields));
        std::string xml = "<xml>";
        // Wraps each value in CDATA, a form the reply reader must accept. The sign is set last, so
        // it comes out as the final element.
        for (const auto& [k, v] : fields.entries()) xml += "<" + k + "><![CDATA[" + v + "]]></" + k + ">";
        return xml + "</xml>";
    }

    // Shared with the callback so the result outlives pay() and can be read once the main loop has
    // run. fields stays empty when the exchange fails.
    struct Outcome {
        bool done = false;
        std::optional<OrderedTexts> fields;
    };
    // The defaults send a non-ASCII body and an attach with a space, to check that both reach the
    // server as given. The fee "29", the order "O-1" and the notify address are fixed.
    std::shared_ptr<Outcome> pay(const std::shared_ptr<payRequsestHandler>& handler, const std::string& name = "商品",
                                 const std::string& attach = "a b") {
        auto outcome = std::make_shared<Outcome>();
        handler->sendPay_demo(name, "29", "O-1", "http://n.example/notify", attach,
                              [outcome](const std::optional<OrderedTexts>& fields) {
                                  outcome->done = true;
                                  outcome->fields = fields;
                              });
        return outcome;
    }

    LoopbackServer server;
};

}  // namespace

TEST_F(Prepay, SignRuleSortsSkipsAndAppendsTheKey) {
    auto handler = handlerWithKey("K");
    // b = 2, a = 1, c empty, sign = x and key = y under the key K.
    OrderedTexts fields{{"b", "2"}, {"a", "1"}, {"c", ""}, {"sign", "x"}, {"key", "y"}};
    // Worked through: the keys sort to a, b, and c is dropped because it is empty. The sign and
    // key fields are dropped whatever their values. Then "&key=K" is added from the handler, not
    // from the field's "y", and the MD5 of "a=1&b=2&key=K" is compared in upper-case hex.
    EXPECT_EQ(handler->createMd5Sign(fields), md5UpperHex("a=1&b=2&key=K"));

    // A run of digits compares by its value: a2 before a10.
    OrderedTexts numbered{{"a10", "ten"}, {"a2", "two"}, {"a1", "one"}};
    // Digit runs compare by value, so a1, a2, a10 come out in that order. A plain byte compare
    // would put a10 before a2.
    EXPECT_EQ(handler->createMd5Sign(numbered), md5UpperHex("a1=one&a2=two&a10=ten&key=K"));
    EXPECT_TRUE(numericKeyLess("a2", "a10"));
    EXPECT_FALSE(numericKeyLess("a10", "a2"));
    EXPECT_TRUE(numericKeyLess("appid", "attach"));
    // A key that is a prefix of another sorts first, and equal keys are not less, as a strict
    // ordering for sorting needs.
    EXPECT_TRUE(numericKeyLess("mch", "mch_id"));
    EXPECT_FALSE(numericKeyLess("x", "x"));
}

TEST_F(Prepay, PackageKeepsInsertionOrderEscapesTextAndSignsRawValues) {
    auto handler = handlerWithKey("K");
    OrderedTexts fields{{"zeta", "1"}, {"body", "Tea & <b>\"milk\"'s"}, {"alpha", ""}};
    const std::string sign = handler->createMd5Sign(fields);
    // The empty alpha is left out of the sign string but still appears in the package as an empty
    // element.
    EXPECT_EQ(sign, md5UpperHex("body=Tea & <b>\"milk\"'s&zeta=1&key=K")) << "signed over the raw values";
    // The package keeps the order the fields were added, not the sorted order. It escapes &, <, >,
    // double and single quotes in text, and puts the sign as the last element.
    EXPECT_EQ(handler->genPackage(fields), "<xml>\n"
                                           "<zeta>1</zeta>\n"
                                           "<body>Tea &amp; &lt;b&gt;&quot;milk&quot;&apos;s</body>\n"
                                           "<alpha></alpha>\n"
                                           "<sign>" + sign + "</sign>\n</xml>");
    // Benign values come out byte-identical.
    EXPECT_EQ(escapeXmlText("商品 O-1 a b"), "商品 O-1 a b");
    // The escaped package reads back to the raw values, so the server's check over them agrees.
    auto back = readFlatXmlReply(handler->genPackage(fields));
    // Reading back undoes every escape. A sign computed over the parsed values therefore equals
    // the one sent, whereas an MD5 over the escaped text would differ.
    EXPECT_EQ(back.at("body"), "Tea & <b>\"milk\"'s");
    EXPECT_EQ(handler->createMd5Sign(back), sign);
}

TEST_F(Prepay, ReplyReaderTakesFlatTextAndRefusesDoctypesAndGarbage) {
    // Covers the four text forms the reader takes: CDATA, plain text, a self-closing empty
    // element, and text mixed with CDATA, which are joined into "a b".
    auto reply = readFlatXmlReply("<xml><return_code><![CDATA[SUCCESS]]></return_code><prepay_id>wx1</prepay_id>"
                                  "<empty/><mixed>a<![CDATA[ b]]></mixed></xml>");
    EXPECT_EQ(reply.size(), 4u);
    EXPECT_EQ(reply["return_code"], "SUCCESS");
    EXPECT_EQ(reply["prepay_id"], "wx1");
    EXPECT_EQ(reply["empty"], "");
    EXPECT_EQ(reply["mixed"], "a b");

    // Each of these gives an empty map: no input, no markup, an unclosed root, a declaration
    // alone, a DOCTYPE with an internal entity, and a DOCTYPE naming an outside file. The garbage
    // and empty rows below show that such a reply fails with code 2.
    for (const char* bad : {"", "not xml", "<xml><a>1</a>", "<?xml version=\"1.0\"?>",
                            "<!DOCTYPE xml [<!ENTITY e \"boom\">]><xml><a>&e;</a></xml>",
                            "<!DOCTYPE xml SYSTEM \"http://127.0.0.1:1/x.dtd\"><xml><a>1</a></xml>"}) {
        EXPECT_TRUE(readFlatXmlReply(bad).empty()) << bad;
    }
}

TEST_F(Prepay, RequestFieldsFollowTheTableAndFallBackToTheTime) {
    auto handler = handlerWithKey("K");
    // The last argument is the time in seconds. The nonce is derived from it alone.
    OrderedTexts fields = handler->requestFields("Tea", "29", "O-1", "http://n.example/n", "a b", 1700000000);
    std::vector<std::string> keys;
    for (const auto& [k, v] : fields.entries()) keys.push_back(k);
    // The field order comes from the handler and is not sorted; only the sign string sorts.
    EXPECT_EQ(keys, (std::vector<std::string>{"appid", "mch_id", "device_info", "nonce_str", "trade_type", "body",
                                              "notify_url", "out_trade_no", "spbill_create_ip", "total_fee", "attach"}));
    EXPECT_EQ(fields.value("appid"), "wxAPP");
    EXPECT_EQ(fields.value("mch_id"), "MCH1");
    EXPECT_EQ(fields.value("device_info"), "APP-001");
    EXPECT_EQ(fields.value("trade_type"), "APP");
    EXPECT_EQ(fields.value("out_trade_no"), "O-1");
    // spbill_create_ip is the handler's constant, not an address found at run time.
    EXPECT_EQ(fields.value("spbill_create_ip"), payRequsestHandler::kSpbillCreateIp);
    EXPECT_EQ(fields.value("total_fee"), "29");
    EXPECT_FALSE(fields.value("nonce_str").empty());

    // Within one second: the same nonce, and the time as the order number when none is given.
    OrderedTexts again = handler->requestFields("Tea", "29", "", "", "", 1700000000);
    EXPECT_EQ(again.value("nonce_str"), fields.value("nonce_str"));
    // An empty order number is replaced by the decimal text of the given time.
    EXPECT_EQ(again.value("out_trade_no"), "1700000000");
}


TEST_F(Prepay, PostsTheSignedXmlOrderToTheUnifiedOrderPath) {
    server.reply("/pay/unifiedorder", CannedReply::with(signedReply({{"return_code", "SUCCESS"},
                                                                     {"result_code", "SUCCESS"},
                                                                     {"prepay_id", "wx20"}}),
                                                        "text/xml"));
    auto handler = handlerWithKey("K");
    // The unified-order address is the base from the environment plus "/pay/unifiedorder".
    EXPECT_EQ(handler->payUrl, server.url("/pay/unifiedorder"));
    // The body holds &, < and >, so the wire text must be escaped while the parsed value stays
    // raw.
    auto outcome = pay(handler, "Tea & <cakes>");
    // runUntil turns the main loop until the callback has run, and fails the case if it never
    // does.
    ASSERT_TRUE(test::runUntil([&] { return outcome->done; }));

    test::RecordedRequest request = server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/pay/unifiedorder");
    EXPECT_EQ(request.header("Content-Type"), "text/xml");
    // The charset goes as a header of its own, next to a bare text/xml Content-Type.
    EXPECT_EQ(request.header("charset"), "UTF-8");
    auto body = readFlatXmlReply(request.body);
    EXPECT_EQ(body.at("body"), "Tea & <cakes>");
    EXPECT_NE(request.body.find("<body>Tea &amp; &lt;cakes&gt;</body>"), std::string::npos);
    EXPECT_EQ(body.at("total_fee"), "29");
    EXPECT_EQ(body.at("out_trade_no"), "O-1");
    EXPECT_EQ(body.at("attach"), "a b");
    EXPECT_EQ(body.at("notify_url"), "http://n.example/notify");
    // Recomputing the sign over the parsed body, as the server would, gives the sign that was
    // sent.
    EXPECT_EQ(body.at("sign"), handler->createMd5Sign(body)) << "the server's check over the parsed values agrees";

    // The client pay fields, signed, in their order.
    ASSERT_TRUE(outcome->fields);
    const OrderedTexts& f = *outcome->fields;
    std::vector<std::string> keys;
    for (const auto& [k, v] : f.entries()) keys.push_back(k);
    // The second-step fields for the client, in a fixed order, with the sign added last.
    EXPECT_EQ(keys, (std::vector<std::string>{"appid", "noncestr", "package", "partnerid", "timestamp", "prepayid",
                                              "sign"}));
    EXPECT_EQ(f.value("prepayid"), "wx20");
    EXPECT_EQ(f.value("package"), "Sign=WXPay");
    EXPECT_EQ(f.value("partnerid"), "MCH1");
    // noncestr is the upper-case MD5 hex of the timestamp text, so two pays in the same second
    // share it.
    EXPECT_EQ(f.value("noncestr"), md5UpperHex(f.value("timestamp")));
    EXPECT_EQ(f.value("sign"), handler->createMd5Sign(f));
    // The debug text gains one line per step: the prepay-id line, then the second-sign line
    // carrying the sign. The error code stays 0.
    EXPECT_EQ(handler->getDebugifo(), "获取预支付交易标示成功！\n第二步签名成功，sign＝" + f.value("sign") + "\n");
    EXPECT_EQ(handler->getDebugifo(), "") << "reading the debug text empties it";
    EXPECT_EQ(handler->getLasterrCode(), 0);
}

TEST_F(Prepay, ReplyOutcomesSetTheErrorCodeAndDebugText) {
    struct Row {
        const char* what;
        CannedReply reply;
        long long errcode;
        std::string debug;
    };
    const std::string failed = "获取prepayid失败！\n";
    // Code 2 when the reply can't be used: return_code FAIL, non-XML text, an empty body or HTTP
    // 500. Code 1 when the sign does not match the key. Code 0 when the signed reply passes but
    // result_code is FAIL or prepay_id is missing; the latter still writes the success line first.
    // Every row ends with the failure line and returns no fields.
    const std::vector<Row> rows = {
        {"return FAIL", CannedReply::text(signedReply({{"return_code", "FAIL"}, {"return_msg", "bad"}})), 2,
         "接口返回错误！！！\n" + failed},
        {"garbage", CannedReply::text("<html>oops"), 2, "接口返回错误！！！\n" + failed},
        {"empty", CannedReply::text(""), 2, "接口返回错误！！！\n" + failed},
        {"server error", CannedReply::text("", 500), 2, "接口返回错误！！！\n" + failed},
        {"wrong sign", CannedReply::text(signedReply({{"return_code", "SUCCESS"}, {"result_code", "SUCCESS"},
                                                      {"prepay_id", "wx1"}}, "OTHER")),
         1, "服务器返回签名验证错误！！！\n" + failed},
        {"business error", CannedReply::text(signedReply({{"return_code", "SUCCESS"}, {"result_code", "FAIL"}})), 0,
         failed},
        {"no prepay id", CannedReply::text(signedReply({{"return_code", "SUCCESS"}, {"result_code", "SUCCESS"}})), 0,
         "获取预支付交易标示成功！\n" + failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row replaces the canned reply for the path and makes a new handler, so the error
        // code and debug text start fresh.
        server.reply("/pay/unifiedorder", row.reply);
        auto handler = handlerWithKey("K");
        auto outcome = pay(handler);
        ASSERT_TRUE(test::runUntil([&] { return outcome->done; }));
        EXPECT_FALSE(outcome->fields);
        EXPECT_EQ(handler->getLasterrCode(), row.errcode);
        // Reading the debug text also clears it, so each row's text is read once.
        EXPECT_EQ(handler->getDebugifo(), row.debug);
    }
}

TEST_F(Prepay, AReplyLaterThanTheTimeOutFailsAndTheLoopRunsMeanwhile) {
    // The limit is 300 ms while the reply comes only after 1500 ms, so the time-out ends the
    // request first.
    vendorTimeoutOverride() = 300ms;
    server.reply("/pay/unifiedorder",
                 CannedReply::text(signedReply({{"return_code", "SUCCESS"}, {"result_code", "SUCCESS"},
                                                {"prepay_id", "wx1"}}))
                     .delayedBy(1500ms));
    auto handler = handlerWithKey("K");
    bool timerFired = false;
    // A 50 ms timer shows the main loop keeps turning while the request is out, so sendPay_demo
    // does not block.
    g_timeout_add(50, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &timerFired);
    auto outcome = pay(handler);
    EXPECT_FALSE(outcome->done) << "the request does not answer inside the call";
    ASSERT_TRUE(test::runUntil([&] { return outcome->done; }));
    EXPECT_TRUE(timerFired) << "a 50 ms timer fired while the request was out";
    EXPECT_FALSE(outcome->fields);
    // A time-out counts as a failed interface call, with code 2.
    EXPECT_EQ(handler->getLasterrCode(), 2);
}

TEST_F(Prepay, AClosedPortFailsLikeAFailedInterfaceCall) {
    // Replaces SetUp's base with a port nothing listens on, before the handler is made, since the
    // handler reads the base then.
    g_setenv("VELMORA_WECHAT_PAY_BASE", LoopbackServer::closedPortBaseUrl().c_str(), TRUE);
    auto handler = handlerWithKey("K");
    auto outcome = pay(handler);
    ASSERT_TRUE(test::runUntil([&] { return outcome->done; }));
    EXPECT_FALSE(outcome->fields);
    // A refused connection gives code 2, the same as an unusable reply.
    EXPECT_EQ(handler->getLasterrCode(), 2);
}
