// The app run on a bundle with faults logs, as warnings at start, the same
// lines `velmora-shell --check` prints, and still starts. Runs under Xvfb.
#include "config/bundle_check.h"
#include "shell/app_shell.h"

#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>

using namespace velmora;
using namespace velmora::test;

// The bundle written below makes `checkBundle` find exactly two problems; the run must still reach
// its first page load.
TEST(BundleCheckAtStart, AppLogsTheCheckLinesAsWarningsAndStarts) {
    if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
    TempFolder temp;
    LoopbackServer server;
    server.reply("/home", CannedReply::html("<!DOCTYPE html><html><body>home</body></html>"));
    temp.write("bundle/strings.xml",
               "<resources>\n<string name=\"appsid\">checkstart</string>\n<string name=\"PreloadState\">0</string>\n"
               "<string name=\"TitelBarColor\">#1E88E5</string>\n<string name=\"StatusbarBgColor\">brown</string>\n"
               "</resources>");
    temp.write("bundle/strings/en.json", "{}");
    temp.write("bundle/myxml.xml", "<r><i name=\"Home\" weburl=\"" + server.url("/home") + "\"/></r>");
    // The app's data and cache folders and all three service bases point into the temporary folder
    // and the loopback server.
    g_setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (temp.path() / "cache").c_str(), TRUE);
    g_setenv("VELMORA_APP_RECORD_BASE", (server.baseUrl() + "/").c_str(), TRUE);
    g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
    g_setenv("VELMORA_SCRIPT_BASE", server.baseUrl().c_str(), TRUE);

    // The problems are taken before the run, so the expected log lines are built from the check's
    // own wording.
    const std::vector<BundleProblem> problems = checkBundle(temp.path() / "bundle");
    ASSERT_EQ(problems.size(), 2u);

    LogCapture log;
    ShellOptions options;
    options.exitAfterFirstLoad = true;
    testing::internal::CaptureStdout();
    const int status = runShell(temp.path() / "bundle", options);
    // The "first page loaded" line and the zero status show that the app started despite the
    // faults.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first page loaded\n");
    EXPECT_EQ(status, 0);
    for (const BundleProblem& problem : problems) {
        // Each problem must appear exactly once, with the "bundle: " prefix, so a line logged
        // twice fails too.
        EXPECT_EQ(log.count("bundle: " + problem.text()), 1u) << problem.text();
    }
}
