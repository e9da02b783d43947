// System share of a 12-megapixel JPEG served by the loopback server: from
// the iOSSystemShare command to the share sheet on screen, next to a bare
// libsoup GET plus a GDK decode of the same image in the same run. Also the
// longest main-loop stall seen during the shares (a 5 ms ticker).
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

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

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
        server.reply("/photo.jpg", test::CannedReply::with(makeJpeg(4000, 3000), "image/jpeg"));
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
        g_timeout_add(5, [](gpointer data) -> gboolean {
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

    double bare() {
        GdkTexture* texture = nullptr;
        bool done = false;
        auto begin = Clock::now();
        http::get(server.url("/photo.jpg"), [&](const http::Response& response) {
            GBytes* bytes = g_bytes_new(response.body.data(), response.body.size());
            texture = gdk_texture_new_from_bytes(bytes, nullptr);
            g_bytes_unref(bytes);
            done = true;
        });
        test::runUntil([&] { return done; }, std::chrono::seconds(60));
        double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (texture) g_object_unref(texture);
        return seconds;
    }
};

World& world() {
    static World* w = new World();
    return *w;
}

double shareSeconds = 0, bareSeconds = 0;
int shares = 0, bares = 0;

}  // namespace

static void BM_BareGetAndDecode(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        double s = w.bare();
        state.SetIterationTime(s);
        bareSeconds += s;
        ++bares;
    }
}

static void BM_SystemShareToSheet(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        double s = w.share();
        state.SetIterationTime(s);
        shareSeconds += s;
        ++shares;
    }
}

BENCHMARK(BM_BareGetAndDecode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_SystemShareToSheet)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (shares > 0 && bares > 0) {
        double share = shareSeconds / shares * 1e3;
        double bare = bareSeconds / bares * 1e3;
        std::printf("system share to sheet: %.1f ms, bare GET and decode: %.1f ms (target ratio <= 1.2)\n", share, bare);
        std::printf("longest main-loop stall during the shares: %.1f ms (target < 50)\n", world().longestStall / 1e3);
        std::printf("ratio: %.3f\n", share / bare);
    }
    benchmark::Shutdown();
    return 0;
}
