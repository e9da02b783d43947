// A page whose web process dies (killed, as an out-of-memory kill would)
// logs why and shows its reload cover; a tap on the cover brings the page
// back. Real web views on the loopback server, both engines.
#include "support/frame_page_world.h"
#include "support/log_capture.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/types.h>
#include <unistd.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The web content processes this test program started (directly or through
// a sandbox helper), read from /proc.
std::vector<pid_t> webProcesses() {
    std::map<pid_t, pid_t> parents;
    std::map<pid_t, std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid …; the name may hold spaces and parentheses.
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
        const pid_t pid = std::stoi(name);
        names[pid] = line.substr(open + 1, close - open - 1);
        parents[pid] = std::atoi(line.c_str() + close + 4);
    }
    std::vector<pid_t> out;
    for (const auto& [pid, comm] : names) {
        if (!comm.starts_with("WebKitWebProces")) continue;
        for (pid_t p = parents[pid]; p > 1; p = parents.count(p) ? parents[p] : 0) {
            if (p == getpid()) {
                out.push_back(pid);
                break;
            }
        }
    }
    return out;
}

class WebProcessGone : public test::FramePageWorld, public ::testing::WithParamInterface<WebEngine> {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        // Web processes of earlier tests of this program may still be
        // ending (their views gone, their processes not yet): they are not
        // this test's to kill. Killing one while the engine tore its views
        // down made the engine crash this program (a null reference in one
        // of its timers, about one run in twenty-five under load).
        earlier = webProcesses();
        if (GetParam() == WebEngine::Legacy) configure({{"OldVersionWebView", "1"}});
        std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/tap_reload.png",
                                   sandbox.bundle() / "tap_reload.png");
        server.reply("/a", test::CannedReply::html("<html><head><title>page a</title></head><body>a</body></html>"));
    }

    // Taps the cover, once it is laid out: a press and a release inside it.
    static void tapCover(HwOnePageViewController& page) {
        test::waitFrames(page.view(), 2);
        GtkGesture* tap = test::clickGestureOf(page.reloadControl());
        ASSERT_NE(tap, nullptr);
        g_signal_emit_by_name(tap, "pressed", 1, 100.0, 100.0);
        g_signal_emit_by_name(tap, "released", 1, 100.0, 100.0);
    }

    // The web processes started since this test began: its own page's.
    std::vector<pid_t> ownWebProcesses() const {
        std::vector<pid_t> own;
        for (pid_t pid : webProcesses()) {
            if (std::find(earlier.begin(), earlier.end(), pid) == earlier.end()) own.push_back(pid);
        }
        return own;
    }

    std::vector<pid_t> earlier;

    bool pageShown(HwOnePageViewController& page) {
        return test::runUntil([&] {
            return !page.reloadCoverShown() && test::runJs(page.activeWebView(), "document.body.textContent") == "a";
        });
    }
};

}  // namespace

TEST_P(WebProcessGone, AKilledWebProcessShowsTheReloadCoverAndATapBringsThePageBack) {
    test::LogCapture log;
    auto page = showRootPage("/a");
    ASSERT_EQ(page->engine(), GetParam());
    EXPECT_FALSE(page->reloadCoverShown());

    const std::vector<pid_t> processes = ownWebProcesses();
    ASSERT_FALSE(processes.empty()) << "the page's web process";
    for (pid_t pid : processes) kill(pid, SIGKILL);
    ASSERT_TRUE(test::runUntil([&] { return page->reloadCoverShown(); }));
    EXPECT_TRUE(log.contains("web process of " + server.url("/a") + " is gone (it crashed)"));
    ASSERT_TRUE(screenshot(test::picturePath("velmora-web-process-gone.png")));
    EXPECT_EQ(server.requestsTo("/a").size(), 1u) << "nothing reloads before the tap";

    tapCover(*page);
    ASSERT_TRUE(test::runUntil([&] { return server.requestsTo("/a").size() == 2; })) << "reloaded from the server";
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    EXPECT_TRUE(pageShown(*page)) << "the page is back, the cover gone";
    // Its scripts run again.
    EXPECT_EQ(test::runJs(page->activeWebView(), "document.title"), "page a");
}

TEST_P(WebProcessGone, AWebProcessEndedByTheEngineShowsTheCoverToo) {
    test::LogCapture log;
    auto page = showRootPage("/a");
    webkit_web_view_terminate_web_process(page->activeWebView());
    ASSERT_TRUE(test::runUntil([&] { return page->reloadCoverShown(); }));
    EXPECT_TRUE(log.contains("is gone (it was ended)"));
    tapCover(*page);
    ASSERT_TRUE(waitLoaded(*page, server.url("/a")));
    EXPECT_TRUE(pageShown(*page));
}

INSTANTIATE_TEST_SUITE_P(WebProcessGone, WebProcessGone, ::testing::Values(WebEngine::Modern, WebEngine::Legacy),
                         [](const ::testing::TestParamInfo<WebEngine>& info) {
                             return std::string(info.param == WebEngine::Modern ? "Modern" : "Legacy");
                         });
