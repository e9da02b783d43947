#include "shell/app_shell.h"

#include "app/app_delegate.h"
#include "components/progress_hud.h"
#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "platform/user_defaults.h"
#include "services/hw_cache_service.h"

#include <webkit/webkit.h>

#include <functional>

namespace velmora {

namespace {

struct ShellState {
    std::string screenshotFile;
    gint64 startedAt = 0;
    guint pollSource = 0;
    bool shot = false;
};

// Whether every web view under `widget` has finished loading a page.
void collectWebViews(GtkWidget* widget, std::vector<WebKitWebView*>& out) {
    if (WEBKIT_IS_WEB_VIEW(widget)) out.push_back(WEBKIT_WEB_VIEW(widget));
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child; child = gtk_widget_get_next_sibling(child)) {
        collectWebViews(child, out);
    }
}

bool pagesLoaded(GtkWidget* root) {
    std::vector<WebKitWebView*> views;
    collectWebViews(root, views);
    bool anyMapped = false;
    for (WebKitWebView* v : views) {
        if (!gtk_widget_get_mapped(GTK_WIDGET(v))) continue;
        anyMapped = true;
        if (webkit_web_view_is_loading(v) || !webkit_web_view_get_uri(v)) return false;
    }
    return anyMapped;
}

// The app's own folder name: the configured app id, so two apps on one
// machine never share defaults or caches.
std::string appFolderName(const std::filesystem::path& bundle) {
    std::string bytes;
    if (readWholeFile(bundle / "strings.xml", bytes)) {
        auto table = StringsXML::parseStringsTable(bytes, (bundle / "strings.xml").string());
        auto it = table.find("appsid");
        if (it != table.end() && !it->second.empty() && it->second.find('/') == std::string::npos &&
            it->second != "." && it->second != "..") {
            return "velmora-" + it->second;
        }
    }
    return "velmora";
}

}  // namespace

bool saveWidgetPng(GtkWidget* widget, const std::string& file) {
    GtkNative* native = gtk_widget_get_native(widget);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (!renderer || width <= 0 || height <= 0) return false;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return false;
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gsk_render_node_unref(node);
    bool ok = texture && gdk_texture_save_to_png(texture, file.c_str());
    if (texture) g_object_unref(texture);
    return ok;
}

int runShell(const std::filesystem::path& bundle, const std::string& screenshotFile) {
    AppFolders folders = AppFolders::forApp(appFolderName(bundle), bundle);
    folders.create();
    setAppFolders(folders);
    UserDefaults::resetStandard(folders.defaultsFile);
    LocalizedStrings::resetShared();
    CacheService::setShared(
        HwCacheService::forApp([](const std::string& text) { ProgressHud::showSuccess(text); }));

    GtkApplication* app = gtk_application_new("org.velmora.Shell", G_APPLICATION_NON_UNIQUE);
    ShellState state{screenshotFile, 0, 0, false};
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* application, gpointer data) {
                         auto* s = static_cast<ShellState*>(data);
                         AppDelegate& delegate = AppDelegate::shared();
                         delegate.didFinishLaunching(application);
                         // Minimised or hidden is the background; shown and not
                         // minimised is active.
                         auto lifeCycle = +[](GObject*, GParamSpec*, gpointer) {
                             GtkWindow* window = AppDelegate::shared().window;
                             if (!window) return;
                             GdkToplevelState st = GdkToplevelState(0);
                             if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window))) {
                                 st = gdk_toplevel_get_state(GDK_TOPLEVEL(surface));
                             }
                             bool background = !gtk_widget_get_visible(GTK_WIDGET(window)) ||
                                               (st & GDK_TOPLEVEL_STATE_MINIMIZED);
                             AppDelegate& d = AppDelegate::shared();
                             if (background && !d.isInBackground()) d.applicationDidEnterBackground();
                             else if (!background && d.isInBackground()) d.applicationDidBecomeActive();
                         };
                         g_signal_connect(delegate.window, "notify::visible", G_CALLBACK(lifeCycle), nullptr);
                         if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(delegate.window))) {
                             g_signal_connect(surface, "notify::state", G_CALLBACK(lifeCycle), nullptr);
                         }
                         if (s->screenshotFile.empty()) return;
                         s->startedAt = g_get_monotonic_time();
                         s->pollSource = g_timeout_add(250, [](gpointer d) -> gboolean {
                             auto* st = static_cast<ShellState*>(d);
                             GtkWidget* root = GTK_WIDGET(AppDelegate::shared().window);
                             double elapsed = (g_get_monotonic_time() - st->startedAt) / 1e6;
                             // Give the first page time to paint after it loaded;
                             // never wait for ever on a page that does not load.
                             if (!(elapsed > 1.5 && pagesLoaded(root)) && elapsed < 20) return G_SOURCE_CONTINUE;
                             st->pollSource = 0;
                             g_timeout_add(800, [](gpointer d2) -> gboolean {
                                 auto* st2 = static_cast<ShellState*>(d2);
                                 GtkWidget* w = GTK_WIDGET(AppDelegate::shared().window);
                                 if (!saveWidgetPng(w, st2->screenshotFile)) {
                                     g_warning("cannot write the screenshot %s", st2->screenshotFile.c_str());
                                 }
                                 st2->shot = true;
                                 gtk_window_destroy(AppDelegate::shared().window);
                                 return G_SOURCE_REMOVE;
                             }, st);
                             return G_SOURCE_REMOVE;
                         }, s);
                     }),
                     &state);
    char* args[] = {const_cast<char*>("velmora-shell"), nullptr};
    int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    if (!screenshotFile.empty() && !state.shot) return 1;
    return status;
}

}  // namespace velmora
