// The payment and login commands end to end: a real page served from the
// loopback server calls them through both engines; recording SDKs play
// Alipay, WeChat and QQ; WeChat's APIs and the site's result pages are on the
// same loopback server.
#include "components/choice_alert.h"
#include "components/progress_hud.h"
#include "pages/payment/page_payment.h"
#include "platform/timer_source.h"
#include "platform/user_defaults.h"
#include "services/pay_requsest_handler.h"
#include "support/frame_page_world.h"
#include "support/test_keys.h"


using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::runJs;

namespace {

// The page offers the two ways a command can reach the app. callModern posts one body to the named
// message handler. callLegacy URI-encodes each field, joins them with "[,]", then encodes that
// whole list again as the query of a zqbridge: address whose path is the command name. For
// example, ['a b', 'c'] first becomes "a%20b[,]c", and that is then escaped once more as a whole.
const char* kPayPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Pay</title></head><body>
<p>Checkout</p>
<script>
function callModern(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
function callLegacy(name, fields) {
  var args = fields.map(encodeURIComponent).join('[,]');
  location.href = 'zqbridge:%23%23//' + name + '/?' + encodeURIComponent(args);
}
</script></body></html>)";

// The unifiedorder stub signs its reply with this key, and the WeChat test re-signs the pay
// request with it. payConfig hands the same text over as WX_API_KEY, so a sign made under any
// other key would not match.
const std::string kApiKey = "KEY-0123456789";

class PaymentCommands : public test::FramePageWorld {
protected:
    // The base SetUp runs first. A skipped test returns before any environment variable or route
    // is set, so TearDown has nothing of this test's to undo.
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        // Both WeChat bases point at the loopback server. The tests then read the order from the
        // /pay/unifiedorder requests it records and answer the login from its /sns routes.
        g_setenv("VELMORA_WECHAT_PAY_BASE", server.baseUrl().c_str(), TRUE);
        g_setenv("VELMORA_WECHAT_API_BASE", server.baseUrl().c_str(), TRUE);
        // The Alipay test expects this bundle identifier as the scheme of each payment.
        sandbox.writeBundleFile("Info.json", R"({"CFBundleIdentifier":"com.example.velmora-pay"})");
        server.reply("/pay", CannedReply::html(kPayPage));
        server.reply("/paid", CannedReply::html("<html><body>paid</body></html>"));
        server.reply("/done", CannedReply::html("<html><body>done</body></html>"));
        // A fresh signer with kApiKey signs the reply entries, and the entries are then written in
        // order as <k><![CDATA[v]]></k>. The prepay id "wx2026" is what the WeChat test expects on
        // the pay request.
        server.replyWith("/pay/unifiedorder", [](const test::RecordedRequest&) {
            auto signer = payRequsestHandler::make();
            signer->setKey(kApiKey);
            OrderedTexts reply{{"return_code", "SUCCESS"}, {"result_code", "SUCCESS"}, {"prepay_id", "wx2026"}};
            reply.set("sign", signer->createMd5Sign(reply));
            std::string xml = "<xml>";
            for (const auto& [k, v] : reply.entries()) xml += "<" + k + "><![CDATA[" + v + "]]></" + k + ">";
            return CannedReply::with(xml + "</xml>", "text/xml");
        });
        // The login chain reads the openid OPEN1 from the refresh reply, and the login test
        // expects that value in the result page address.
        server.reply("/sns/oauth2/access_token", CannedReply::text(R"({"access_token":"TOK","refresh_token":"REF"})"));
        server.reply("/sns/oauth2/refresh_token", CannedReply::text(R"({"openid":"OPEN1"})"));
        server.reply("/sns/auth", CannedReply::text(R"({"errcode":0})"));
        server.reply("/sns/userinfo", CannedReply::text(R"({"nickname":"Li Lei"})"));
    }
    // The environment and the HTTP session are reset before the base TearDown. The WeChat pay test
    // calls TearDown and then SetUp between its two rounds, so the second round must start from
    // the same state as the first.
    void TearDown() override {
        g_unsetenv("VELMORA_WECHAT_PAY_BASE");
        g_unsetenv("VELMORA_WECHAT_API_BASE");
        http::resetSession();
        FramePageWorld::TearDown();
    }

    // WX_return_url and return_url both point at /paid. The legacy flag adds OldVersionWebView=1,
    // and openPayPage checks that this flag selects the legacy engine.
    std::vector<std::pair<std::string, std::string>> payConfig(bool legacy) {
        std::vector<std::pair<std::string, std::string>> c = {
            {"WX_APP_ID", "wxAPP"}, {"WX_MCH_ID", "MCH1"}, {"WX_API_KEY", kApiKey}, {"WX_SECRET", "SEC"},
            {"WX_notify_url", "http://n.example/notify"}, {"WX_return_url", server.url("/paid")},
            {"PARTNER", "2088"}, {"SELLER", "s@example"}, {"RSA_PRIVATE", test::rsaKeyBase64()},
            {"return_url", server.url("/paid")}, {"QQAPPID", "10101"}};
        if (legacy) c.emplace_back("OldVersionWebView", "1");
        return c;
    }
    // Configuration is set before the page is shown because the engine is checked right after.
    // EXPECT rather than ASSERT lets a test carry on after a wrong engine has been reported.
    std::shared_ptr<HwOnePageViewController> openPayPage(bool legacy = false) {
        configure(payConfig(legacy));
        auto page = showRootPage("/pay");
        EXPECT_EQ(page->engine(), legacy ? WebEngine::Legacy : WebEngine::Modern);
        return page;
    }
    // The texts of the alert over the window (title, message, buttons); empty without one.
    std::vector<std::string> alertTexts() {
        // Only children of the window overlay that carry the velmora-choice-backdrop class are
        // searched. Every label under them is collected depth-first in child order, so the texts
        // come out as title, message, buttons.
        std::vector<std::string> texts;
        // This is a std::function rather than a plain lambda because it calls itself on each
        // child.
        std::function<void(GtkWidget*)> collect = [&](GtkWidget* w) {
            if (GTK_IS_LABEL(w)) texts.push_back(gtk_label_get_text(GTK_LABEL(w)));
            for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collect(c);
        };
        GtkWidget* overlay = GTK_WIDGET(AppDelegate::shared().windowOverlay);
        for (GtkWidget* c = gtk_widget_get_first_child(overlay); c; c = gtk_widget_get_next_sibling(c)) {
            if (gtk_widget_has_css_class(c, "velmora-choice-backdrop")) collect(c);
        }
        return texts;
    }
    // The newest message of the progress overlay (an empty text when none).
    ProgressHud::Shown hud() {
        auto shown = ProgressHud::messagesOn(AppDelegate::shared().windowOverlay);
        // With no message at all, the result is a Success with empty text, so a comparison against
        // a real message fails instead of reading past an empty list.
        return shown.empty() ? ProgressHud::Shown{ProgressHud::Kind::Success, ""} : shown.back();
    }
    std::string uri(HwOnePageViewController& page) {
        // The web view has no address before its first load, and that null becomes an empty
        // string.
        const char* u = webkit_web_view_get_uri(page.activeWebView());
        return u ? u : "";
    }

    ManualTimerSource clock;
};

}  // namespace

TEST_F(PaymentCommands, WeChatPayThroughBothEnginesEndsOnTheReturnPage) {
    // Each round starts from a fresh fixture, because the round ends with TearDown and SetUp.
    // Google Test calls TearDown once more after the loop.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        auto page = openPayPage(legacy);
        // Clearing the recorded requests and the last pay request makes the wait and the reads
        // below see only this round's order.
        server.clearRequests();
        sdks.weChat.lastPayRequest.reset();
        if (legacy) {
            // The fields are name, description, price in yuan, order number and attach. The legacy
            // form passes them as an array, while the modern form passes one "[,]"-joined string.
            runJs(page->activeWebView(), "callLegacy('SetWxpayInfo', ['商品', 'd', '0.29', 'O-1', 'a b'])");
        } else {
            runJs(page->activeWebView(), "callModern('SetWxpayInfo', '商品[,]d[,]0.29[,]O-1[,]a b')");
        }
        ASSERT_TRUE(test::runUntil([&] { return sdks.weChat.lastPayRequest.has_value(); }));

        auto order = readFlatXmlReply(server.requestsTo("/pay/unifiedorder").at(0).body);
        // 0.29 yuan is 29 fen.
        EXPECT_EQ(order.at("total_fee"), "29") << "rounded to the nearest fen";
        EXPECT_EQ(order.at("body"), "商品");
        EXPECT_EQ(order.at("out_trade_no"), "O-1");
        EXPECT_EQ(order.at("attach"), "a b");

        const sdk::WeChatPayRequest& r = *sdks.weChat.lastPayRequest;
        EXPECT_EQ(r.prepayId, "wx2026");
        EXPECT_EQ(r.partnerId, "MCH1");
        auto signer = payRequsestHandler::make();
        signer->setKey(kApiKey);
        // The app id travels in the request's openId field, so the appid entry is read from there.
        // The six fields are re-signed with the same key to check r.sign.
        OrderedTexts signedFields{{"appid", r.openId}, {"noncestr", r.nonceStr}, {"package", r.package},
                                  {"partnerid", r.partnerId}, {"timestamp", std::to_string(r.timeStamp)},
                                  {"prepayid", r.prepayId}};
        EXPECT_EQ(r.sign, signer->createMd5Sign(signedFields)) << "the pay request's sign verifies";

        // Code 0 shows the success message and loads the return page. The order number and attach
        // are added as parameters, and attach's space is escaped as %20.
        ASSERT_TRUE(sdks.weChat.deliverPayResponse(0));
        EXPECT_EQ(hud(), (ProgressHud::Shown{ProgressHud::Kind::Success, "支付成功！"}));
        EXPECT_TRUE(waitLoaded(*page, server.url("/paid?outtradeno=O-1&attach=a%20b")));
        // Code -2 is a cancel and shows an error message.
        ASSERT_TRUE(sdks.weChat.deliverPayResponse(-2));
        EXPECT_EQ(hud(), (ProgressHud::Shown{ProgressHud::Kind::Error, "支付取消！"}));
        // The environment, the session and the fixture are rebuilt here so the legacy round
        // repeats the whole flow.
        TearDown();
        SetUp();
    }
}

TEST_F(PaymentCommands, WeChatPayRefusesAPriceBelowOneFenAndAlertsWithoutConfiguration) {
    auto page = openPayPage();
    // 0.004 yuan rounds to 0 fen, which is refused.
    runJs(page->activeWebView(), "callModern('SetWxpayInfo', 'n[,]d[,]0.004[,]O[,]a')");
    // Fence: the command reached the app before this round trip ended, and an
    // order it had sent would reach the server before the fence's request.
    test::pageFence(page->activeWebView());
    // The page fence shows the command reached the app. The HTTP fence shows any order sent before
    // it would already be recorded, so the empty check below proves nothing was sent.
    ASSERT_TRUE(test::httpFence(server));
    EXPECT_TRUE(server.requestsTo("/pay/unifiedorder").empty());

    // An empty configuration removes the WeChat ids and key. The command then alerts instead of
    // ordering, even at a valid price of 1 yuan.
    configure({});
    runJs(page->activeWebView(), "callModern('SetWxpayInfo', 'n[,]d[,]1[,]O[,]a')");
    ASSERT_TRUE(test::runUntil([&] { return !alertTexts().empty(); }));
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"提示", "缺少AppID或商户ID或API秘钥", "OK"}));
    EXPECT_TRUE(server.requestsTo("/pay/unifiedorder").empty());
}

TEST_F(PaymentCommands, ReturnPageFallsBackOnlyWhereItShould) {
    struct Row {
        const char* what;
        std::optional<std::string> returnUrl;
        std::string orderNo;
        std::string mallReturn;
        std::string loads;  // "" loads nothing
    };
    const std::string paid = server.url("/paid");
    const std::string mall = server.url("/done?mall=1");
    // Each row gives the WX_return_url configured or left out, the order number, the mall return
    // address, and what loads. A base that is not an address loads nothing even when a mall
    // address exists. With no base and no order the mall address loads, and with an order but no
    // mall address nothing loads.
    const std::vector<Row> rows = {
        {"configured, no order", paid, "", "", paid},
        {"no base, order, mall address", std::nullopt, "O-1", mall, mall},
        {"no base, order, no mall address", std::nullopt, "O-1", "", ""},
        {"no base, no order", std::nullopt, "", mall, mall},
        {"empty base", std::string(""), "", mall, mall},
        {"not an address", std::string("not an address"), "O-1", mall, ""},
    };
    auto page = openPayPage();
    int round = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::vector<std::pair<std::string, std::string>> config;
        // A row without a return URL sets no key, so the configuration leaves WX_return_url unset
        // rather than empty.
        if (row.returnUrl) config.emplace_back("WX_return_url", *row.returnUrl);
        configure(config);
        // A pay page of its own each round: reloading the address the page
        // already shows would let the wait below end before that reload,
        // which could then land on top of the return page.
        const std::string payPage = "/pay?round=" + std::to_string(++round);
        runJs(page->activeWebView(), "location.href = '" + payPage + "'");
        ASSERT_TRUE(waitLoaded(*page, server.url(payPage)));
        // The payment state and the mall address are written straight into the page. The
        // notification that follows reads them to choose the return page.
        page->payment().orderNo = row.orderNo;
        page->payment().attach.clear();
        page->policyState.weixinPayretrueUrl = row.mallReturn;
        // Posting this notification is what starts the return-page load under test.
        NotificationCenter::defaultCenter().post(notifications::kWeixindenglu);
        if (row.loads.empty()) {
            // Fence: a load the post had started would have run to its end.
            ASSERT_TRUE(test::settlePage(page->activeWebView()));
            EXPECT_EQ(uri(*page), server.url(payPage));
        } else {
            EXPECT_TRUE(waitLoaded(*page, row.loads));
        }
    }
}

TEST_F(PaymentCommands, AlipayCoversThePageAndLoadsTheReturnPage) {
    auto page = openPayPage();
    // The fields are subject, body, price and order number. The comma inside "Tea, green" survives
    // because only "[,]" separates fields.
    runJs(page->activeWebView(), "callModern('SetAlipayInfo', 'Tea, green[,]Box[,]0.01[,]T1')");
    ASSERT_TRUE(test::runUntil([&] { return !sdks.alipay.payments.empty(); }));
    const auto& payment = sdks.alipay.payments.back();
    EXPECT_EQ(payment.scheme, "com.example.velmora-pay");
    // The order is key="value" pairs joined by &, and it ends with an RSA sign type.
    EXPECT_TRUE(payment.order.starts_with("partner=\"2088\"&seller_id=\"s@example\"&out_trade_no=\"T1\"&"
                                          "subject=\"Tea, green\"&body=\"Box\"&total_fee=\"0.01\"&service="));
    EXPECT_TRUE(payment.order.ends_with("&sign_type=\"RSA\""));
    ASSERT_TRUE(page->payment().paymentCover());
    EXPECT_TRUE(gtk_widget_get_parent(page->payment().paymentCover()) != nullptr) << "the cover sits over the page";
    screenshot(test::picturePath("velmora-alipay-cover.png"));

    // Result status 9000 is a success. The cover comes off at once, and the result text then
    // becomes the query of the return page.
    ASSERT_TRUE(sdks.alipay.answer({{"resultStatus", "9000"}, {"result", "success=\"true\""}}));
    EXPECT_FALSE(page->payment().paymentCover());
    EXPECT_EQ(hud().text, "支付成功!");
    // Right after the answer the page is still on /pay.
    EXPECT_EQ(uri(*page), server.url("/pay")) << "the return page loads on a later turn";
    // The quotes in success="true" are escaped as %22 by the whole-address escape.
    EXPECT_TRUE(waitLoaded(*page, server.url("/paid?success=%22true%22")));

    // A cancelled payment: the message, the cover gone, the page where it was.
    runJs(page->activeWebView(), "location.href = '/pay'");
    ASSERT_TRUE(waitLoaded(*page, server.url("/pay")));
    runJs(page->activeWebView(), "callModern('SetAlipayInfo', 'a[,]b[,]1[,]T2')");
    ASSERT_TRUE(test::runUntil([&] { return sdks.alipay.payments.size() == 2; }));
    ASSERT_TRUE(page->payment().paymentCover());
    // Status 6001 is a cancel. It removes the cover and shows an error message, and it loads no
    // page.
    ASSERT_TRUE(sdks.alipay.answer({{"resultStatus", "6001"}, {"result", ""}}));
    EXPECT_FALSE(page->payment().paymentCover());
    EXPECT_EQ(hud().kind, ProgressHud::Kind::Error);
    EXPECT_EQ(hud().text, "支付取消!");
    // Fence: a load the cancel had started would have run to its end.
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(uri(*page), server.url("/pay"));
    screenshot(test::picturePath("velmora-alipay-cancelled.png"));

    // The page's next loading-status update also takes the cover away.
    runJs(page->activeWebView(), "callModern('SetAlipayInfo', 'a[,]b[,]1[,]T3')");
    ASSERT_TRUE(test::runUntil([&] { return page->payment().paymentCover() != nullptr; }));
    // Nothing answers this third payment. The cover goes only because the page load updates the
    // loading status.
    runJs(page->activeWebView(), "location.href = '/done'");
    ASSERT_TRUE(waitLoaded(*page, server.url("/done")));
    EXPECT_TRUE(test::runUntil([&] { return page->payment().paymentCover() == nullptr; }));

}

TEST_F(PaymentCommands, WeChatLoginStoresTheDefaultsAndEndsOnTheResultPage) {
    auto page = openPayPage();
    // Moving to a second page first gives the command a history entry to step back to.
    runJs(page->activeWebView(), "location.href = '/pay?step=2'");
    ASSERT_TRUE(waitLoaded(*page, server.url("/pay?step=2")));
    const std::string done = server.url("/done");
    // The body is the return data type and the access address, separated by a comma.
    runJs(page->activeWebView(), "callModern('WXLogin', '1," + done + "')");
    EXPECT_TRUE(waitLoaded(*page, server.url("/pay"))) << "the command steps the page back";
    ASSERT_TRUE(test::runUntil([&] { return sdks.weChat.lastAuthRequest.has_value(); }));
    EXPECT_EQ(UserDefaults::standard().stringForKey("returnDataType"), "1");
    EXPECT_EQ(UserDefaults::standard().stringForKey("accessUrl"), done);
    EXPECT_EQ(page->payment().accessUrl, done);
    EXPECT_EQ(sdks.weChat.lastAuthRequest->scope, "snsapi_userinfo");
    // The state sent with the auth request is a number from 100 to 1099.
    const int state = std::stoi(sdks.weChat.lastAuthRequest->state);
    EXPECT_GE(state, 100);
    EXPECT_LE(state, 1099);

    // The code "CODE" starts the chain on the /sns routes. The result page is then loaded with
    // openid=OPEN1, taken from the refresh reply.
    ASSERT_TRUE(sdks.weChat.deliverAuthResponse(0, "CODE"));
    EXPECT_TRUE(waitLoaded(*page, done + "?openid=OPEN1"));
    // The result page is requested with POST.
    EXPECT_EQ(server.requestsTo("/done").at(0).method, "POST");
}

TEST_F(PaymentCommands, WeChatLoginWithoutConfigurationAlertsButStoresTheDefaults) {
    configure({});
    auto page = showRootPage("/pay");
    // The address uses port 1, and no page is expected from it. Only the stored defaults and the
    // alert are checked.
    runJs(page->activeWebView(), "callModern('WXLogin', '0,http://127.0.0.1:1/x')");
    // The defaults are stored even though the configuration is missing.
    ASSERT_TRUE(test::runUntil([&] { return UserDefaults::standard().stringForKey("accessUrl").has_value(); }));
    EXPECT_EQ(UserDefaults::standard().stringForKey("returnDataType"), "0");
    EXPECT_EQ(UserDefaults::standard().stringForKey("accessUrl"), "http://127.0.0.1:1/x");
    EXPECT_FALSE(sdks.weChat.lastAuthRequest);
    ASSERT_TRUE(test::runUntil([&] { return !alertTexts().empty(); }));
    EXPECT_EQ(alertTexts(), (std::vector<std::string>{"提示", "缺少AppID或Appkey", "OK"}));
    screenshot(test::picturePath("velmora-wxlogin-alert.png"));
}

TEST_F(PaymentCommands, QQLoginThroughTheLegacyEngineEndsOnTheResultPage) {
    auto page = openPayPage(true);
    const std::string done = server.url("/done?from=qq");
    // The legacy bridge is reached by navigation, with the result address left unescaped as the
    // query.
    runJs(page->activeWebView(), "location.href = 'zqbridge:%23%23//QQLogin/?" + done + "'");
    ASSERT_TRUE(test::runUntil([&] { return sdks.qq.last() != nullptr; }));
    EXPECT_EQ(UserDefaults::standard().stringForKey("qqweburl"), done);
    sdks.qq.last()->login("QT", "QO");
    sdks.qq.last()->userInfo(nlohmann::json{{"nickname", "Han Meimei"}});
    // The done address already has a query, so openid is added with &.
    EXPECT_TRUE(waitLoaded(*page, done + "&openid=QO"));
}

TEST_F(PaymentCommands, NavigationEffectsReachTheSameFlows) {
    auto page = openPayPage();
    // The WAP mall's payment page starts a WeChat payment with its order.
    runJs(page->activeWebView(),
          "location.href = '/index.php?g=Wap&m=Weixin&a=pay&single_orderid=77&price=4.35&from=Mall&token=t&wecha_id=w'");
    ASSERT_TRUE(test::runUntil([&] { return sdks.weChat.lastPayRequest.has_value(); }));
    auto order = readFlatXmlReply(server.requestsTo("/pay/unifiedorder").at(0).body);
    EXPECT_EQ(order.at("total_fee"), "435");
    EXPECT_EQ(order.at("out_trade_no"), "77");

    // A WeChat authorisation page asks for the WeChat login with the configured address.
    configure([&] {
        auto c = payConfig(false);
        c.emplace_back("WeChatAccessUrl", server.url("/done"));
        return c;
    }());
    runJs(page->activeWebView(),
          "location.href = '/auth?h=open.weixin.qq.com&redirect_uri=" + server.url("/done") + "'");
    ASSERT_TRUE(test::runUntil([&] { return sdks.weChat.lastAuthRequest.has_value(); }));
    EXPECT_EQ(UserDefaults::standard().stringForKey("returnDataType"), "1");
    EXPECT_EQ(UserDefaults::standard().stringForKey("accessUrl"), server.url("/done"));
}
