// Bridge round trip: a page sends N sequential commands, each waiting for its
// reply, through the page controller; next to it, the same loop over a bare
// WebKitGTK web view with one script-message handler of the same name that
// evaluates the same reply directly. Both views load the same page and send
// the same message. The two arms run in the same process, interleaved in
// rounds (their order alternating) after a warm-up round that is not counted,
// once with a short reply and once with a 100 KB reply.
//
// Both web views are on screen at the same size, one above the other in a
// 390x844 window: a web view left without height (as the page's was once,
// under a bare view with a fixed size request) is one WebKit handles
// differently, and cost that arm about two points of the 100 KB figure.
//
// Every process of a run (the benchmark, the web and network processes it
// starts) is kept on one processor: on a shared, loaded machine the arms then
// meet the same competition, and which core a web process happens to land on
// no longer decides the figure.
//
// The rounds are spread over several runs, each a process of its own with
// its own web processes. Two bare views compared this way came out between
// 0.95 and 1.04 from one process to the next, and about 1.0 over many: where
// each process's memory and threads happen to land favours one arm or the
// other for the whole of that process. Fourteen processes, one after
// another, average that out (seven still left about two points between one
// run of the benchmark and the next); the rounds are the same in all.
//
// Prints `ratio: R` (short reply) and `ratio_100k: R` (100 KB reply): the
// page controller's round trip time over the bare view's, the median over
// all rounds of every process of each round's own ratio. The two arms of a
// round run back to back and meet nearly the same load; comparing within
// rounds keeps the machine's drift out of the figure, and the median keeps
// out the rounds a burst of other work happened to hit. (Each process's own
// figure and the ratio of the two arms' median trip times are printed
// beside it.)
#include "app/app_delegate.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/user_defaults.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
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
        gtk_window_set_default_size(window, 390, 844);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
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
        gtk_widget_set_valign(GTK_WIDGET(bare), GTK_ALIGN_START);
        gtk_box_append(GTK_BOX(box), GTK_WIDGET(bare));
        webkit_web_view_load_uri(bare, server.url("/bench").c_str());
        gtk_window_present(window);
        nav->appear(false);
        test::runUntil([&] {
            return !webkit_web_view_is_loading(page->activeWebView()) && !webkit_web_view_is_loading(bare);
        }, std::chrono::seconds(60));
        // The page's web view shares its half with the navigation bar; the
        // bare view takes exactly the page's size.
        GtkWidget* own = GTK_WIDGET(page->activeWebView());
        test::runUntil([&] { return gtk_widget_get_height(own) > 0; }, std::chrono::seconds(10));
        const int width = gtk_widget_get_width(own), height = gtk_widget_get_height(own);
        gtk_widget_set_size_request(GTK_WIDGET(bare), width, height);
        if (!test::runUntil([&] {
                return gtk_widget_get_width(GTK_WIDGET(bare)) == width && gtk_widget_get_height(GTK_WIDGET(bare)) == height;
            }, std::chrono::seconds(10)) || height == 0) {
            std::fprintf(stderr, "web views not on screen at one size: page %dx%d, bare %dx%d\n", width, height,
                         gtk_widget_get_width(GTK_WIDGET(bare)), gtk_widget_get_height(GTK_WIDGET(bare)));
            std::exit(1);
        }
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

// The world lives until the end of main, which ends it (its folders, buses
// and windows go with it).
std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    if (!worldSlot()) worldSlot() = std::make_unique<World>();
    return *worldSlot();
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

namespace {

constexpr int kProcesses = 14;
constexpr int kShortRounds = 630;  // over all processes
constexpr int kLargeRounds = 490;
constexpr const char* kChildOption = "--round-trip-child";

// One process's share of the rounds: runs them and prints, besides the
// benchmark's own table, each round's ratio on a line the parent reads.
int runChild(int argc, char** argv) {
    // Before any web process starts, so that they inherit it.
    cpu_set_t one;
    CPU_ZERO(&one);
    const int cpu = sched_getcpu();
    CPU_SET(cpu >= 0 ? cpu : 0, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) std::perror("sched_setaffinity");
    benchmark::RegisterBenchmark("BM_RoundTripShortReply", BM_RoundTripShortReply)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kShortRounds / kProcesses);
    benchmark::RegisterBenchmark("BM_RoundTrip100kReply", BM_RoundTrip100kReply)
        ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kLargeRounds / kProcesses);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, v] : variants) {
        std::printf("rounds %s", name.c_str());
        for (size_t i = 0; i < v.roundRatios.size(); ++i) {
            std::printf(" %.6f:%.3f:%.3f", v.roundRatios[i], v.ours[i] * 1e6, v.bare[i] * 1e6);
        }
        std::printf("\n");
    }
    benchmark::Shutdown();
    worldSlot().reset();
    return 0;
}

struct Pooled {
    std::vector<double> ratios, ours, bare;
    std::vector<double> processRatios;
};

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == kChildOption) {
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            return runChild(argc, argv);
        }
    }
    std::map<std::string, Pooled> pooled;
    for (int run = 0; run < kProcesses; ++run) {
        std::vector<char*> childArgs{argv[0], const_cast<char*>(kChildOption)};
        for (int i = 1; i < argc; ++i) childArgs.push_back(argv[i]);
        childArgs.push_back(nullptr);
        char* out = nullptr;
        GError* error = nullptr;
        int status = 0;
        if (!g_spawn_sync(nullptr, childArgs.data(), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr, nullptr, &out,
                          nullptr, &status, &error) ||
            !g_spawn_check_wait_status(status, &error)) {
            std::fprintf(stderr, "run %d failed: %s\n", run + 1, error ? error->message : "?");
            g_clear_error(&error);
            g_free(out);
            return 1;
        }
        std::string text = out ? out : "";
        g_free(out);
        std::istringstream lines(text);
        std::printf("run %d:", run + 1);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("rounds ", 0) != 0) continue;
            std::istringstream fields(line.substr(7));
            std::string name;
            fields >> name;
            Pooled& p = pooled[name];
            std::vector<double> own;
            for (std::string field; fields >> field;) {
                double ratio = 0, ours = 0, bare = 0;
                if (std::sscanf(field.c_str(), "%lf:%lf:%lf", &ratio, &ours, &bare) != 3) continue;
                own.push_back(ratio);
                p.ratios.push_back(ratio);
                p.ours.push_back(ours);
                p.bare.push_back(bare);
            }
            p.processRatios.push_back(median(own));
            std::printf(" %s %.3f", name.c_str(), median(own));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    for (const auto& [name, p] : pooled) {
        std::printf("%s reply, %zu rounds in %d processes: median round trip %.1f us page controller, %.1f us bare "
                    "WebKit (ratio of the medians %.3f); median of the processes' own ratios %.3f\n",
                    name.c_str(), p.ratios.size(), kProcesses, median(p.ours), median(p.bare),
                    median(p.ours) / median(p.bare), median(p.processRatios));
    }
    if (pooled.count("short")) std::printf("ratio: %.3f\n", median(pooled["short"].ratios));
    if (pooled.count("100k")) std::printf("ratio_100k: %.3f\n", median(pooled["100k"].ratios));
    return 0;
}
