// System share of a 12-megapixel JPEG served by the loopback server: from
// the iOSSystemShare command to the share sheet on screen, next to a bare
// plain libsoup GET of the same picture plus the same GDK decode off the main
// loop, interleaved round by round in the same run (medians compared). Each
// arm must have decoded the whole picture, or the bench stops with an error.
// Also the longest main-loop stall seen during the shares (a 5 ms ticker).
#include "app/app_delegate.h"
#include "frame/navigation_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/http_client.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

std::string makeJpeg(int width, int height) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            p[0] = static_cast<guchar>(x * 7 + y);
            p[1] = static_cast<guchar>(y * 3 ^ x);
            p[2] = static_cast<guchar>((x * y) >> 5);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", "90", nullptr);
    std::string bytes(buffer, size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return bytes;
}

GtkWidget* findButton(GtkWidget* root, const char* label) {
    if (GTK_IS_BUTTON(root) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(root)), label) == 0) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = findButton(c, label)) return found;
    }
    return nullptr;
}

struct World {
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    test::LogCapture log;
    GtkWindow* window = nullptr;
    std::shared_ptr<CustomNavigationController> nav;
    std::shared_ptr<HwOnePageViewController> page;
    gint64 lastTick = 0;
    gint64 longestStall = 0;  // microseconds
    bool measuring = false;

    World() {
        test::ensureGtk();
        sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">100</string></r>");
        server.reply("/bench", test::CannedReply::html("<html><body>bench</body></html>"));
        server.reply("/photo.jpg", test::CannedReply::with(makeJpeg(kWidth, kHeight), "image/jpeg"));
        window = GTK_WINDOW(gtk_window_new());
        GtkWidget* overlay = gtk_overlay_new();
        gtk_window_set_child(window, overlay);
        AppDelegate::shared().window = window;
        AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);
        page = std::make_shared<HwOnePageViewController>();
        page->setCurrentUrlStr(server.url("/bench"));
        nav = std::make_shared<CustomNavigationController>(page);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), nav->view());
        gtk_window_present(window);
        nav->appear(false);
        test::runUntil([&] { return page->activeWebView() && !webkit_web_view_is_loading(page->activeWebView()); });
        ticker = g_timeout_add(5, [](gpointer data) -> gboolean {
            auto* w = static_cast<World*>(data);
            gint64 now = g_get_monotonic_time();
            if (w->measuring && w->lastTick) w->longestStall = std::max(w->longestStall, now - w->lastTick);
            w->lastTick = now;
            return G_SOURCE_CONTINUE;
        }, this);
    }

    GtkWidget* overlayWidget() const { return GTK_WIDGET(AppDelegate::shared().windowOverlay); }

    // One share: the command, until the sheet shows; then the sheet is
    // closed and the file write is waited for, outside the timing.
    double share() {
        // The picture an earlier share saved goes first: what is found after
        // this one is its own.
        std::error_code ec;
        std::filesystem::remove_all(sandbox.documents(), ec);
        const size_t written = log.count("下载完成");
        std::string body = "T," + server.url("/photo.jpg") + ",http://a.example/p";
        lastTick = 0;
        measuring = true;
        auto begin = Clock::now();
        page->handleBridgeCall("iOSSystemShare", ScriptMessageBody(body));
        test::runUntil([&] { return findButton(overlayWidget(), "Save image") != nullptr; }, std::chrono::seconds(60));
        double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        measuring = false;
        if (GtkWidget* cancel = findButton(overlayWidget(), "Cancel")) g_signal_emit_by_name(cancel, "clicked");
        test::runUntil([&] { return log.count("下载完成") > written; }, std::chrono::seconds(60));
        return seconds;
    }

    // The picture the last share saved (its size checks the share decoded it whole).
    std::pair<int, int> savedPictureSize() const {
        int width = 0, height = 0;
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox.documents(), ec)) {
            if (entry.is_regular_file(ec) && gdk_pixbuf_get_file_info(entry.path().c_str(), &width, &height)) break;
        }
        return {width, height};
    }

    // The bare arm: a plain libsoup GET of the same picture (no reply limit of
    // the app's) and the same decode off the main loop, until the texture is
    // on the main loop.
    double bare(int& width, int& height) {
        struct Job {
            GBytes* body = nullptr;
            GdkTexture* texture = nullptr;
            bool done = false;
        } job;
        SoupMessage* message = soup_message_new("GET", server.url("/photo.jpg").c_str());
        auto begin = Clock::now();
        soup_session_send_and_read_async(
            session, message, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* job = static_cast<Job*>(data);
                job->body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                if (!job->body) {
                    job->done = true;
                    return;
                }
                GTask* task = g_task_new(nullptr, nullptr,
                                         [](GObject*, GAsyncResult* r, gpointer) {
                                             static_cast<Job*>(g_task_get_task_data(G_TASK(r)))->done = true;
                                         },
                                         nullptr);
                g_task_set_task_data(task, job, nullptr);
                g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
                    auto* j = static_cast<Job*>(data);
                    j->texture = gdk_texture_new_from_bytes(j->body, nullptr);
                    g_task_return_boolean(t, TRUE);
                });
                g_object_unref(task);
            },
            &job);
        test::runUntil([&] { return job.done; }, std::chrono::seconds(60));
        double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        width = job.texture ? gdk_texture_get_width(job.texture) : 0;
        height = job.texture ? gdk_texture_get_height(job.texture) : 0;
        if (job.texture) g_object_unref(job.texture);
        if (job.body) g_bytes_unref(job.body);
        g_object_unref(message);
        return seconds;
    }

    ~World() {
        if (ticker) g_source_remove(ticker);
        nav.reset();
        page.reset();
        if (window) gtk_window_destroy(window);
        AppDelegate::resetShared();
        g_object_unref(session);
        test::drainPending();
    }

    SoupSession* session = soup_session_new();
    guint ticker = 0;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = 9;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    auto world = std::make_unique<World>();
    // A warm-up round of each arm, then rounds in which the arms alternate
    // going first; each arm must have decoded the whole picture every time.
    std::vector<double> shareTimes, bareTimes;
    bool failed = false;
    for (int round = -1; round < rounds && !failed; ++round) {
        for (int arm = 0; arm < 2 && !failed; ++arm) {
            const bool shareArm = (arm == 0) == (round % 2 == 0);
            int width = 0, height = 0;
            double seconds = 0;
            if (shareArm) {
                seconds = world->share();
                std::tie(width, height) = world->savedPictureSize();
            } else {
                seconds = world->bare(width, height);
            }
            if (width != kWidth || height != kHeight) {
                std::fprintf(stderr, "error: the %s arm decoded %dx%d, not the %dx%d picture\n",
                             shareArm ? "share" : "bare", width, height, kWidth, kHeight);
                failed = true;
            } else if (round >= 0) {
                (shareArm ? shareTimes : bareTimes).push_back(seconds);
            }
        }
    }
    const gint64 stall = world->longestStall;
    world.reset();
    if (failed) return 1;
    const double share = median(shareTimes) * 1e3, bare = median(bareTimes) * 1e3;
    std::printf("%d rounds (arms alternating, after a warm-up), medians: system share to sheet %.1f ms, "
                "bare libsoup GET and decode off the main loop %.1f ms (target ratio <= 1.2)\n",
                rounds, share, bare);
    std::printf("longest main-loop stall during the shares: %.1f ms (target < 50)\n", stall / 1e3);
    std::printf("ratio: %.3f\n", share / bare);
    benchmark::Shutdown();
    return 0;
}
