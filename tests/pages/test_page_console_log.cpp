// With debug logging on (G_MESSAGES_DEBUG), a page's console messages and
// script errors reach the app's log with their source and line, on both
// engines; without it, the page's console is left as it is.
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/page_world.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

const char* kNoisyPage =
    "<html><body>noisy\n"
    "<script>\n"
    "console.warn('careful', {n: 1});\n"
    "setTimeout(function () { missingFunction(); }, 0);\n"
    "</script></body></html>";

// The boolean picks the engine: true writes OldVersionWebView "1" into the bundle's strings.xml,
// giving the legacy engine, and false writes an empty resource file.
class PageConsoleLog : public ::testing::TestWithParam<bool>, public test::PageWorld {
protected:
    void SetUp() override {
        // Without a display the test is skipped before the bundle or the server is touched.
        if (!openWorld()) GTEST_SKIP() << "no display";
        sandbox.writeBundleFile("strings.xml",
                                GetParam() ? "<r><string name=\"OldVersionWebView\">1</string></r>" : "<r/>");
        server.reply("/noisy.html", test::CannedReply::html(kNoisyPage));
    }
    void TearDown() override {
        closeWorld();
        // Unsetting the variable keeps debug logging from reaching later tests in the same
        // process.
        g_unsetenv("G_MESSAGES_DEBUG");
    }
};

}  // namespace

TEST_P(PageConsoleLog, ConsoleMessagesAndScriptErrorsGoToTheLogWithSourceAndLine) {
    g_setenv("G_MESSAGES_DEBUG", "velmora", TRUE);
    test::LogCapture capture;
    auto page = showPage(server.url("/noisy.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/noisy.html")));
    const std::string where = server.url("/noisy.html");
    // The timer's error comes after the warning in the page, so once it is logged the later checks
    // need no wait of their own.
    ASSERT_TRUE(test::runUntil([&] { return capture.contains("page console error: ReferenceError"); }))
        << "the script error";
    EXPECT_TRUE(capture.contains("missingFunction (" + where + ":4)"));
    EXPECT_TRUE(capture.contains("page console warn: careful {\"n\":1} (" + where + ":3)")) << "the console line";
    // Logging leaves console.warn a function, so the page's own calls to it keep working.
    EXPECT_EQ(test::runJs(page->activeWebView(), "typeof console.warn"), "function");
}

TEST_P(PageConsoleLog, AScriptOrImageThatFailsToLoadIsLoggedWithItsAddress) {
    g_setenv("G_MESSAGES_DEBUG", "velmora", TRUE);
    test::LogCapture capture;
    server.reply("/broken.html", test::CannedReply::html("<html><body>broken\n"
                                                         "<script src='/missing.js'></script>\n"
                                                         "<img src='/missing.png'>\n"
                                                         "<link rel=stylesheet href='/missing.css'>\n"
                                                         "</body></html>"));
    auto page = showPage(server.url("/broken.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/broken.html")));
    for (const std::string& failed : {"script " + server.url("/missing.js"), "img " + server.url("/missing.png"),
                                      "link " + server.url("/missing.css")}) {
        // Each failed load is expected as "cannot load" followed by the element's tag name and its
        // full address.
        EXPECT_TRUE(test::runUntil([&] { return capture.contains("page console error: cannot load " + failed); }))
            << failed;
    }
    // A failed load must not also log a message whose text is "undefined".
    EXPECT_FALSE(capture.contains("page console error: undefined"));
}

TEST_P(PageConsoleLog, WithoutDebugLoggingThePagesConsoleIsItsOwn) {
    g_unsetenv("G_MESSAGES_DEBUG");
    auto page = showPage(server.url("/noisy.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/noisy.html")));
    // With logging off, console.warn stays the engine's built-in function, whose source text
    // contains "native code"; the script's boolean comes back as the text "true".
    EXPECT_EQ(test::runJs(page->activeWebView(), "String(console.warn).indexOf('native code') >= 0"), "true");
}

// Every test runs twice, named Modern for false and Legacy for true.
INSTANTIATE_TEST_SUITE_P(Engines, PageConsoleLog, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });
