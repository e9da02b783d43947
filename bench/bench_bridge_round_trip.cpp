// Bridge round trip: a page sends N sequential commands, each waiting for its
// reply, through the page controller; next to it, the same loop over a bare
// WebKitGTK script-message handler that evaluates the reply directly. Both run
// in the same process and run, and the ratio is printed.
#include "app/app_delegate.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/page_web_view.h"
#include "platform/user_defaults.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

using namespace velmora;

namespace {

constexpr int kRoundTrips = 200;

const char* kPage = R"(<!DOCTYPE html><html><body><script>
window.n = 0; window.total = 0;
window.got = function(v) { window.n++; if (window.n < window.total) send(); else document.title = 'done' + window.runs; };
window.runs = 0;
function send() { window.webkit.messageHandlers[window.command].postMessage('got'); }
function start(command, total) { window.command = command; window.total = total; window.n = 0; window.runs++; document.title = 'run'; send(); }
</script></body></html>)";

struct World {
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    GtkWindow* window = nullptr;
    std::shared_ptr<CustomNavigationController> nav;
    std::shared_ptr<HwOnePageViewController> page;
    WebKitWebView* bare = nullptr;
    std::map<WebKitWebView*, int> runs;  // batches started in each page

    World() {
        test::ensureGtk();
        server.reply("/bench", test::CannedReply::html(kPage));
        UserDefaults::standard().setString("MYCLIENTID", "client-1");
        window = GTK_WINDOW(gtk_window_new());
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        GtkWidget* overlay = gtk_overlay_new();
        gtk_widget_set_vexpand(overlay, TRUE);
        gtk_box_append(GTK_BOX(box), overlay);
        gtk_window_set_child(window, box);
        AppDelegate::shared().window = window;
        AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);

        page = std::make_shared<HwOnePageViewController>();
        page->setCurrentUrlStr(server.url("/bench"));
        nav = std::make_shared<CustomNavigationController>(page);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), nav->view());

        // The bare round trip: one handler that evaluates the reply at once.
        bare = makePageWebView(WebEngine::Modern, AppDelegate::shared().wkPool());
        g_object_ref_sink(bare);
        WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(bare);
        webkit_user_content_manager_register_script_message_handler(content, "bare", nullptr);
        g_signal_connect(content, "script-message-received::bare",
                         G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer view) {
                             char* fn = jsc_value_to_string(value);
                             std::string script = std::string(fn) + "('client-1')";
                             g_free(fn);
                             webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), -1, nullptr,
                                                                 nullptr, nullptr, nullptr, nullptr);
                         }),
                         bare);
        gtk_widget_set_size_request(GTK_WIDGET(bare), 100, 100);
        gtk_box_append(GTK_BOX(box), GTK_WIDGET(bare));
        webkit_web_view_load_uri(bare, server.url("/bench").c_str());
        gtk_window_present(window);
        nav->appear(false);
        test::runUntil([&] {
            return !webkit_web_view_is_loading(page->activeWebView()) && !webkit_web_view_is_loading(bare);
        });
    }

    // Runs one batch of round trips and returns the seconds it took.
    double batch(WebKitWebView* view, const char* command) {
        std::string expected = "done" + std::to_string(++runs[view]);
        std::string script = "start('" + std::string(command) + "', " + std::to_string(kRoundTrips) + ")";
        auto begin = std::chrono::steady_clock::now();
        webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        test::runUntil([&] {
            const char* title = webkit_web_view_get_title(view);
            return title && expected == title;
        }, std::chrono::seconds(60));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

double bridgeSeconds = 0, bareSeconds = 0;
int bridgeBatches = 0, bareBatches = 0;

}  // namespace

static void BM_PageControllerRoundTrip(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        double s = w.batch(w.page->activeWebView(), "GetClientIDOfGetui");
        state.SetIterationTime(s);
        bridgeSeconds += s;
        ++bridgeBatches;
    }
    state.counters["us_per_round_trip"] =
        benchmark::Counter(static_cast<double>(kRoundTrips) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

static void BM_BareWebKitRoundTrip(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        double s = w.batch(w.bare, "bare");
        state.SetIterationTime(s);
        bareSeconds += s;
        ++bareBatches;
    }
    state.counters["us_per_round_trip"] =
        benchmark::Counter(static_cast<double>(kRoundTrips) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_BareWebKitRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PageControllerRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (bridgeBatches > 0 && bareBatches > 0) {
        double bridge = bridgeSeconds / bridgeBatches / kRoundTrips * 1e6;
        double bare = bareSeconds / bareBatches / kRoundTrips * 1e6;
        std::printf("bridge round trip: %.1f us, bare WebKit round trip: %.1f us, ratio %.3f (target <= 1.10)\n",
                    bridge, bare, bridge / bare);
    }
    benchmark::Shutdown();
    return 0;
}
