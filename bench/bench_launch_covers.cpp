// The launch covers must not slow the first page: the time from the start-up
// to the first page's load (a loopback page, 390×844) with a stored
// 1242×2208 advertisement and the preload screen, next to the same start
// with both covers off, in alternating rounds of the same run. Prints
// `ratio: R` (covers on / covers off, medians).
#include "app/app_delegate.h"
#include "frame/launch_covers.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/app_folders.h"
#include "platform/http_client.h"
#include "services/launch_image_refresh.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::string readBytes(const fs::path& file) {
    std::string bytes;
    readWholeFile(file, bytes);
    return bytes;
}

// The first page of the started app, once its load has finished.
bool firstPageLoaded() {
    auto nav = std::dynamic_pointer_cast<CustomNavigationController>(AppDelegate::shared().currentVC);
    if (!nav || nav->viewControllers().empty()) return false;
    auto page = std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers().front());
    WebKitWebView* view = page ? page->activeWebView() : nullptr;
    return view && webkit_web_view_get_uri(view) && !webkit_web_view_is_loading(view) &&
           webkit_web_view_get_estimated_load_progress(view) >= 1.0;
}

struct World {
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    std::string advertisement;

    World() {
        const fs::path demo = fs::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle";
        fs::copy(demo, sandbox.bundle(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        server.reply("/page.html",
                     test::CannedReply::html("<html><body><h1>First page</h1><p>Loaded.</p></body></html>"));
        sandbox.writeBundleFile("myxml.xml", "<menus><menu name=\"Home\" weburl=\"" + server.url("/page.html") +
                                                 "\"/></menus>");
        // The launch picture, stretched to the advertisement's 1242×2208.
        advertisement = readBytes(demo / "Default-2208@3x.png");
    }

    void configure(bool covers) {
        std::string xml = "<r><string name=\"appsid\">7</string>";
        xml += covers ? "<string name=\"PreloadImg\">1</string><string name=\"PreloadTime\">30</string>"
                      : "<string name=\"PreloadState\">0</string>";
        sandbox.writeBundleFile("strings.xml", xml + "</r>");
        writeFileAtomically(launchImageFile("7"), covers ? advertisement : std::string());
    }

    // Seconds from the start-up to the first page loaded.
    double start(bool covers) {
        configure(covers);
        const auto begin = std::chrono::steady_clock::now();
        AppDelegate::shared().didFinishLaunching(nullptr);
        while (!firstPageLoaded()) g_main_context_iteration(nullptr, TRUE);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (covers != AppDelegate::shared().isHideHud && covers) std::printf("(covers were gone already)\n");
        stop();
        return seconds;
    }

    void stop() {
        LaunchCovers::resetShared();
        AppDelegate& app = AppDelegate::shared();
        if (app.window) gtk_window_destroy(app.window);
        AppDelegate::resetShared();
        http::resetSession();
        test::drainPending();
    }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_StartToFirstPage(benchmark::State& state) {
    static World world;
    const bool covers = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(world.start(covers));
}
BENCHMARK(BM_StartToFirstPage)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (!test::ensureGtk()) {
        std::printf("no display\n");
        return 1;
    }
    // 41 alternating rounds: the medians' spread on a shared machine is then
    // well under the 5 % the covers may cost.
    int rounds = 41;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    World world;
    world.start(false);  // warm-up, discarded
    world.start(true);
    std::vector<double> on, off;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            off.push_back(world.start(false));
            on.push_back(world.start(true));
        } else {
            on.push_back(world.start(true));
            off.push_back(world.start(false));
        }
    }
    std::printf("start to first page: covers on %.1f ms, covers off %.1f ms (medians of %zu)\n", median(on) * 1000,
                median(off) * 1000, on.size());
    std::printf("ratio: %.3f (goal <= 1.05)\n", median(on) / median(off));
    return 0;
}
