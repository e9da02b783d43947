// The window's own background is white whatever the theme: where nothing
// covers it (before the frame draws, at its edges) it must not show the
// theme's grey, nor a dark theme's dark grey. CTest runs this file a second
// time under GTK_THEME=Adwaita:dark.
#include "app/app_delegate.h"
#include "frame/drawer_controller.h"
#include "platform/sdk/sdks.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// The colour a window shows in its middle once it has drawn.
test::Pixel middleOf(GtkWindow* window) {
    test::waitFrames(GTK_WIDGET(window), 2);
    test::RenderedImage image = test::renderWidget(GTK_WIDGET(window));
    if (!image) return {};
    return image.at(image.width() / 2, image.height() / 2);
}

}  // namespace

TEST(WindowBackground, TheAppWindowIsWhiteWhereNothingCoversIt) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    sdk::RecordingSdks sdks;
    server.reply("/page", test::CannedReply::html("<html><body>page</body></html>"));
    sandbox.writeBundleFile("myxml.xml", "<r><i name=\"Home\" weburl=\"" + server.url("/page") + "\"/></r>");
    AppDelegate::resetShared();
    AppDelegate& app = AppDelegate::shared();
    // The services log instead of reaching out (no network but loopback).
    app.services = AppServices::loggingDefaults();
    app.services.checkTimeOut = [] {};
    app.didFinishLaunching(nullptr);
    ASSERT_NE(app.window, nullptr);
    ASSERT_TRUE(app.drawerController);
    // Uncover the window: what shows is its own background.
    gtk_widget_set_visible(app.drawerController->view(), FALSE);
    const test::Pixel shown = middleOf(app.window);
    EXPECT_LE(test::pixelDistance(shown, 255, 255, 255), 1)
        << "rgb(" << shown.red << "," << shown.green << "," << shown.blue << ")";

    // The theme itself is in force: a window of its own has the theme's colour
    // (dark under a dark theme), so the white above is ours.
    GtkWidget* plain = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(plain), 200, 200);
    gtk_window_present(GTK_WINDOW(plain));
    const test::Pixel themed = middleOf(GTK_WINDOW(plain));
    const char* theme = g_getenv("GTK_THEME");
    if (theme && g_str_has_suffix(theme, ":dark")) {
        EXPECT_LT(themed.red, 128) << "the dark theme is not in force";
    }
    gtk_window_destroy(GTK_WINDOW(plain));
    gtk_window_destroy(app.window);
    AppDelegate::resetShared();
}
