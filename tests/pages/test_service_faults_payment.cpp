// Alipay faults: the scheme Alipay is told to return to is always one the app
// handles (from the same rule as the app's schemes), and the outcome of a
// payment is shown on the window even when the paying page was popped.
#include "app/app_schemes.h"
#include "components/progress_hud.h"
#include "pages/payment/page_payment.h"
#include "platform/later_turn.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"
#include "support/test_keys.h"

#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::runJs;

namespace {

const char* kPayPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>Pay</title></head><body>
<script>function callModern(name, body) { window.webkit.messageHandlers[name].postMessage(body); }</script>
pay</body></html>)";

class ServiceFaultsPayment : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        server.reply("/pay", CannedReply::html(kPayPage));
        server.reply("/home", CannedReply::html("<html><body>home</body></html>"));
        configure({{"PARTNER", "2088"}, {"SELLER", "s@example"}, {"RSA_PRIVATE", test::rsaKeyBase64()},
                   {"return_url", server.url("/paid")}, {"appsid", "100"}});
    }
    std::vector<ProgressHud::Shown> hud() { return ProgressHud::messagesOn(AppDelegate::shared().windowOverlay); }
};

}  // namespace

// Whatever the bundle's identifier, the scheme handed to Alipay is one the
// app handles as its own.
TEST_F(ServiceFaultsPayment, AlipayReturnsToASchemeTheAppHandles) {
    const nlohmann::json infos[] = {
        nlohmann::json::object(),                                // no identifier: the id from appsid
        {{"CFBundleIdentifier", "org.velmora.app_100"}},         // "_" cannot be in a scheme
        {{"CFBundleIdentifier", "com.example.Pay"}},             // upper case
        {{"CFBundleIdentifier", "9lives.example"}},              // not an application id, nor a scheme
        {{"CFBundleIdentifier", "com.example.pay"}, {"urlSchemes", {"other"}}},
    };
    auto page = showRootPage("/pay");
    for (const nlohmann::json& info : infos) {
        SCOPED_TRACE(info.dump());
        sandbox.writeBundleFile("Info.json", info.dump());
        const size_t before = sdks.alipay.payments.size();
        runJs(page->activeWebView(), "callModern('SetAlipayInfo', 'Tea[,]Box[,]0.01[,]T1')");
        ASSERT_TRUE(test::runUntil([&] { return sdks.alipay.payments.size() == before + 1; }));
        const std::string scheme = sdks.alipay.payments.back().scheme;
        EXPECT_FALSE(scheme.empty());
        const AppIdentity identity = AppIdentity::forBundle(sandbox.bundle());
        EXPECT_TRUE(identity.handlesUrl(scheme + "://safepay/?a=1")) << scheme;
        EXPECT_EQ(identity.schemes.front(), scheme);
        ASSERT_TRUE(sdks.alipay.answer({{"resultStatus", "6001"}, {"result", ""}}));
    }
}

TEST_F(ServiceFaultsPayment, OutcomeIsShownAfterThePayingPageWasPopped) {
    showRootPage("/home");
    for (const auto& [status, message] : std::vector<std::pair<std::string, std::string>>{
             {"6001", "支付取消!"}, {"4000", "支付失败!"}, {"9000", "支付成功!"}}) {
        SCOPED_TRACE(status);
        std::weak_ptr<HwOnePageViewController> weak;
        {
            auto pushed = std::make_shared<HwOnePageViewController>();
            pushed->setCurrentUrlStr(server.url("/pay"));
            weak = pushed;
            nav->pushViewController(pushed, false);
            ASSERT_TRUE(waitLoaded(*pushed, server.url("/pay")));
            const size_t before = sdks.alipay.payments.size();
            runJs(pushed->activeWebView(), "callModern('SetAlipayInfo', 'Tea[,]Box[,]0.01[,]T1')");
            ASSERT_TRUE(test::runUntil([&] { return sdks.alipay.payments.size() == before + 1; }));
            nav->popViewControllerAnimated(false);
        }
        ASSERT_TRUE(test::runUntil([&] { return weak.expired(); })) << "the popped page is gone";
        ASSERT_TRUE(test::runUntil([&] { return hud().empty(); }, 10s));
        ASSERT_TRUE(sdks.alipay.answer({{"resultStatus", status}, {"result", "success=\"true\""}}));
        ASSERT_TRUE(test::runUntil([&] { return !hud().empty(); }));
        EXPECT_EQ(hud().back().text, message);
    }
}

// A successful payment loads the return page on a later turn: a paying page
// that goes before that turn loads nothing.
TEST_F(ServiceFaultsPayment, ReturnPageIsDroppedWhenThePayingPageGoesBeforeItsTurn) {
    showRootPage("/home");
    test::LogCapture log;
    auto paying = std::make_shared<HwOnePageViewController>();
    std::weak_ptr<HwOnePageViewController> weak = paying;
    const size_t before = sdks.alipay.payments.size();
    paying->payment().goalipay({"Tea", "Box", "0.01", "T1"});
    ASSERT_EQ(sdks.alipay.payments.size(), before + 1);
    ASSERT_TRUE(sdks.alipay.answer({{"resultStatus", "9000"}, {"result", "success=\"true\""}}));
    EXPECT_FALSE(log.contains("the paying page is gone")) << "the page was there when the answer came";
    paying.reset();
    ASSERT_TRUE(weak.expired());
    // Fence: work queued now runs after the return page's turn.
    bool turned = false;
    onLaterTurn([&] { turned = true; });
    ASSERT_TRUE(test::runUntil([&] { return turned; }));
    EXPECT_FALSE(log.contains("url---"));
    EXPECT_FALSE(log.contains("alipay return page"));
    ASSERT_FALSE(hud().empty());
    EXPECT_EQ(hud().back().text, "支付成功!");
}
