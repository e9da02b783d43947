// The page's window size and scroll offset as the legacy engine's page
// reports them; the modern engine answers (0, 0) without asking.
#include "pages/web_view_size.h"
#include "support/frame_page_world.h"

#include <optional>

using namespace velmora;

namespace {

// Five thousand pixels of content give the page room to scroll to 640, and the zero margin keeps
// the offset exactly what scrollTo sets.
const char* kTallPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head>
<body style="margin:0"><div style="height:5000px">tall</div></body></html>)";

class ViewHelpersWebView : public test::FramePageWorld {
protected:
    // Runs one of the size queries with a callback that stores the pair it is given, then turns
    // the main loop until an answer arrives; if none comes before runUntil gives up, the result is
    // empty and the comparison in the test fails instead of the test hanging.
    std::optional<std::pair<int, int>> ask(void (*query)(WebKitWebView*, WebEngine, WebViewPairAnswer),
                                           HwOnePageViewController& page) {
        std::optional<std::pair<int, int>> answer;
        query(page.activeWebView(), page.engine(), [&](int a, int b) { answer = std::pair(a, b); });
        test::runUntil([&] { return answer.has_value(); });
        return answer;
    }
};

}  // namespace

// A leading integer is read and anything after it dropped ("12.7" gives 12), a minus sign is kept,
// and an empty or non-numeric answer gives 0.
TEST(ViewHelpersScriptAnswers, LeadingIntegerOrZero) {
    EXPECT_EQ(scriptAnswerInteger("980"), 980);
    EXPECT_EQ(scriptAnswerInteger("1500"), 1500);
    EXPECT_EQ(scriptAnswerInteger("12.7"), 12);
    EXPECT_EQ(scriptAnswerInteger(""), 0);
    EXPECT_EQ(scriptAnswerInteger("abc"), 0);
    EXPECT_EQ(scriptAnswerInteger("-3"), -3);
}

TEST_F(ViewHelpersWebView, LegacyPageAnswersItsSizeAndScrollOffset) {
    configure({{"OldVersionWebView", "1"}});
    server.reply("/tall", test::CannedReply::html(kTallPage));
    auto page = showRootPage("/tall");
    ASSERT_EQ(page->engine(), WebEngine::Legacy);
    // The page reports what its script says, whatever the widget's size.
    test::runJs(page->activeWebView(),
                "Object.defineProperty(window, 'innerWidth', {get: () => 980});"
                "Object.defineProperty(window, 'innerHeight', {get: () => 1500}); 1");
    // Both getters were overridden above, so the expected 980 by 1500 can only come from the
    // page's script, not from the widget.
    EXPECT_EQ(ask(windowSize, *page), std::pair(980, 1500));

    test::runJs(page->activeWebView(), "window.scrollTo(0, 640); 1");
    // The scroll is waited for in the page itself before asking, so the query cannot run before
    // the offset has reached 640.
    ASSERT_TRUE(test::runUntil([&] { return test::runJs(page->activeWebView(), "String(window.pageYOffset)") == "640"; }));
    EXPECT_EQ(ask(scrollOffset, *page), std::pair(0, 640));

    test::runJs(page->activeWebView(), "Object.defineProperty(window, 'innerWidth', {get: () => 'wide'}); 1");
    // A non-numeric innerWidth comes back as width 0, as "abc" does in the parsing test above.
    EXPECT_EQ(ask(windowSize, *page)->first, 0);
}

TEST_F(ViewHelpersWebView, ModernPageAnswersZeroWithoutAsking) {
    server.reply("/tall", test::CannedReply::html(kTallPage));
    auto page = showRootPage("/tall");
    ASSERT_EQ(page->engine(), WebEngine::Modern);
    test::runJs(page->activeWebView(), "window.scrollTo(0, 640); 1");
    // The page has scrolled to 640, yet both answers are (0, 0): on the modern engine the numbers
    // do not come from the page.
    EXPECT_EQ(ask(windowSize, *page), std::pair(0, 0));
    EXPECT_EQ(ask(scrollOffset, *page), std::pair(0, 0));
}
