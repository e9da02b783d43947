// Frames the web uses, and what a frame of another origin (a second loopback
// server) may not do: srcdoc frames load and are the site's like their
// parent; one user action opens at most one page; another application's link
// from a frame that is not the site's needs a user action in that frame; the
// "Open this link?" question keeps the keyboard until answered; and log lines
// quote a bounded excerpt of a page's address.
#include "components/choice_alert.h"
#include "frame/navigation_controller.h"
#include "pages/hand_off.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/navigation_policy.h"
#include "platform/localized_strings.h"
#include "platform/system_opener.h"
#include "platform/user_defaults.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"
#include "support/x_input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The comma expression runs the private display registration during static initialisation, before
// the test runner starts any test in this file, and keeps only the value true.
[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// Every address handed to the policy and the hand-off code carries 2 MiB of padding, so a log line
// quoting a whole address would break the bound checked in the loop at the end; the four calls
// must together produce the four phrases asserted below.
TEST(FrameKindsLog, LinesQuoteAnExcerptOfAPagesAddress) {
    test::LogCapture log;
    // 2 * 1024 * 1024 = 2,097,152 characters, 256 times the 8 * 1024 = 8,192 characters each
    // captured line must stay under.
    const std::string huge(2 * 1024 * 1024, 'a');
    ModernPolicyPageState state;
    ModernNavigationRequest request;
    request.address = "about:" + huge;
    decideModernNavigation(request, state);
    request.address = "http://shop.example/" + huge + "itms";  // a store link that names no item
    decideModernNavigation(request, state);
    // Every scheme lookup answers nullopt, so the made-up scheme below finds no application to
    // hand the link to.
    schemeHandlerLookup() = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    handOffLink("velmora-nothing:" + huge);
    handOffLink("javascript:" + huge);
    resetSystemOpener();
    ASSERT_TRUE(log.contains("not handing"));
    ASSERT_TRUE(log.contains("names no item"));
    ASSERT_TRUE(log.contains("no application handles"));
    ASSERT_TRUE(log.contains("is never handed to another application"));
    // Each captured line is checked, not just the matching ones; a failure prints only the line's
    // first 80 characters, so the failure message stays short too.
    for (const std::string& line : log.lines()) EXPECT_LT(line.size(), 8u * 1024u) << line.substr(0, 80);
}

// Parameterised on the engine: false runs the modern engine and true the legacy one, chosen by the
// OldVersionWebView setting that SetUp adds.
class FrameKinds : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        // The base SetUp can skip the test, and a skipped world is left unconfigured by returning
        // here.
        if (IsSkipped()) return;
        // The access-URL setting names the first server, which makes it the site; `other` serves
        // the frames of another origin.
        std::vector<std::pair<std::string, std::string>> config = {{"WeChatAccessUrl", server.url("/done")}};
        if (legacy()) config.emplace_back("OldVersionWebView", "1");
        configure(config);
        // Fallback replies answer any path without a reply of its own, so frames and opened pages
        // like /p0 still load a document.
        server.setFallback(test::CannedReply::html("<html><body>page</body></html>"));
        other.setFallback(test::CannedReply::html("<html><body>other</body></html>"));
    }
    void TearDown() override {
        // The test's reference to the page is dropped while the world it was shown in still
        // exists.
        page.reset();
        test::FramePageWorld::TearDown();
        // One test copies string tables into the sandbox bundle and reloads them; resetting the
        // shared strings here keeps those tables from reaching the next test.
        LocalizedStrings::resetShared();
    }
    bool legacy() const { return GetParam(); }
    WebKitWebView* view() { return page->activeWebView(); }
    // The body is wrapped in a UTF-8 document with no body margin, so a frame or button placed
    // first starts at the view's top-left corner. ASSERT_EQ in a void helper returns only from the
    // helper, so the calling test keeps running after an engine mismatch.
    void open(const std::string& path, const std::string& body) {
        server.reply(path, test::CannedReply::html(R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>)"
                                                   R"(<body style="margin:0">)" + body + "</body></html>"));
        page = showRootPage(path);
        ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
    }
    // A borderless 300 by 300 frame at the page's corner, so a click at (100, 100) lands inside it
    // when the body margin is 0.
    std::string frame(test::LoopbackServer& on, const std::string& path) {
        return "<iframe id=f style='border:0;width:300px;height:300px' src='" + on.url(path) + "'></iframe>";
    }
    // Returns false without clicking if the page is never painted or the pointer cannot be placed;
    // the coordinates are relative to the web view widget.
    bool clickAt(double x, double y) {
        if (!test::waitPagePainted(view())) return false;
        if (!test::XInput::pointTo(GTK_WIDGET(view()), x, y)) return false;
        test::XInput::click();
        return true;
    }

    test::LoopbackServer other;
    std::shared_ptr<HwOnePageViewController> page;
};

TEST_P(FrameKinds, ASrcdocFrameLoadsAndIsTheSitesLikeItsParent) {
    if (legacy()) GTEST_SKIP() << "the legacy engine's rule always let srcdoc frames load";
    // The script sits inside a double-quoted attribute, so && is written as &amp;&amp;, which the
    // HTML parser turns back into && before the script runs; it posts only when the handler exists
    // in the frame's window.
    open("/srcdoc", "<iframe id=f srcdoc=\"<p id=p>inside</p><script>"
                    "if (window.webkit &amp;&amp; window.webkit.messageHandlers &amp;&amp; window.webkit.messageHandlers.IsReloadPreviousPage)"
                    " window.webkit.messageHandlers.IsReloadPreviousPage.postMessage('srcdoc');"
                    "</script>\"></iframe>");
    // The parent reads the frame's contentDocument, which is null for a frame of another origin,
    // so reaching the paragraph also shows that the srcdoc frame shares its parent's origin.
    EXPECT_TRUE(test::runUntil([&] {
        return test::runJs(view(), "(function(){ var d = document.getElementById('f').contentDocument;"
                                   " var p = d && d.getElementById('p'); return p ? p.textContent : ''; })()") == "inside";
    }));
    // It has its parent's origin: the site's bridge answers it.
    EXPECT_TRUE(test::runUntil([] { return UserDefaults::standard().stringForKey("IsReloadPreviousPage") == "srcdoc"; }));
}

TEST_P(FrameKinds, OneUserActionOpensOnePage) {
    if (legacy()) GTEST_SKIP() << "the legacy engine has no new-window pages";
    if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
    test::LogCapture log;
    open("/spam", "<button id=b style='width:300px;height:300px'>go</button><script>"
                  "document.getElementById('b').onclick = function() {"
                  " for (var i = 0; i < 40; i++) window.open('/p' + i); };"
                  "</script>");
    // The page asks for new-window mode through its bridge; the click waits until
    // policyState.isOpenNewWindow reports it is on, so the 40 window.open calls are judged in that
    // mode.
    test::runJs(view(), "window.webkit.messageHandlers.OpenNewWindow.postMessage(''); 1");
    ASSERT_TRUE(test::runUntil([&] { return page->policyState.isOpenNewWindow; }));
    ASSERT_TRUE(clickAt(100, 100));
    // At least one page is pushed and the refusal is logged for the rest; the page fence lets
    // pending script work finish before exactly two controllers are counted: the root and one
    // opened page.
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() >= 2; }));
    ASSERT_TRUE(test::runUntil([&] { return log.contains("one user action opens one page"); }));
    test::pageFence(view());
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

TEST_P(FrameKinds, AFrameOfAnotherOriginHandsOffOnlyAfterAUserActionInIt) {
    if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
    test::LogCapture log;
    // The ad page navigates to one mailto address from a timer, with no user action, and offers a
    // full-frame link to a second address for the click.
    other.reply("/ad", test::CannedReply::html(
                           "<html><body style='margin:0'><a id=a href='mailto:clicked@example.com'"
                           " style='display:block;width:300px;height:300px;background:#3c3'>mail</a>"
                           "<script>setTimeout(function() { location.href = 'mailto:silent@example.com'; }, 0);"
                           "</script></body></html>"));
    open("/host", frame(other, "/ad"));
    // The timer's navigation is refused first, and nothing has reached the system opener, which
    // the world records in `opened`.
    ASSERT_TRUE(test::runUntil([&] { return log.contains("without a user action: refused"); }));
    EXPECT_TRUE(opened.empty());
    // A click in the frame is a user action there.
    ASSERT_TRUE(clickAt(100, 100));
    ASSERT_TRUE(test::runUntil([&] { return !opened.empty(); }));
    // Only the clicked address is handed off; the refused one is not retried later.
    EXPECT_EQ(opened, std::vector<std::string>{"mailto:clicked@example.com"});
}

TEST_P(FrameKinds, TheOpenQuestionKeepsTheKeyboardUntilAnswered) {
    if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
    // The demo bundle's string tables are copied into the sandbox, and the shared strings are
    // reloaded so the question is built from those tables.
    std::filesystem::create_directories(sandbox.bundle() / "strings");
    for (const char* table : {"en.json", "zh-Hans.json"}) {
        std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/strings" / table,
                                   sandbox.bundle() / "strings" / table);
    }
    LocalizedStrings::resetShared();
    // Only this scheme has a handler, named "Velmora Viewer", so the link below has an application
    // to go to and brings up the question.
    schemeHandlerLookup() = [](const std::string& scheme) -> std::optional<std::string> {
        if (scheme == "velmora-viewer") return "Velmora Viewer";
        return std::nullopt;
    };
    open("/ask", "<a id=a href='velmora-viewer://doc'>view</a><input id=i>");
    // The window must hold keyboard focus for the synthetic key presses below to reach it.
    ASSERT_TRUE(test::XInput::focus(window));
    test::runJs(view(), "document.getElementById('a').click(); 1");
    ASSERT_TRUE(test::runUntil([] { return openHandOffQuestion() != nullptr; }));
    std::shared_ptr<ChoiceAlert> question = openHandOffQuestion();
    // Focus counts as inside the question when it is the question's widget itself or any widget
    // beneath it.
    const auto focusInQuestion = [&] {
        GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(window));
        return focus && (focus == question->widget() || gtk_widget_is_ancestor(focus, question->widget()));
    };
    ASSERT_TRUE(test::runUntil(focusInQuestion));
    // Tab goes round the question's buttons, never to what is behind it.
    for (int i = 0; i < 5; ++i) {
        // Focus is recorded before each Tab and the loop waits until it moves, so each check sees
        // the result of that key press rather than the state before it.
        GtkWidget* before = gtk_root_get_focus(GTK_ROOT(window));
        test::XInput::key(GDK_KEY_Tab);
        ASSERT_TRUE(test::runUntil([&] { return gtk_root_get_focus(GTK_ROOT(window)) != before; }));
        EXPECT_TRUE(focusInQuestion()) << "after Tab " << i + 1;
    }
    // Five Tabs from Cancel: on "Open". Return answers with it.
    ASSERT_TRUE(gtk_widget_has_focus(question->buttonFor(0)));
    test::XInput::key(GDK_KEY_Return);
    ASSERT_TRUE(test::runUntil([&] { return !question->isShown(); }));
    EXPECT_EQ(opened, std::vector<std::string>{"velmora-viewer://doc"});
    // Answering opens only the link and pushes no page.
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// Runs every FrameKinds test twice, with false named Modern and true named Legacy.
INSTANTIATE_TEST_SUITE_P(Engines, FrameKinds, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

}  // namespace
