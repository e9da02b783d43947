// Showing a 6000 × 4000 JPEG in the photo browser (fetched from the loopback
// server and decoded off the main loop at the window's size) next to a bare
// arm that GETs the same picture with plain libsoup and decodes it off the
// main loop at the same bound (gdk_pixbuf_new_from_stream_at_scale_async), in
// the same run: the arms interleaved round by round (which goes first
// alternating), medians compared. Prints the time ratio (ours / bare) and the
// longest main-loop stall seen while the browser loaded.
#include "components/photo_browser.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/widget_render.h"

#include <benchmark/benchmark.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Serves a 6000×4000 JPEG, generated in memory, from the loopback server and opens the photo
// browser on it in a window-sized overlay. Each round times two arms in alternating order: the
// browser reloading until its image leaves the Loading state, and a bare libsoup GET plus at-scale
// decode of the same address. The window's overlay size times its scale factor gives one bound
// that both arms fit the picture into. After each arm, main checks the result against that bound
// at the picture's proportions. The longest main-loop gap seen across all of the browser's reloads
// is carried through a shared reference.
constexpr int kWidth = 390, kHeight = 844;

// Acts as both data source and delegate for a single photo; its address is filled in once the
// server holds the JPEG.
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
    test::LoopbackServer server;
    SoupSession* session = soup_session_new();
    OneImage source;
    GtkWindow* window = nullptr;
    GtkOverlay* overlay = nullptr;
    std::shared_ptr<PhotoBrowser> browser;
    // These defaults are replaced in the constructor by the laid-out overlay size in device
    // pixels.
    int boundWidth = kWidth, boundHeight = kHeight;

    World() {
        test::ensureGtk();
        GdkPixbuf* big = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 6000, 4000);
        guchar* pixels = gdk_pixbuf_get_pixels(big);
        const int stride = gdk_pixbuf_get_rowstride(big);
        for (int y = 0; y < 4000; ++y) {
            for (int x = 0; x < 6000; ++x) {
                guchar* p = pixels + y * stride + x * 3;
                // x / 24 runs 0 to 249 over 6000 columns and y / 16 runs 0 to 249 over 4000 rows,
                // so neither wraps a byte; the XOR channel varies from pixel to pixel.
                p[0] = static_cast<guchar>(x / 24);
                p[1] = static_cast<guchar>(y / 16);
                p[2] = static_cast<guchar>((x ^ y) & 0xFF);
            }
        }
        g_autofree gchar* contents = nullptr;
        gsize length = 0;
        // The encoded bytes are copied into the canned reply's string, so g_autofree may release
        // the buffer when the constructor ends.
        gdk_pixbuf_save_to_buffer(big, &contents, &length, "jpeg", nullptr, "quality", "90", nullptr);
        g_object_unref(big);
        server.reply("/big.jpg", test::CannedReply::with(std::string(contents, length), "image/jpeg"));
        source.address = server.url("/big.jpg");

        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, kWidth, kHeight);
        overlay = GTK_OVERLAY(gtk_overlay_new());
        gtk_overlay_set_child(overlay, gtk_label_new("page"));
        gtk_window_set_child(window, GTK_WIDGET(overlay));
        gtk_window_present(window);
        // Waits for the overlay's first layout so that its width and height are real before the
        // bound is taken.
        test::runUntil([&] { return gtk_widget_get_width(GTK_WIDGET(overlay)) > 1; });
        // For example, a 390×844 overlay at scale 2 gives an 780×1688 bound.
        const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(overlay)));
        boundWidth = gtk_widget_get_width(GTK_WIDGET(overlay)) * scale;
        boundHeight = gtk_widget_get_height(GTK_WIDGET(overlay)) * scale;
        browser = PhotoBrowser::make(source, source);
        browser->showFrom(overlay, 0);
        // This first load happens before any timing, so it doubles as a warm-up for the browser
        // path.
        test::runUntil([&] { return browser->imageState() != PhotoBrowser::ImageState::Loading; }, 30s);
    }

    // Our path: the browser loads the image again; the longest gap between
    // ticks of a 5 ms timer shows how long the main loop stalled.
    double ours(double& stallMs) {
        // Ticks lives on this stack frame; the timer is removed before return, so the callback
        // never sees it after the frame ends.
        struct Ticks {
            std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
            double longest = 0;
        } ticks;
        guint timer = g_timeout_add(5, [](gpointer data) -> gboolean {
            auto* t = static_cast<Ticks*>(data);
            auto now = std::chrono::steady_clock::now();
            // The first gap is measured from when Ticks was built, just before the timer was
            // added.
            t->longest = std::max(t->longest, std::chrono::duration<double, std::milli>(now - t->last).count());
            t->last = now;
            return G_SOURCE_CONTINUE;
        }, &ticks);
        const auto begin = std::chrono::steady_clock::now();
        browser->reloadData();
        test::runUntil([&] { return browser->imageState() != PhotoBrowser::ImageState::Loading; }, 30s);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        g_source_remove(timer);
        // Keeps the maximum over every round, not just this one.
        stallMs = std::max(stallMs, ticks.longest);
        // Only a message here; main decides failure from the shown image's state and size.
        if (browser->imageState() != PhotoBrowser::ImageState::Shown) std::fprintf(stderr, "the image did not show\n");
        return seconds;
    }

    // The bare arm: a plain libsoup GET of the same picture, decoded off the
    // main loop at the same bound, until the picture is on the main loop.
    double bare(int& width, int& height) {
        struct Job {
            GdkPixbuf* image = nullptr;
            bool done = false;
            int boundWidth = 0, boundHeight = 0;
        } job{nullptr, false, boundWidth, boundHeight};
        SoupMessage* message = soup_message_new("GET", source.address.c_str());
        const auto begin = std::chrono::steady_clock::now();
        soup_session_send_and_read_async(
            session, message, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* from, GAsyncResult* result, gpointer data) {
                auto* job = static_cast<Job*>(data);
                GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(from), result, nullptr);
                // A failed fetch ends the job with no image, which reads back as 0×0 and fails
                // main's size check.
                if (!body) {
                    job->done = true;
                    return;
                }
                GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
                g_bytes_unref(body);
                // TRUE keeps the aspect ratio, so the image fits inside the bound rather than
                // filling it.
                gdk_pixbuf_new_from_stream_at_scale_async(
                    stream, job->boundWidth, job->boundHeight, TRUE, nullptr,
                    [](GObject*, GAsyncResult* decoded, gpointer data) {
                        auto* job = static_cast<Job*>(data);
                        job->image = gdk_pixbuf_new_from_stream_finish(decoded, nullptr);
                        job->done = true;
                    },
                    job);
                g_object_unref(stream);
            },
            &job);
        test::runUntil([&] { return job.done; }, 30s);
        // The clock stops once the decoded pixbuf is back on the main loop; freeing it is outside
        // the timing.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        width = job.image ? gdk_pixbuf_get_width(job.image) : 0;
        height = job.image ? gdk_pixbuf_get_height(job.image) : 0;
        if (job.image) g_object_unref(job.image);
        g_object_unref(message);
        return seconds;
    }

    // Drops the browser before destroying the window that holds its overlay, then drains pending
    // work so queued callbacks run before exit.
    ~World() {
        browser.reset();
        if (window) gtk_window_destroy(window);
        g_object_unref(session);
        test::drainPending();
    }
};

// Expects a non-empty vector; main gets here only when every round ran both arms, and there is at
// least one round.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = 15;
    for (int i = 1; i < argc; ++i) {
        // Accepts --rounds=N; a non-numeric or zero value becomes 1 through std::max.
        if (std::string(argv[i]).rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    auto world = std::make_unique<World>();
    // Both arms must show the picture at the same size; it fits the bound
    // with the picture's proportions.
    const double fit = std::min(world->boundWidth / 6000.0, world->boundHeight / 4000.0);
    std::vector<double> oursTimes, bareTimes;
    double longestStallMs = 0;
    bool failed = false;
    for (int round = 0; round < rounds && !failed; ++round) {
        for (int arm = 0; arm < 2 && !failed; ++arm) {
            // Even rounds run ours first, odd rounds run the bare arm first.
            const bool oursArm = (arm == 0) == (round % 2 == 0);
            if (oursArm) {
                oursTimes.push_back(world->ours(longestStallMs));
                GdkPixbuf* shown = world->browser->currentImage();
                const int width = shown ? gdk_pixbuf_get_width(shown) : 0;
                const int height = shown ? gdk_pixbuf_get_height(shown) : 0;
                // With a 390×844 bound, fit is min(0.065, 0.211) = 0.065, so each arm must give
                // 390×260 within one pixel.
                if (world->browser->imageState() != PhotoBrowser::ImageState::Shown ||
                    std::abs(width - 6000 * fit) > 1 || std::abs(height - 4000 * fit) > 1) {
                    std::fprintf(stderr, "error: the photo browser showed %dx%d, not the picture at %dx%d\n", width,
                                 height, world->boundWidth, world->boundHeight);
                    failed = true;
                }
            } else {
                int width = 0, height = 0;
                bareTimes.push_back(world->bare(width, height));
                if (std::abs(width - 6000 * fit) > 1 || std::abs(height - 4000 * fit) > 1) {
                    std::fprintf(stderr, "error: the bare arm decoded %dx%d, not the picture at %dx%d\n", width,
                                 height, world->boundWidth, world->boundHeight);
                    failed = true;
                }
            }
        }
    }
    // The bound is read before the world is reset, because the summary line still prints it.
    const int boundWidth = world->boundWidth, boundHeight = world->boundHeight;
    world.reset();
    if (failed) return 1;
    // The printed ratio divides the two medians; it is not a median of per-round ratios.
    const double ours = median(oursTimes), bare = median(bareTimes);
    std::printf("6000x4000 JPEG at %dx%d, %d interleaved rounds, medians: photo browser %.1f ms, bare libsoup GET and "
                "at-scale decode %.1f ms; longest main-loop stall %.1f ms\n",
                boundWidth, boundHeight, rounds, ours * 1e3, bare * 1e3, longestStallMs);
    // The targets are only printed; the exit status does not depend on them.
    std::printf("targets: ratio <= 1.2, no main-loop stall over 50 ms\n");
    std::printf("ratio: %.3f\n", ours / bare);
    benchmark::Shutdown();
    return 0;
}
