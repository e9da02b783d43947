// Bridge round trip: a page sends N sequential commands, each waiting for its
// reply, through the page controller; next to it, the same loop over a bare
// WebKitGTK web view with one script-message handler of the same name that
// evaluates the same reply directly. Both views load the same page and send
// the same message. The two arms run in the same process, interleaved in
// rounds (their order alternating) after a warm-up round that is not counted,
// once with a short reply and once with a 100 KB reply.
//
// Every process of the run (this one, the web and network processes it
// starts) is kept on one processor: on a shared, loaded machine the arms then
// meet the same competition, and which core a web process happens to land on
// no longer decides the figure.
//
// Prints `ratio: R` (short reply) and `ratio_100k: R` (100 KB reply): the
// page controller's round trip time over the bare view's, the median over
// the rounds of each round's own ratio. The two arms of a round run back to
// back and meet nearly the same load; comparing within rounds keeps the
// machine's drift out of the figure, and the median keeps out the rounds a
// burst of other work happened to hit. (The ratio of the two arms' median
// trip times is printed beside it.)
#include "app/app_delegate.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/user_defaults.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace velmora;

namespace {

constexpr const char* kCommand = "GetClientIDOfGetui";

const char* kPage = R"(<!DOCTYPE html><html><body><script>
window.n = 0; window.total = 0;
window.got = function(v) { window.n++; if (window.n < window.total) send(); else document.title = 'done' + window.runs; };
window.runs = 0;
function send() { window.webkit.messageHandlers[window.command].postMessage('got'); }
function start(command, total) { window.command = command; window.total = total; window.n = 0; window.runs++; document.title = 'run'; send(); }
</script></body></html>)";

// A large answer as a device service gives it: JSON text with nothing that
// needs an escape, so both arms evaluate the very same script.
std::string largeValue() {
    std::string json = "[";
    for (int i = 0; json.size() < 100 * 1024; ++i) {
        json += "{\"name\":\"contact " + std::to_string(i) + "\",\"phone\":\"+86 139 0000 " + std::to_string(1000 + i) +
                "\",\"email\":\"c" + std::to_string(i) + "@example.com\"},";
    }
    json.back() = ']';
    return json;
}

// What the bare handler answers with; the page controller reads the same text
// from the user default behind GetClientIDOfGetui.
std::string bareValue;

void bareHandler(WebKitUserContentManager*, JSCValue* value, gpointer view) {
    char* fn = jsc_value_to_string(value);
    std::string script;
    script.reserve(bareValue.size() + 16);
    script.append(fn).append("('").append(bareValue).append("')");
    g_free(fn);
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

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

        // The bare arm: a plain web view, one handler, nothing of ours.
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        bare = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        g_object_unref(content);
        g_object_ref_sink(bare);
        webkit_user_content_manager_register_script_message_handler(content, kCommand, nullptr);
        g_signal_connect(content, (std::string("script-message-received::") + kCommand).c_str(),
                         G_CALLBACK(bareHandler), bare);
        gtk_widget_set_size_request(GTK_WIDGET(bare), 100, 100);
        gtk_box_append(GTK_BOX(box), GTK_WIDGET(bare));
        webkit_web_view_load_uri(bare, server.url("/bench").c_str());
        gtk_window_present(window);
        nav->appear(false);
        test::runUntil([&] {
            return !webkit_web_view_is_loading(page->activeWebView()) && !webkit_web_view_is_loading(bare);
        }, std::chrono::seconds(60));
    }

    void setValue(const std::string& value) {
        bareValue = value;
        UserDefaults::standard().setString("MYCLIENTID", value);
    }

    // Runs one batch of round trips and returns the seconds it took.
    double batch(WebKitWebView* view, int trips) {
        std::string expected = "done" + std::to_string(++runs[view]);
        std::string script = "start('" + std::string(kCommand) + "', " + std::to_string(trips) + ")";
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

struct Variant {
    std::vector<double> ours, bare;  // seconds per round trip, one entry per counted round
    std::vector<double> roundRatios;  // ours / bare within each round
    double ourSeconds = 0, bareSeconds = 0;
    long trips = 0;
};
std::map<std::string, Variant> variants;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

double ratioOf(const Variant& v) { return median(v.roundRatios); }
double ratioOfMedians(const Variant& v) { return median(v.ours) / median(v.bare); }

void runRounds(benchmark::State& state, const std::string& name, const std::string& value, int trips) {
    World& w = world();
    w.setValue(value);
    Variant& variant = variants[name];
    WebKitWebView* ours = w.page->activeWebView();
    // Warm-up round, not counted.
    w.batch(w.bare, trips);
    w.batch(ours, trips);
    bool bareFirst = true;
    for (auto _ : state) {
        double bare = 0, own = 0;
        if (bareFirst) {
            bare = w.batch(w.bare, trips);
            own = w.batch(ours, trips);
        } else {
            own = w.batch(ours, trips);
            bare = w.batch(w.bare, trips);
        }
        bareFirst = !bareFirst;
        state.SetIterationTime(own);
        variant.ours.push_back(own / trips);
        variant.bare.push_back(bare / trips);
        variant.roundRatios.push_back(own / bare);
        variant.ourSeconds += own;
        variant.bareSeconds += bare;
        variant.trips += trips;
    }
    state.counters["us_per_trip"] = variant.ourSeconds / static_cast<double>(variant.trips) * 1e6;
    state.counters["bare_us_per_trip"] = variant.bareSeconds / static_cast<double>(variant.trips) * 1e6;
    state.counters["ratio"] = ratioOf(variant);
}

}  // namespace

static void BM_RoundTripShortReply(benchmark::State& state) { runRounds(state, "short", "client-1", 20); }
static void BM_RoundTrip100kReply(benchmark::State& state) { runRounds(state, "100k", largeValue(), 10); }

BENCHMARK(BM_RoundTripShortReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);
BENCHMARK(BM_RoundTrip100kReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(450);

int main(int argc, char** argv) {
    // Before any web process starts, so that they inherit it.
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    CPU_SET(cpu >= 0 ? cpu : 0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, v] : variants) {
        if (v.trips == 0) continue;
        std::printf("%s reply, %zu rounds: median round trip %.1f us page controller, %.1f us bare WebKit "
                    "(means %.1f us, %.1f us; ratio of the medians %.3f)\n",
                    name.c_str(), v.ours.size(), median(v.ours) * 1e6, median(v.bare) * 1e6,
                    v.ourSeconds / static_cast<double>(v.trips) * 1e6, v.bareSeconds / static_cast<double>(v.trips) * 1e6,
                    ratioOfMedians(v));
    }
    if (variants.count("short")) std::printf("ratio: %.3f\n", ratioOf(variants["short"]));
    if (variants.count("100k")) std::printf("ratio_100k: %.3f\n", ratioOf(variants["100k"]));
    benchmark::Shutdown();
    return 0;
}
