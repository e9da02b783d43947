#pragma once
// Real input for tests: a private X server per test program, and pointer,
// wheel and key events injected through the XTEST extension, so they travel
// the whole way a user's would (X server → GDK → event controllers →
// widgets and web views). A private server keeps the injected input away
// from tests running in parallel on the shared display.
#include <gtk/gtk.h>

#include <string>

namespace velmora::test {

// Starts a private Xvfb for this process (once) and points DISPLAY at it;
// must run before GTK is initialised. The server dies with the process.
// False when no server could be started.
bool usePrivateDisplay();

// A googletest environment that calls usePrivateDisplay() before any test.
void registerPrivateDisplayEnvironment();

class XInput {
public:
    // Whether the default GDK display is an X11 one with XTEST.
    static bool available();

    // Moves the pointer to (x, y) in `widget`'s coordinates.
    static bool pointTo(GtkWidget* widget, double x, double y);
    // Press and release of a pointer button (1 left, 8 back) where the pointer is.
    static void click(int button = 1);
    static void press(int button);
    static void release(int button);
    // `steps` wheel notches: upwards (towards the top of the page) or down.
    static void wheel(int steps, bool up);
    // A key with modifier keys held (GDK key values, e.g. GDK_KEY_Escape,
    // GDK_KEY_Alt_L). The window must hold the keyboard focus.
    static void key(guint keyval, std::initializer_list<guint> modifiers = {});
    // Gives `window` the X keyboard focus and waits for GTK to notice.
    static bool focus(GtkWindow* window);
    static void flush();
};

}  // namespace velmora::test
