#include "shell/app_shell.h"

#include "app/app_delegate.h"
#include "components/progress_hud.h"
#include "config/bundle_check.h"
#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/kept_file.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/user_defaults.h"
#include "services/hw_cache_service.h"
#include "shell/app_identity.h"
#include "shell/camera_wiring.h"
#include "shell/push_wiring.h"

#include <glib-unix.h>
#include <webkit/webkit.h>

#include <csignal>

#include <cstdio>
#include <functional>

namespace velmora {

namespace {

// How long a screenshot run waits at most: for the first page to finish
// loading, and then for its frame to be painted.
constexpr guint kFirstLoadWaitMs = 20000;
constexpr guint kPaintWaitMs = 3000;
// The page's frame counts as painted once the window has painted it this many
// times over without a newer frame of the page arriving.
constexpr int kSteadyPaints = 3;

// A world of the shell's own, so its paint probe never meets the page's
// scripts.
constexpr const char* kShellScriptWorld = "velmora-shell";

struct ShellState {
    GtkApplication* app = nullptr;
    ShellOptions options;
    bool loaded = false;     // the first page has finished loading
    bool shot = false;       // the screenshot was written
    guint fallbackSource = 0;
    guint paintHandler = 0;  // after-paint handler on the window's frame clock
    gulong loadHook = 0;     // emission hook on load-changed, until the first load
    WebKitWebView* view = nullptr;  // the first page's web view (weak)
    const void* lastFrame = nullptr;  // the page frame the web view showed at the last paint
    int steadyPaints = 0;             // paints since that frame last changed
    GdkFrameClock* frameClock = nullptr;
    AppIdentity identity;
    bool launched = false;   // the start-up has run
};

void clearFallback(ShellState& s) {
    if (s.fallbackSource) g_source_remove(s.fallbackSource);
    s.fallbackSource = 0;
}

void takeScreenshotAndQuit(ShellState& s) {
    if (s.shot) return;
    clearFallback(s);
    if (s.paintHandler && s.frameClock) g_signal_handler_disconnect(s.frameClock, s.paintHandler);
    s.paintHandler = 0;
    s.frameClock = nullptr;
    GtkWindow* window = AppDelegate::shared().window;
    if (!window || !saveWidgetPng(GTK_WIDGET(window), s.options.screenshotFile)) {
        g_warning("cannot write the screenshot %s", s.options.screenshotFile.c_str());
    } else {
        s.shot = true;
    }
    if (window) gtk_window_destroy(window);
}

// The first picture (a texture or a cairo drawing) in a drawing, or null. A
// web view draws none until a frame of its page has reached this process.
GskRenderNode* firstPicture(GskRenderNode* node) {
    if (!node) return nullptr;
    switch (gsk_render_node_get_node_type(node)) {
    case GSK_TEXTURE_NODE:
    case GSK_CAIRO_NODE: return node;
    case GSK_CONTAINER_NODE:
        for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
            if (GskRenderNode* found = firstPicture(gsk_container_node_get_child(node, i))) return found;
        }
        return nullptr;
    case GSK_TRANSFORM_NODE: return firstPicture(gsk_transform_node_get_child(node));
    case GSK_OPACITY_NODE: return firstPicture(gsk_opacity_node_get_child(node));
    case GSK_CLIP_NODE: return firstPicture(gsk_clip_node_get_child(node));
    case GSK_ROUNDED_CLIP_NODE: return firstPicture(gsk_rounded_clip_node_get_child(node));
    case GSK_COLOR_MATRIX_NODE: return firstPicture(gsk_color_matrix_node_get_child(node));
    case GSK_DEBUG_NODE: return firstPicture(gsk_debug_node_get_child(node));
    default: return nullptr;
    }
}

// What the web view shows now: the texture of its page's latest frame as it
// reached this process (compared by identity only), or null.
const void* webViewFrame(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0 || height <= 0) return nullptr;
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    const void* frame = nullptr;
    if (GskRenderNode* picture = firstPicture(node)) {
        frame = gsk_render_node_get_node_type(picture) == GSK_TEXTURE_NODE
                    ? static_cast<const void*>(gsk_texture_node_get_texture(picture))
                    : static_cast<const void*>(picture);
    }
    if (node) gsk_render_node_unref(node);
    return frame;
}

// The page's frame is on screen once the window has painted the web view's
// frame a few times over without a newer one arriving (the first frames after
// a load may still lack parts of the page that are drawn on other threads).
void shootOncePageFrameIsPainted(ShellState& s) {
    GtkWindow* window = AppDelegate::shared().window;
    GdkFrameClock* clock = window ? gtk_widget_get_frame_clock(GTK_WIDGET(window)) : nullptr;
    if (!clock || !s.view) {
        takeScreenshotAndQuit(s);
        return;
    }
    s.frameClock = clock;
    s.paintHandler = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                          auto* st = static_cast<ShellState*>(data);
                                          const void* frame = st->view ? webViewFrame(st->view) : nullptr;
                                          if (frame && frame == st->lastFrame) ++st->steadyPaints;
                                          else st->steadyPaints = 0;
                                          st->lastFrame = frame;
                                          if (st->view && st->steadyPaints < kSteadyPaints) {
                                              if (GtkWindow* w = AppDelegate::shared().window) {
                                                  gtk_widget_queue_draw(GTK_WIDGET(w));
                                              }
                                              return;
                                          }
                                          takeScreenshotAndQuit(*st);
                                      }),
                                      &s);
    gtk_widget_queue_draw(GTK_WIDGET(window));
}

// Two animation frames of the page: when the second one starts, the page has
// painted its first frame after the load.
constexpr const char* kPaintProbe =
    "return new Promise(function(done) {"
    " requestAnimationFrame(function() { requestAnimationFrame(function() { done(true); }); }); });";

void onFirstPageLoaded(ShellState& s, WebKitWebView* view) {
    s.loaded = true;
    s.view = view;
    g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&s.view));
    if (s.options.exitAfterFirstLoad) {
        std::fputs("first page loaded\n", stdout);
        std::fflush(stdout);
        g_application_quit(G_APPLICATION(s.app));
        return;
    }
    if (s.options.screenshotFile.empty()) return;
    // Bounded: a page that never paints (hidden, stalled) still gets its
    // screenshot.
    clearFallback(s);
    s.fallbackSource = g_timeout_add(kPaintWaitMs, [](gpointer data) -> gboolean {
        auto* st = static_cast<ShellState*>(data);
        st->fallbackSource = 0;
        g_message("screenshot: the first page did not report a painted frame; taking the window as it is");
        takeScreenshotAndQuit(*st);
        return G_SOURCE_REMOVE;
    }, &s);
    webkit_web_view_call_async_javascript_function(
        view, kPaintProbe, -1, nullptr, kShellScriptWorld, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) g_object_unref(value);
            g_clear_error(&error);
            auto* st = static_cast<ShellState*>(data);
            if (!st->shot && !st->paintHandler) shootOncePageFrameIsPainted(*st);
        },
        &s);
}

// Watches every web view's load-changed for the first load-finished of a
// page in the app's window.
gboolean onLoadChanged(GSignalInvocationHint*, guint count, const GValue* values, gpointer data) {
    auto* s = static_cast<ShellState*>(data);
    if (count < 2) return TRUE;
    auto* view = WEBKIT_WEB_VIEW(g_value_get_object(&values[0]));
    if (static_cast<WebKitLoadEvent>(g_value_get_enum(&values[1])) != WEBKIT_LOAD_FINISHED) return TRUE;
    GtkWindow* window = AppDelegate::shared().window;
    if (!window || gtk_widget_get_root(GTK_WIDGET(view)) != GTK_ROOT(window)) return TRUE;
    s->loadHook = 0;
    onFirstPageLoaded(*s, view);
    return FALSE;  // done: remove the hook
}

// The app's own folder name: the configured app id, so two apps on one
// machine never share defaults or caches.
std::string appFolderName(const std::filesystem::path& bundle) {
    std::optional<std::string> id = bundleAppsid(bundle);
    if (id && !id->empty() && id->find('/') == std::string::npos && *id != "." && *id != "..") return "velmora-" + *id;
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

namespace {

// Runs the start-up once per process and hooks the window's life cycle.
void launchOnce(ShellState& s, GtkApplication* application) {
    if (s.launched) return;
    s.launched = true;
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
    if (s.options.screenshotFile.empty() || s.loaded) return;
    // Never wait for ever on a first page that does not load.
    s.fallbackSource = g_timeout_add(kFirstLoadWaitMs, [](gpointer d) -> gboolean {
        auto* st = static_cast<ShellState*>(d);
        st->fallbackSource = 0;
        g_message("screenshot: no page finished loading; taking the window as it is");
        takeScreenshotAndQuit(*st);
        return G_SOURCE_REMOVE;
    }, &s);
}

// A later launch of the running app: its window comes to the front.
void presentWindow() {
    if (GtkWindow* window = AppDelegate::shared().window) {
        g_message("launched again: presenting the window");
        gtk_window_present(window);
    }
}

// URLs other apps open the app with: those of the app's schemes go to the
// delegate, others are dropped.
void routeUrls(const ShellState& s, GFile** files, gint count) {
    for (gint i = 0; i < count; ++i) {
        gchar* uri = g_file_get_uri(files[i]);
        std::string url = uri ? uri : "";
        g_free(uri);
        if (!s.identity.handlesUrl(url)) {
            g_message("ignored the URL %s: its scheme is not one of the app's", logExcerpt(url).c_str());
            continue;
        }
        AppDelegate::shared().openURL(url, "");
    }
}

}  // namespace

int runShell(const std::filesystem::path& bundle, const ShellOptions& options) {
    AppFolders folders = AppFolders::forApp(appFolderName(bundle), bundle);
    folders.create();
    setAppFolders(folders);
    // What `--check` would print: a misspelt key or a wrong colour is
    // otherwise taken quietly.
    for (const BundleProblem& problem : checkBundle(bundle)) g_warning("bundle: %s", problem.text().c_str());
    UserDefaults::resetStandard(folders.defaultsFile);
    LocalizedStrings::resetShared();
    CacheService::setShared(
        HwCacheService::forApp([](const std::string& text) { ProgressHud::showSuccess(text); }));

    installWindowPushAlerts();
    installCameraCapture();

    ShellState state;
    state.options = options;
    state.identity = AppIdentity::forBundle(bundle);
    // One running copy per app: a later launch hands its URLs (or just
    // itself) to the running one. Screenshot and timing runs stay apart,
    // since several run at once.
    GApplicationFlags flags = G_APPLICATION_HANDLES_OPEN;
    if (!options.screenshotFile.empty() || options.exitAfterFirstLoad) {
        flags = GApplicationFlags(flags | G_APPLICATION_NON_UNIQUE);
    }
    GtkApplication* app = gtk_application_new(state.identity.applicationId.c_str(), flags);
    state.app = app;
    // The web view class must exist before its signal can be looked up.
    auto* webViewClass = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    if (!options.screenshotFile.empty() || options.exitAfterFirstLoad) {
        state.loadHook = g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
                                                    onLoadChanged, &state, nullptr);
    }
    g_signal_connect(app, "activate", G_CALLBACK(+[](GtkApplication* application, gpointer data) {
                         auto* s = static_cast<ShellState*>(data);
                         if (s->launched) presentWindow();
                         else launchOnce(*s, application);
                     }),
                     &state);
    g_signal_connect(app, "open", G_CALLBACK(+[](GtkApplication* application, GFile** files, gint count,
                                                 const gchar*, gpointer data) {
                         auto* s = static_cast<ShellState*>(data);
                         if (!s->launched) {
                             launchOnce(*s, application);
                             routeUrls(*s, files, count);
                         } else {
                             routeUrls(*s, files, count);
                             presentWindow();
                         }
                     }),
                     &state);
    std::vector<char*> args{const_cast<char*>("velmora-shell")};
    for (const std::string& url : options.urls) args.push_back(const_cast<char*>(url.c_str()));
    args.push_back(nullptr);
    // SIGTERM and SIGINT end the app the way closing its window does, so
    // that what it keeps is saved before it exits.
    guint signalSources[2] = {};
    int n = 0;
    for (int signal : {SIGTERM, SIGINT}) {
        signalSources[n++] = g_unix_signal_add(signal, +[](gpointer data) -> gboolean {
            g_message("quitting on a signal");
            g_application_quit(G_APPLICATION(data));
            return G_SOURCE_CONTINUE;
        }, app);
    }
    int status = g_application_run(G_APPLICATION(app), static_cast<int>(args.size() - 1), args.data());
    for (guint source : signalSources) g_source_remove(source);
    // Kept files still being saved, or changed since, are written now.
    flushKeptFiles();
    clearFallback(state);
    if (state.loadHook) g_signal_remove_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), state.loadHook);
    if (state.paintHandler && state.frameClock) g_signal_handler_disconnect(state.frameClock, state.paintHandler);
    if (state.view) g_object_remove_weak_pointer(G_OBJECT(state.view), reinterpret_cast<gpointer*>(&state.view));
    g_object_unref(app);
    g_type_class_unref(webViewClass);
    if (!options.screenshotFile.empty() && !state.shot) return 1;
    if (options.exitAfterFirstLoad && !state.loaded) return 1;
    return status;
}

}  // namespace velmora
