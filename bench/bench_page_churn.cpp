// Page churn: a long run of pushed pages opened and closed the way the app
// does it, to show that a page leaves nothing behind in the UI process.
//
// Pages are pushed onto the navigation container by the app's own two paths,
// taking turns: a link with page parameters followed in the root page (the
// navigation policy pushes a parameter page), and a push message's address
// (the page on screen pushes a new page for it, animated). Each pushed page
// loads from the loopback server and calls three bridge commands that answer
// it; once all answers are in, the page goes back through the bridge (GoBack),
// which pops it, animated. Every step waits for its condition (load finished,
// answers received, pop ended, page controller and web view destroyed), never
// for a fixed time.
//
// 200 pages, then 200 more. The process's resident memory (VmRSS) is read
// after the first 20 pages, after 200 and after 400, each time once the main
// loop is idle and freed heap has been handed back; `growth: X%` is the change
// from 200 to 400 (a leak per page shows as steady growth there, while the
// first pages pay for caches, fonts and the web process pool). The run also
// counts page controllers and web views still alive after each page went: both
// must be back to zero.
//
// Then the bare arm, in the same process: 400 plain web views over the window
// loading the same page, each with one script-message handler per command
// answering by a script, taken off the window and dropped once answered. Its
// growth from 200 to 400 (`bare growth`) is what WebKitGTK itself keeps per
// page.
#include "app/app_delegate.h"
#include "app/notification_center.h"
#include "frame/navigation_controller.h"
#include "pages/pushed_pages.h"
#include "platform/user_defaults.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/widget_render.h"

#include "checked_run.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr int kFirst = 20;
constexpr int kHalf = 200;
constexpr int kTotal = 400;

// The root page: a link with page parameters per page.
const char* kRootPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>root</title></head><body>
<script>
function openPage(n) {
  var a = document.createElement('a');
  a.href = '/page?n=' + n + '&QEXSetHeadBar=1&QEXSetTitle=Page%20' + n;
  a.textContent = 'page ' + n;
  document.body.appendChild(a);
  a.click();
  a.remove();
}
</script>root</body></html>)";

// A pushed page: three commands that answer, then the answers on show in the
// title for the run to see.
const char* kPushedPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"><title>page</title></head><body>
<p>A pushed page with a little text and an image <img src="/pixel.png" iszqimg="true" title="pixel"></p>
<script>
window.answers = [];
window.got = function(v) {
  window.answers.push(String(v));
  if (window.answers.length == 3) document.title = 'answered ' + window.answers.join('|');
};
window.gotNumber = function(v) { window.got('wx' + v); };
window.webkit.messageHandlers.GetClientIDOfGetui.postMessage('got');
window.webkit.messageHandlers.GetDeviceInformation.postMessage('got');
window.webkit.messageHandlers.isWXAppInstalled.postMessage('gotNumber');
window.webkit.messageHandlers.SetBgColor.postMessage('#f0f0f0');
</script></body></html>)";

// One-pixel PNG.
const unsigned char kPixel[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                                0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Web views made for pushed pages, and those of them finalized.
struct ViewCount {
    int made = 0;
    int finalized = 0;
    int alive() const { return made - finalized; }
};

struct Churn {
    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> root;
    ViewCount views;
    // Pushed pages still alive once they should have gone. (A weak reference
    // to a page made by make_shared holds the page's memory: only these are
    // kept.)
    std::vector<std::weak_ptr<HwOnePageViewController>> survivors;
    int pushed = 0;
    int failures = 0;

    bool start() {
        if (!world.openWorld()) return false;
        UserDefaults::standard().setString("MYCLIENTID", "client-42");
        world.server.reply("/root", test::CannedReply::html(kRootPage));
        world.server.reply("/page", test::CannedReply::html(kPushedPage));
        world.server.reply("/pixel.png",
                           test::CannedReply::with(std::string(reinterpret_cast<const char*>(kPixel), sizeof kPixel),
                                                   "image/png"));
        root = world.showPage(world.server.url("/root"));
        return world.waitLoaded(*root, world.server.url("/root"));
    }

    int pagesAlive() const {
        int n = 0;
        for (const auto& p : survivors) n += p.expired() ? 0 : 1;
        return n;
    }

    bool expect(bool ok, const char* what, int n) {
        if (!ok) {
            ++failures;
            std::fprintf(stderr, "page %d: %s did not happen\n", n, what);
        }
        return ok;
    }

    // Opens page n, waits for its answers, closes it and waits until it is gone.
    void churnOne(int n) {
        auto& nav = world.nav;
        if (n % 2) {
            test::runJs(root->activeWebView(), "openPage(" + std::to_string(n) + ")");
        } else {
            NotificationCenter::defaultCenter().post(notifications::kTuisongWebUrl,
                                                     {{"url", world.server.url("/page?n=" + std::to_string(n))}});
        }
        if (!expect(test::runUntil([&] { return nav->viewControllers().size() == 2; }, 30s), "push", n)) {
            const char* uri = webkit_web_view_get_uri(root->activeWebView());
            std::fprintf(stderr, "root at %s, stack %zu\n", uri ? uri : "-", nav->viewControllers().size());
            return;
        }
        std::weak_ptr<HwOnePageViewController> weak =
            std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers().back());
        ++pushed;
        WebKitWebView* view = nullptr;
        {
            auto page = weak.lock();
            view = page ? page->activeWebView() : nullptr;
        }
        if (!expect(view != nullptr, "web view", n)) return;
        ++views.made;
        g_object_weak_ref(
            G_OBJECT(view), [](gpointer data, GObject*) { ++static_cast<ViewCount*>(data)->finalized; }, &views);

        const bool answered = test::runUntil(
            [&] {
                const char* title = webkit_web_view_get_title(view);
                const std::string text = title ? title : "";
                return text.rfind("answered ", 0) == 0 && text.find("client-42") != std::string::npos &&
                       text.find("wx") != std::string::npos && !webkit_web_view_is_loading(view) &&
                       !nav->isTransitioning();
            },
            30s);
        expect(answered, "answers", n);
        test::runJs(view, "window.webkit.messageHandlers.GoBack.postMessage('')");
        expect(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }, 30s),
               "pop", n);
        if (!expect(test::runUntil([&] { return weak.expired() && views.alive() == 0; }, 30s), "page destroyed", n))
            survivors.push_back(weak);
        // The harness's own records (requests served, vendor calls) would
        // grow with every page.
        world.server.clearRequests();
        world.sdks.log.clear();
    }

    // The bare arm: a plain web view over the page with one script-message
    // handler per command of the page, answering as directly as WebKitGTK
    // allows, then taken off the window and dropped.
    struct BareCall {
        WebKitWebView* view;
        const char* name;
    };
    static void bareAnswer(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        auto* call = static_cast<BareCall*>(data);
        const std::string name = call->name;
        if (name == "SetBgColor") return;
        char* fn = jsc_value_to_string(value);
        const std::string answer = name == "GetClientIDOfGetui" ? "client-42" : name == "isWXAppInstalled" ? "0" : "device";
        const std::string script = std::string(fn) + "('" + answer + "')";
        g_free(fn);
        webkit_web_view_evaluate_javascript(call->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    void bareOne(int n) {
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
        g_object_ref_sink(view);
        for (const char* name : {"GetClientIDOfGetui", "GetDeviceInformation", "isWXAppInstalled", "SetBgColor"}) {
            webkit_user_content_manager_register_script_message_handler(content, name, nullptr);
            g_signal_connect_data(content, (std::string("script-message-received::") + name).c_str(),
                                  G_CALLBACK(bareAnswer), new BareCall{view, name},
                                  [](gpointer data, GClosure*) { delete static_cast<BareCall*>(data); },
                                  GConnectFlags(0));
        }
        g_object_unref(content);
        ++views.made;
        g_object_weak_ref(
            G_OBJECT(view), [](gpointer data, GObject*) { ++static_cast<ViewCount*>(data)->finalized; }, &views);
        gtk_overlay_add_overlay(AppDelegate::shared().windowOverlay, GTK_WIDGET(view));
        webkit_web_view_load_uri(view, world.server.url("/page?bare=" + std::to_string(n)).c_str());
        const bool answered = test::runUntil(
            [&] {
                const char* title = webkit_web_view_get_title(view);
                const std::string text = title ? title : "";
                return text.rfind("answered ", 0) == 0 && text.find("wx") != std::string::npos &&
                       !webkit_web_view_is_loading(view);
            },
            30s);
        expect(answered, "bare answers", n);
        gtk_overlay_remove_overlay(AppDelegate::shared().windowOverlay, GTK_WIDGET(view));
        g_object_unref(view);
        expect(test::runUntil([&] { return views.alive() == 0; }, 30s), "bare view destroyed", n);
        world.server.clearRequests();
    }

    // Lets the loop run dry and hands freed heap back, then reads VmRSS.
    long settledResident() {
        test::runUntil([] { return !g_main_context_pending(nullptr); }, 5s);
        malloc_trim(0);
        return residentKilobytes();
    }
};

void BM_PageChurn(benchmark::State& state) {
    Churn churn;
    if (!churn.start()) {
        state.SkipWithError("no display, or the root page did not load");
        return;
    }
    struct Arm {
        long at20 = 0, at200 = 0, at400 = 0;
        double growth() const {
            return at200 > 0 ? 100.0 * static_cast<double>(at400 - at200) / static_cast<double>(at200) : 0;
        }
    };
    // Runs 400 pages of one arm, reading VmRSS after 20, 200 and 400.
    auto run = [&](const char* arm, const std::function<void(int)>& one) {
        Arm figures;
        for (int n = 1; n <= kTotal; ++n) {
            one(n);
            if (n == kFirst || n == kHalf || n == kTotal) {
                const long rss = churn.settledResident();
                std::printf("%s: after %d pages: VmRSS %ld kB, page controllers alive %d, web views alive %d\n", arm, n,
                            rss, churn.pagesAlive(), churn.views.alive());
                std::fflush(stdout);
                (n == kFirst ? figures.at20 : n == kHalf ? figures.at200 : figures.at400) = rss;
            }
        }
        return figures;
    };
    Arm ours, bare;
    for (auto _ : state) {
        ours = run("pushed pages", [&](int n) { churn.churnOne(n); });
        bare = run("bare web views", [&](int n) { churn.bareOne(n); });
    }
    state.counters["rss_kb_20"] = static_cast<double>(ours.at20);
    state.counters["rss_kb_200"] = static_cast<double>(ours.at200);
    state.counters["rss_kb_400"] = static_cast<double>(ours.at400);
    state.counters["growth_pct"] = ours.growth();
    state.counters["bare_growth_pct"] = bare.growth();
    state.counters["pages_alive"] = churn.pagesAlive();
    state.counters["failures"] = churn.failures;
    std::printf("pages pushed: %d, page controllers alive: %d, web views alive: %d, failed steps: %d\n",
                churn.pushed, churn.pagesAlive(), churn.views.alive(), churn.failures);
    std::printf("bare growth: %.2f%% (%ld kB)\n", bare.growth(), bare.at400 - bare.at200);
    std::printf("growth: %.2f%% (%ld kB)\n", ours.growth(), ours.at400 - ours.at200);
    // The same growth as a ratio (resident memory after 400 pages over after
    // 200), beside the bare views'.
    std::printf("ratio_growth_bare: %.3f\n", bare.at200 > 0 ? static_cast<double>(bare.at400) / bare.at200 : 0.0);
    std::printf("ratio_growth: %.3f\n", ours.at200 > 0 ? static_cast<double>(ours.at400) / ours.at200 : 0.0);
    if (churn.failures > 0) state.SkipWithError("failed steps");
    std::fflush(stdout);
    churn.root.reset();
    churn.world.closeWorld();
}

}  // namespace

BENCHMARK(BM_PageChurn)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const bool ok = velmora::bench::runBenchmarksChecked();
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
