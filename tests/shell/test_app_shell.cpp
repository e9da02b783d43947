// The application shell run as the app runs: a screenshot run ends with the
// first page painted in the PNG, a start-up timing run ends at the first
// page's load-finished with its line on standard output, and a signal ends
// the app with what it keeps saved.
#include "shell/app_shell.h"

#include "platform/app_folders.h"
#include "platform/user_defaults.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <csignal>
#include <cstdlib>
#include <string>

using namespace velmora;
using namespace velmora::test;

namespace {

// A page that is one colour from edge to edge, loaded a little late so that a
// screenshot taken on a fixed delay or before the paint would miss it.
constexpr const char* kGreenPage =
    "<!DOCTYPE html><html><body style=\"margin:0;height:100vh;background:#00c000\"></body></html>";

class AppShell : public ::testing::Test {
protected:
    TempFolder temp;
    LoopbackServer server;

    void SetUp() override {
        if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
        server.reply("/home", CannedReply::html(kGreenPage).delayedBy(std::chrono::milliseconds(300)));
        temp.write("bundle/strings.xml",
                   "<resources><string name=\"appsid\">shelltest</string><string name=\"IsCloseLoad\">0</string>"
                   "<string name=\"PreloadState\">0</string><string name=\"TitleBarIsShow\">1</string></resources>");
        temp.write("bundle/myxml.xml", "<r><i name=\"Home\" weburl=\"" + server.url("/home") + "\"/></r>");
        // The app's folders and the Velmora hosts stay inside the test.
        g_setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), TRUE);
        g_setenv("XDG_CACHE_HOME", (temp.path() / "cache").c_str(), TRUE);
        g_setenv("VELMORA_APP_RECORD_BASE", (server.baseUrl() + "/").c_str(), TRUE);
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        g_setenv("VELMORA_SCRIPT_BASE", server.baseUrl().c_str(), TRUE);
    }
};

}  // namespace

TEST_F(AppShell, ScreenshotShowsTheFirstPagePainted) {
    ShellOptions options;
    options.screenshotFile = (temp.path() / "shot.png").string();
    ASSERT_EQ(runShell(temp.path() / "bundle", options), 0);
    EXPECT_EQ(server.requestsTo("/home").size(), 1u);

    GError* error = nullptr;
    RenderedImage shot(gdk_texture_new_from_filename(options.screenshotFile.c_str(), &error));
    ASSERT_TRUE(shot) << (error ? error->message : "no image");
    EXPECT_EQ(shot.width(), 390);
    EXPECT_EQ(shot.height(), 844);
    // Below the navigation bar, the page's own colour.
    for (int y : {200, 420, 800}) {
        EXPECT_LE(pixelDistance(shot.at(195, y), 0, 192, 0), 8) << "at y " << y;
    }
}

TEST_F(AppShell, ExitAfterFirstLoadEndsAtTheFirstPageLoadAndSaysSo) {
    ShellOptions options;
    options.exitAfterFirstLoad = true;
    testing::internal::CaptureStdout();
    const int status = runShell(temp.path() / "bundle", options);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "first page loaded\n");
    EXPECT_EQ(server.requestsTo("/home").size(), 1u);
}

TEST_F(AppShell, ExitAfterFirstLoadCountsAFailedLoadAsTheFirstLoad) {
    // A page that cannot be reached still ends its load: the run ends too,
    // instead of waiting for ever.
    temp.write("bundle/myxml.xml",
               "<r><i name=\"Home\" weburl=\"" + LoopbackServer::closedPortBaseUrl() + "/home\"/></r>");
    ShellOptions options;
    options.exitAfterFirstLoad = true;
    testing::internal::CaptureStdout();
    const int status = runShell(temp.path() / "bundle", options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first page loaded\n");
    EXPECT_EQ(status, 0);
}

// SIGTERM and SIGINT end the app as closing its window does: what a page
// stored just before is in the defaults file when the app has exited.
TEST_F(AppShell, ASignalEndsTheAppWithWhatItStoredSaved) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        const std::string value = "stored before signal " + std::to_string(signal);
        server.reply("/home", CannedReply::html("<!DOCTYPE html><html><body><script>"
                                                "window.webkit.messageHandlers.IsReloadPreviousPage.postMessage('" +
                                                value + "');</script></body></html>"));
        // Once the page's value is stored (in memory: its save may still be
        // under way), the signal.
        struct Watch {
            std::string value;
            int signal;
            bool sent = false;
        } watch{value, signal};
        const guint poll = g_idle_add(
            [](gpointer data) -> gboolean {
                auto* w = static_cast<Watch*>(data);
                if (!w->sent && UserDefaults::standard().stringForKey("IsReloadPreviousPage") == w->value) {
                    w->sent = true;
                    ::raise(w->signal);
                }
                return G_SOURCE_CONTINUE;
            },
            &watch);
        LogCapture log;
        const int status = runShell(temp.path() / "bundle", ShellOptions{});
        g_source_remove(poll);
        ASSERT_TRUE(watch.sent) << "the page's value was never stored";
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(log.contains("quitting on a signal"));
        std::string bytes;
        ASSERT_TRUE(readWholeFile(UserDefaults::standard().file(), bytes));
        const auto saved = nlohmann::json::parse(bytes, nullptr, false);
        ASSERT_TRUE(saved.is_object()) << bytes;
        EXPECT_EQ(saved.value("IsReloadPreviousPage", ""), value);
    }
}
