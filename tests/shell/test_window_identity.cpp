// The window as the desktop sees it: its title is the bundle's name, and its
// window class (X11 WM_CLASS, read back from the X server) is the one the
// desktop entry written by --install-desktop-entry names in StartupWMClass,
// so the desktop shows the running window under the installed entry.
#include "app/app_delegate.h"
#include "frame/launch_covers.h"
#include "platform/sdk/sdks.h"
#include "shell/app_identity.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"
#include "support/x_input.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/x11/gdkx.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// Runs the registration during static initialization, before any test and before ensureGtk opens a
// display; the bool exists only so the call has somewhere to run.
[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// Both strings stay empty when the window has no surface, the display is not X11, or the server
// holds no WM_CLASS, so a failed read shows up as a mismatch against the expected class.
struct XClass {
    std::string instance, className;
};

// WM_CLASS of the window's X window, as the X server holds it.
XClass windowClassOf(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_DISPLAY(display)) return {};
    XClassHint hint{};
    XClass out;
    // XGetClassHint hands back strings that Xlib allocated. Each is copied, with null read as "",
    // and then released with XFree.
    if (XGetClassHint(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), &hint)) {
        out.instance = hint.res_name ? hint.res_name : "";
        out.className = hint.res_class ? hint.res_class : "";
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

// _NET_WM_NAME of the window's X window (UTF-8), as a taskbar reads it.
std::string netWmNameOf(GtkWindow* window) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (!surface || !GDK_IS_X11_DISPLAY(display)) return {};
    Display* x = gdk_x11_display_get_xdisplay(display);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string out;
    // Reads from offset 0 at most 1024 32-bit units, so 4096 bytes, as UTF8_STRING, without
    // deleting the property. When the property is absent, data stays null and the result is "".
    if (XGetWindowProperty(x, gdk_x11_surface_get_xid(surface), XInternAtom(x, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(x, "UTF8_STRING", False), &type, &format, &items, &after, &data) == Success &&
        data) {
        // Copies exactly `items` bytes and does not rely on a terminator.
        out.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    }
    return out;
}

// The keys of a desktop entry's [Desktop Entry] group ("" when absent).
std::string entryKey(const fs::path& file, const char* key) {
    GKeyFile* keys = g_key_file_new();
    std::string out;
    // Returns "" when the file cannot be loaded or the group or key is missing. The string from
    // g_key_file_get_string is copied and then freed.
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        if (char* v = g_key_file_get_string(keys, "Desktop Entry", key, nullptr)) {
            out = v;
            g_free(v);
        }
    }
    g_key_file_free(keys);
    return out;
}

// Every test reads WM_CLASS or _NET_WM_NAME from the X server, so each one is skipped unless GTK
// runs on an X11 display.
class WindowIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "not an X11 display";
        // Resets the shared delegate before seeding, so no window or state from an earlier test
        // carries over into this one.
        AppDelegate::resetShared();
        server.reply("/home", test::CannedReply::html("<html><body>home</body></html>"));
        // The appsid 31 written here is the number the identifier-less test expects in its
        // fallback class, org.velmora.App31.
        sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">31</string>"
                                               "<string name=\"PreloadState\">0</string></r>");
        sandbox.writeBundleFile("myxml.xml", "<r><i name=\"Home\" weburl=\"" + server.url("/home") + "\"/></r>");
    }
    void TearDown() override {
        AppDelegate& app = AppDelegate::shared();
        // The order matters: the covers are reset first, then the window is destroyed, then the
        // delegate is reset. Pending work is drained last, so the next test starts from a fresh
        // shared state.
        LaunchCovers::resetShared();
        if (app.window) gtk_window_destroy(app.window);
        AppDelegate::resetShared();
        test::drainPending();
    }

    // Starts the app and waits for its window on the X server.
    GtkWindow* startWindow() {
        // The window is awaited until it is mapped before anything reads its X properties. When
        // there is no window, a failure is recorded and null is returned.
        AppDelegate::shared().didFinishLaunching(nullptr);
        GtkWindow* window = AppDelegate::shared().window;
        EXPECT_NE(window, nullptr);
        if (!window) return nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); }, "the window"));
        return window;
    }

    // Runs the real program's --install-desktop-entry for the bundle with
    // its own XDG folders; the entry's path.
    fs::path installEntry() {
        // Only XDG_DATA_HOME and XDG_CONFIG_HOME are replaced, both inside the sandbox, so the
        // entry is written there; every other variable is inherited from the test process.
        const fs::path data = sandbox.path() / "xdg-data";
        gchar** env = g_get_environ();
        env = g_environ_setenv(env, "XDG_DATA_HOME", data.c_str(), TRUE);
        env = g_environ_setenv(env, "XDG_CONFIG_HOME", (sandbox.path() / "xdg-config").c_str(), TRUE);
        const std::string bundle = sandbox.bundle().string();
        const gchar* argv[] = {VELMORA_SHELL_BINARY, "--install-desktop-entry", bundle.c_str(), nullptr};
        gchar* out = nullptr;
        gint status = -1;
        // Only stdout is captured, and it should hold the entry's path. A failed spawn or a
        // non-zero exit is recorded, but the text is still returned, so the caller's fs::exists
        // assertion stops the test.
        const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                      nullptr, &status, nullptr);
        g_strfreev(env);
        std::string printed = out ? out : "";
        g_free(out);
        EXPECT_TRUE(ran && g_spawn_check_wait_status(status, nullptr));
        while (!printed.empty() && printed.back() == '\n') printed.pop_back();
        return printed;
    }

    // These members are constructed before SetUp and destroyed after TearDown, so the loopback
    // server still answers while the window is torn down.
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    sdk::RecordingSdks sdks;
};

}  // namespace

// Each case rewrites Info.json and starts a fresh app. The display name wins over the name, and
// non-ASCII text must survive. With neither key, the title falls back to "Velmora".
TEST_F(WindowIdentity, TheTitleIsTheBundlesName) {
    struct Case {
        const char* name;
        nlohmann::json info;
        std::string title;
    };
    const Case cases[] = {
        {"display name", {{"CFBundleDisplayName", "Example Shop"}, {"CFBundleName", "shop"}}, "Example Shop"},
        {"name only", {{"CFBundleName", "Shop"}}, "Shop"},
        {"Chinese display name", {{"CFBundleDisplayName", "示例商店"}}, "示例商店"},
        {"neither", nlohmann::json::object(), "Velmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sandbox.writeBundleFile("Info.json", c.info.dump());
        GtkWindow* window = startWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(gtk_window_get_title(window) ? std::string(gtk_window_get_title(window)) : "", c.title);
        // The title reaches the X server's _NET_WM_NAME asynchronously, so the value is polled
        // instead of read once.
        EXPECT_TRUE(test::waitUntil([&] { return netWmNameOf(window) == c.title; }, "the X window's name")) << netWmNameOf(window);
        // TearDown is called by hand to destroy this case's window before the next case starts;
        // the fixture calls it once more after the loop ends.
        TearDown();
        AppDelegate::resetShared();
    }
}

// The identifier, display name and comment in Info.json become the entry's file name,
// StartupWMClass, Name and Comment. The running window's WM_CLASS must then equal that
// StartupWMClass.
TEST_F(WindowIdentity, TheWindowClassIsTheOneTheDesktopEntryNames) {
    sandbox.writeBundleFile("Info.json", nlohmann::json{{"CFBundleDisplayName", "Example Shop"},
                                                        {"CFBundleIdentifier", "com.example.shop"},
                                                        {"comment", "Shop the example store"}}
                                             .dump());
    const fs::path entry = installEntry();
    ASSERT_TRUE(fs::exists(entry)) << entry;
    EXPECT_EQ(entry.filename(), "com.example.shop.desktop");
    const std::string startupClass = entryKey(entry, "StartupWMClass");
    EXPECT_EQ(startupClass, "com.example.shop");
    EXPECT_EQ(entryKey(entry, "Name"), "Example Shop");
    EXPECT_EQ(entryKey(entry, "Comment"), "Shop the example store");
    EXPECT_EQ(entryKey(entry, "Categories"), "Network;");

    GtkWindow* window = startWindow();
    ASSERT_NE(window, nullptr);
    const XClass xclass = windowClassOf(window);
    // A desktop matches StartupWMClass against WM_CLASS's instance (then its
    // class): the instance is exactly the entry's class.
    EXPECT_EQ(xclass.instance, startupClass);
    // The class half carries the same string, so matching against either half finds the entry.
    EXPECT_EQ(xclass.className, startupClass);
    // The window title and the entry's Name both come from CFBundleDisplayName.
    EXPECT_EQ(std::string(gtk_window_get_title(window)), entryKey(entry, "Name"));
}

TEST_F(WindowIdentity, WithoutAnIdentifierTheAppsidIdIsTheClassEverywhere) {
    sandbox.writeBundleFile("Info.json", nlohmann::json{{"CFBundleDisplayName", "Plain"}}.dump());
    const fs::path entry = installEntry();
    ASSERT_TRUE(fs::exists(entry)) << entry;
    EXPECT_EQ(entry.filename(), "org.velmora.App31.desktop");
    EXPECT_EQ(entryKey(entry, "StartupWMClass"), "org.velmora.App31");
    EXPECT_EQ(entryKey(entry, "Comment"), "") << "no comment in the bundle: none in the entry";
    GtkWindow* window = startWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(windowClassOf(window).instance, "org.velmora.App31");
}
