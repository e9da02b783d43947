/*
 * Starts a private Xvfb for the test process and injects pointer, button and key events into it
 * through XTEST. usePrivateDisplay learns the display number that Xvfb picks and points DISPLAY
 * and GDK_BACKEND at it. For that reason it must run before GTK opens a display. XInput then uses
 * the X connection behind GDK's default display and flushes after each injection so the events are
 * sent at once.
 */
#include "support/x_input.h"

#include "support/main_loop.h"

// googletest before the X headers, whose macros (None, Bool) it would trip on.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/x11/gdkx.h>
#include <sys/prctl.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace velmora::test {

namespace {

GSubprocess* privateServer = nullptr;

Display* xDisplay() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    return gdk_x11_display_get_xdisplay(display);
}

class PrivateDisplayEnvironment : public ::testing::Environment {
public:
    // googletest calls SetUp before the first test runs.
    void SetUp() override { usePrivateDisplay(); }
};

}  // namespace

bool usePrivateDisplay() {
    static bool started = false;
    // A failed attempt leaves `started` false, so a later call tries again.
    if (started) return true;
    int fds[2];
    if (pipe(fds) != 0) return false;
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
    // The write end becomes fd 3 in the child, which matches "-displayfd 3"; Xvfb writes its
    // display number there followed by a newline.
    g_subprocess_launcher_take_fd(launcher, fds[1], 3);
    // The server must not outlive the test program, however it ends.
    g_subprocess_launcher_set_child_setup(
        launcher, [](gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }, nullptr, nullptr);
    GError* error = nullptr;
    privateServer = g_subprocess_launcher_spawn(launcher, &error, "Xvfb", "-displayfd", "3", "-screen", "0",
                                                "1280x1024x24", "-nolisten", "tcp", "-noreset", nullptr);
    g_object_unref(launcher);
    if (!privateServer) {
        g_clear_error(&error);
        close(fds[0]);
        return false;
    }
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // Removing WAYLAND_DISPLAY and forcing the x11 backend stops GDK from choosing a Wayland
    // compositor over the private server.
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);
    // This covers a normal exit; the parent-death signal set in the child covers every other way
    // the program can end.
    std::atexit([] {
        if (privateServer) g_subprocess_force_exit(privateServer);
    });
    started = true;
    return true;
}

void registerPrivateDisplayEnvironment() { ::testing::AddGlobalTestEnvironment(new PrivateDisplayEnvironment()); }

bool XInput::available() {
    Display* d = xDisplay();
    int event, error, major, minor;
    return d && XTestQueryExtension(d, &event, &error, &major, &minor);
}

void XInput::flush() {
    if (Display* d = xDisplay()) XFlush(d);
}

bool XInput::pointTo(GtkWidget* widget, double x, double y) {
    Display* d = xDisplay();
    GtkNative* native = gtk_widget_get_native(widget);
    if (!d || !native) return false;
    GdkSurface* surface = gtk_native_get_surface(native);
    if (!surface) return false;
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y)), out;
    // Widget coordinates are first mapped to the native widget, then shifted by the surface
    // transform (the native's offset inside its surface), and finally converted to root-window
    // coordinates for XTEST.
    if (!gtk_widget_compute_point(widget, GTK_WIDGET(native), &in, &out)) return false;
    double sx = 0, sy = 0;
    gtk_native_get_surface_transform(native, &sx, &sy);
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(d, gdk_x11_surface_get_xid(surface), DefaultRootWindow(d),
                          static_cast<int>(out.x + sx), static_cast<int>(out.y + sy), &rootX, &rootY, &child);
    // Screen -1 means the current screen; CurrentTime delivers the event without delay.
    XTestFakeMotionEvent(d, -1, rootX, rootY, CurrentTime);
    XFlush(d);
    return true;
}

void XInput::press(int button) {
    if (Display* d = xDisplay()) {
        XTestFakeButtonEvent(d, static_cast<unsigned>(button), True, CurrentTime);
        XFlush(d);
    }
}

void XInput::release(int button) {
    if (Display* d = xDisplay()) {
        XTestFakeButtonEvent(d, static_cast<unsigned>(button), False, CurrentTime);
        XFlush(d);
    }
}

void XInput::click(int button) {
    press(button);
    release(button);
}

void XInput::wheel(int steps, bool up) {
    // X reports wheel notches as clicks of buttons 4 (up) and 5 (down), one press and release per
    // notch.
    for (int i = 0; i < steps; ++i) click(up ? 4 : 5);
}

void XInput::key(guint keyval, std::initializer_list<guint> modifiers) {
    Display* d = xDisplay();
    if (!d) return;
    // Modifiers go down in the order given and come up in reverse, around a single press and
    // release of the key.
    for (guint m : modifiers) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(d, keyval);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
    XFlush(d);
}

bool XInput::focus(GtkWindow* window) {
    Display* d = xDisplay();
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
    if (!d || !surface) return false;
    XSetInputFocus(d, gdk_x11_surface_get_xid(surface), RevertToParent, CurrentTime);
    XFlush(d);
    // The result depends on GTK seeing the window as active, not only on the X request being sent.
    return runUntil([&] { return gtk_window_is_active(window); });
}

}  // namespace velmora::test
