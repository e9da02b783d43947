// Showing a 6000 × 4000 JPEG in the photo browser (fetched from the loopback
// server and decoded off the main loop at the window's size) next to a bare
// gdk_pixbuf_new_from_file_at_scale of the same file at the same bound, in
// the same run. Prints the time ratio (ours / bare) and the longest main-loop
// stall seen while the browser loaded.
#include "components/photo_browser.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 390, kHeight = 844;

struct OneImage : PhotoBrowserDataSource, PhotoBrowserDelegate {
    std::string address;
    size_t numberOfPhotos(PhotoBrowser&) override { return 1; }
    std::string photoAddress(PhotoBrowser&, size_t) override { return address; }
    std::string photoTitle(PhotoBrowser&, size_t) override { return "1/1"; }
    std::string photoDescription(PhotoBrowser&, size_t) override { return ""; }
    bool showsActionButton(PhotoBrowser&, size_t) override { return true; }
    void photoBrowserDidTapDone(PhotoBrowser& browser) override { browser.hide(); }
};

struct World {
    test::TempFolder folder;
    test::LoopbackServer server;
    std::filesystem::path jpeg;
    OneImage source;
    GtkWindow* window = nullptr;
    GtkOverlay* overlay = nullptr;
    std::shared_ptr<PhotoBrowser> browser;
    int boundWidth = kWidth, boundHeight = kHeight;

    World() {
        test::ensureGtk();
        jpeg = folder.path() / "big.jpg";
        GdkPixbuf* big = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 6000, 4000);
        guchar* pixels = gdk_pixbuf_get_pixels(big);
        const int stride = gdk_pixbuf_get_rowstride(big);
        for (int y = 0; y < 4000; ++y) {
            for (int x = 0; x < 6000; ++x) {
                guchar* p = pixels + y * stride + x * 3;
                p[0] = static_cast<guchar>(x / 24);
                p[1] = static_cast<guchar>(y / 16);
                p[2] = static_cast<guchar>((x ^ y) & 0xFF);
            }
        }
        gdk_pixbuf_save(big, jpeg.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
        g_object_unref(big);
        std::string bytes;
        g_autofree gchar* contents = nullptr;
        gsize length = 0;
        g_file_get_contents(jpeg.c_str(), &contents, &length, nullptr);
        server.reply("/big.jpg", test::CannedReply::with(std::string(contents, length), "image/jpeg"));
        source.address = server.url("/big.jpg");

        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, kWidth, kHeight);
        overlay = GTK_OVERLAY(gtk_overlay_new());
        gtk_overlay_set_child(overlay, gtk_label_new("page"));
        gtk_window_set_child(window, GTK_WIDGET(overlay));
        gtk_window_present(window);
        test::runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(overlay)) > 1; });
        const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(overlay)));
        boundWidth = gtk_widget_get_width(GTK_WIDGET(overlay)) * scale;
        boundHeight = gtk_widget_get_height(GTK_WIDGET(overlay)) * scale;
        browser = PhotoBrowser::make(source, source);
        browser->showFrom(overlay, 0);
        test::runUntil([&] { return browser->imageState() != PhotoBrowser::ImageState::Loading; }, 30s);
    }

    // Our path: the browser loads the image again; the longest gap between
    // ticks of a 5 ms timer shows how long the main loop stalled.
    double ours(double& stallMs) {
        struct Ticks {
            std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
            double longest = 0;
        } ticks;
        guint timer = g_timeout_add(5, [](gpointer data) -> gboolean {
            auto* t = static_cast<Ticks*>(data);
            auto now = std::chrono::steady_clock::now();
            t->longest = std::max(t->longest, std::chrono::duration<double, std::milli>(now - t->last).count());
            t->last = now;
            return G_SOURCE_CONTINUE;
        }, &ticks);
        const auto begin = std::chrono::steady_clock::now();
        browser->reloadData();
        test::runUntil([&] { return browser->imageState() != PhotoBrowser::ImageState::Loading; }, 30s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        g_source_remove(timer);
        stallMs = std::max(stallMs, ticks.longest);
        if (browser->imageState() != PhotoBrowser::ImageState::Shown) std::fprintf(stderr, "the image did not show\n");
        return seconds;
    }

    double bare() {
        const auto begin = std::chrono::steady_clock::now();
        GdkPixbuf* image = gdk_pixbuf_new_from_file_at_scale(jpeg.c_str(), boundWidth, boundHeight, TRUE, nullptr);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (image) g_object_unref(image);
        return seconds;
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

// Best of the runs: the shared machine only ever adds time.
double oursSeconds = 1e9, bareSeconds = 1e9, longestStallMs = 0;
int oursRuns = 0, bareRuns = 0;

}  // namespace

static void BM_PhotoBrowserShowsLargeJpeg(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        const double s = w.ours(longestStallMs);
        state.SetIterationTime(s);
        oursSeconds = std::min(oursSeconds, s);
        ++oursRuns;
    }
}

static void BM_BarePixbufAtScale(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        const double s = w.bare();
        state.SetIterationTime(s);
        bareSeconds = std::min(bareSeconds, s);
        ++bareRuns;
    }
}

BENCHMARK(BM_BarePixbufAtScale)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_PhotoBrowserShowsLargeJpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (oursRuns > 0 && bareRuns > 0) {
        const double ours = oursSeconds, bare = bareSeconds;
        std::printf("6000x4000 JPEG at %dx%d (best of the runs): photo browser %.1f ms, bare at-scale decode %.1f ms; longest main-loop "
                    "stall %.1f ms\n",
                    world().boundWidth, world().boundHeight, ours * 1e3, bare * 1e3, longestStallMs);
        std::printf("targets: ratio <= 1.2, no main-loop stall over 50 ms\n");
        std::printf("ratio: %.3f\n", ours / bare);
    }
    benchmark::Shutdown();
    return 0;
}
