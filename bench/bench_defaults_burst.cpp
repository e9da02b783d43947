// A burst of storing commands against a burst of commands that store nothing:
// a page posts 2,000 IsReloadPreviousPage messages (each a new value for the
// user defaults) and then one GetClientIDOfGetui, and the time to that
// command's answer is compared with the same burst of SetMenuBar (which
// changes the page's state and stores nothing). Saving the defaults runs off
// the main loop, so the storing burst should cost about what the other does.
//
// The two arms run in the same page, interleaved in rounds (their order
// alternating) after a warm-up round of each that is not counted.
//
// Prints `ratio: R`: the storing burst's time to the answer over the
// non-storing one's, the median over the rounds of each round's own ratio.
#include "app/app_delegate.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/user_defaults.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace velmora;

namespace {

constexpr int kBurst = 2000;
constexpr int kRounds = 9;

const char* kPage = R"(<!DOCTYPE html><html><body><script>
window.runs = 0;
window.got = function(v) { document.title = 'done' + window.runs; };
function burst(command, n) {
  window.runs++;
  document.title = 'run';
  for (var i = 0; i < n; i++) window.webkit.messageHandlers[command].postMessage(String(window.runs * n + i));
  window.webkit.messageHandlers.GetClientIDOfGetui.postMessage('got');
}
</script></body></html>)";

struct World {
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    GtkWindow* window = nullptr;
    std::shared_ptr<CustomNavigationController> nav;
    std::shared_ptr<HwOnePageViewController> page;
    int runs = 0;
    int lastStoringRun = 0;

    World() {
        test::ensureGtk();
        server.reply("/bench", test::CannedReply::html(kPage));
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 390, 844);
        GtkWidget* overlay = gtk_overlay_new();
        gtk_window_set_child(window, overlay);
        AppDelegate::shared().window = window;
        AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);
        UserDefaults::standard().setString("MYCLIENTID", "client-1");
        page = std::make_shared<HwOnePageViewController>();
        page->setCurrentUrlStr(server.url("/bench"));
        nav = std::make_shared<CustomNavigationController>(page);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), nav->view());
        gtk_window_present(window);
        nav->appear(false);
        if (!test::runUntil([&] { return !webkit_web_view_is_loading(page->activeWebView()); },
                            std::chrono::seconds(60))) {
            std::fprintf(stderr, "the page did not load\n");
            std::exit(1);
        }
    }

    // One burst of `command` and the following command; the seconds to its
    // answer.
    double burst(const char* command) {
        WebKitWebView* view = page->activeWebView();
        const std::string expected = "done" + std::to_string(++runs);
        if (std::string(command) == "IsReloadPreviousPage") lastStoringRun = runs;
        const std::string script = "burst('" + std::string(command) + "', " + std::to_string(kBurst) + ")";
        const auto begin = std::chrono::steady_clock::now();
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        const bool answered = test::runUntil([&] {
            const char* title = webkit_web_view_get_title(view);
            return title && expected == title;
        }, std::chrono::seconds(600));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!answered) {
            std::fprintf(stderr, "no answer after a burst of %s\n", command);
            std::exit(1);
        }
        return seconds;
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = kRounds;
    if (argc > 1) rounds = std::max(1, std::atoi(argv[1]));
    std::vector<double> ratios, storing, plain;
    {
        World world;
        world.burst("IsReloadPreviousPage");
        world.burst("SetMenuBar");
        for (int round = 0; round < rounds; ++round) {
            double store = 0, other = 0;
            if (round % 2 == 0) {
                store = world.burst("IsReloadPreviousPage");
                other = world.burst("SetMenuBar");
            } else {
                other = world.burst("SetMenuBar");
                store = world.burst("IsReloadPreviousPage");
            }
            storing.push_back(store);
            plain.push_back(other);
            ratios.push_back(store / other);
            std::printf("round %d: storing %.1f ms, not storing %.1f ms, ratio %.3f\n", round + 1, store * 1e3,
                        other * 1e3, store / other);
            std::fflush(stdout);
        }
        // The last value stored reaches the file.
        const std::string last = std::to_string(world.lastStoringRun * kBurst + kBurst - 1);
        if (!UserDefaults::standard().flush() ||
            UserDefaults(UserDefaults::standard().file()).stringForKey("IsReloadPreviousPage") != last) {
            std::fprintf(stderr, "the defaults file does not hold the last value stored (%s)\n", last.c_str());
            return 1;
        }
    }
    std::printf("median over %d rounds of %d calls: %.1f ms storing, %.1f ms not storing\n", rounds, kBurst,
                median(storing) * 1e3, median(plain) * 1e3);
    std::printf("ratio: %.3f\n", median(ratios));
    return 0;
}
