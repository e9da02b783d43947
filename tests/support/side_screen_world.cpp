/*
 * Builds a whole side-menu screen for tests. It writes a bundle into the sandbox: menu XML,
 * strings, Info.json and drawn PNGs. It shows a drawer holding a navigation frame and the side
 * menu in a 390 by 844 window, with recording cache and share services. The constructor publishes
 * the services and controllers through the shared service slots and AppDelegate, and the
 * destructor drains queued answers before clearing those slots. openMenu, settle and savePng drive
 * the drawer and capture what it draws.
 */
#include "support/side_screen_world.h"

#include "app/app_delegate.h"
#include "components/loading_views.h"
#include "frame/side_super_view_controller.h"
#include "platform/later_turn.h"
#include "platform/localized_strings.h"
#include "support/main_loop.h"
#include "support/widget_render.h"

#include <cairo.h>

#include <array>
#include <cmath>
#include <stdexcept>

namespace velmora::test {

// Counts and journals the query, then answers through onLaterTurnWhile tied to alive_ rather than
// inside the call. The lambda reads `size` only when it runs, so a value changed between query and
// answer is what the caller gets.
void RecordingCacheService::getCacheSizeCompletion(SizeCompletion completion) {
    ++sizeQueries;
    journal.push_back("size");
    onLaterTurnWhile(alive_, [this, completion] {
        if (completion) completion(size);
    });
}

void RecordingCacheService::clearCache(ClearCompletion completion) {
    ++clears;
    journal.push_back("clear");
    // The journal shows "clear" at the call and "cleared" only when the answer runs, so entries
    // added by other code in between land between the two.
    onLaterTurnWhile(alive_, [this, completion] {
        journal.push_back("cleared");
        if (completion) completion();
    });
}

// Makes any missing parent folders, draws on a fresh ARGB32 surface of the given size and saves
// it; a failed save throws with the path.
void writePng(const std::filesystem::path& path, int width, int height, const std::function<void(cairo_t*)>& draw) {
    std::filesystem::create_directories(path.parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cannot write " + path.string());
    cairo_surface_destroy(surface);
}

std::string SideScreenWorld::defaultTopMenu() {
    // The &amp; is XML escaping, so the parsed weburl holds a plain &; the last entry has a weburl
    // with no scheme.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<menus>
  <menu name="关于我们" type="1" />
  <menu name="分享" type="3" />
  <menu name="扫一扫" type="4" />
  <menu name="Clear cache" type="5" />
  <menu name="帮助中心" type="6" weburl="https://127.0.0.1:8765/help.html?from=menu&amp;x=%20" />
  <menu name="Nothing" type="2" />
  <menu name="Not an address" type="6" weburl="www.example.com/help" />
</menus>)";
}

std::string SideScreenWorld::defaultStrings() {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<resources>
  <string name="RightMenuFontColor">#FFD54F</string>
  <string name="TitleBarColor">#1E88E5</string>
  <string name="banquaninfo">©2026 示例科技 版权所有</string>
</resources>)";
}

SideScreenWorld::SideScreenWorld(const std::string& topmenu, const std::string& strings, bool linkMainFrame) {
    sandbox.writeBundleFile("topmenu.xml", topmenu);
    sandbox.writeBundleFile("strings.xml", strings);
    sandbox.writeBundleFile("Info.json",
                            R"({"CFBundleDisplayName": "Velmora Demo", "CFBundleShortVersionString": "1.2.0"})");
    sandbox.writeBundleFile("strings/en.json", R"({
  "about": "About", "back": "Back", "banquaninfo": "Powered by Velmora", "cache": "cache",
  "cancel": "Cancel", "clearCache": "Clear cache", "goodInfo": "Notice", "qrscan": "Scan QR code",
  "try_again": "Try again", "versioninfo": "Version"
})");
    const auto bundle = sandbox.bundle();
    writePng(bundle / "db_12a.png", 24, 24, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, 12, 12, 9, 0, 2 * M_PI);
        cairo_fill(cr);
    });
    writePng(bundle / "db_14a.png", 24, 24, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.4, 0.9, 0.5);
        cairo_rectangle(cr, 4, 4, 16, 16);
        cairo_fill(cr);
    });
    writePng(bundle / "sz_bj.png", 120, 422, [](cairo_t* cr) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 422);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.10, 0.14, 0.30);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.02, 0.03, 0.08);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    });
    writePng(bundle / "icon_goback.png", 24, 24, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2.5);
        cairo_move_to(cr, 15, 5);
        cairo_line_to(cr, 8, 12);
        cairo_line_to(cr, 15, 19);
        cairo_stroke(cr);
    });
    writePng(bundle / "AppIcon.png", 120, 120, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.12, 0.53, 0.90);
        cairo_arc(cr, 60, 60, 56, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, 30, 35);
        cairo_line_to(cr, 60, 90);
        cairo_line_to(cr, 90, 35);
        cairo_set_line_width(cr, 10);
        cairo_stroke(cr);
    });
    writePng(bundle / "logo.png", 120, 120, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_rectangle(cr, 10, 10, 100, 100);
        cairo_fill(cr);
    });
    writePng(bundle / "reader_kuang.png", 240, 240, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.13, 0.8, 0.4);
        cairo_set_line_width(cr, 6);
        // Each tuple is a corner plus the directions toward the inside. For {237, 3, -1, 1} the
        // path runs from (237, 33) to (237, 3) to (207, 3), an L 30 pixels long each way.
        for (auto [x, y, dx, dy] : {std::array<int, 4>{3, 3, 1, 1}, {237, 3, -1, 1}, {3, 237, 1, -1}, {237, 237, -1, -1}}) {
            cairo_move_to(cr, x, y + dy * 30);
            cairo_line_to(cr, x, y);
            cairo_line_to(cr, x + dx * 30, y);
        }
        cairo_stroke(cr);
    });
    writePng(bundle / "reader_line.png", 240, 2, [](cairo_t* cr) {
        cairo_set_source_rgb(cr, 0.13, 0.8, 0.4);
        cairo_paint(cr);
    });
    LocalizedStrings::resetShared();

    // The services and links are published before any controller is built. AppDelegate is reset so
    // nothing of an earlier world stays in it.
    CacheService::setShared(cache);
    ShareService::setShared(share);
    sideScreenLinks() = SideScreenLinks{};
    AppDelegate::resetShared();
    AppDelegate::shared().sModel = ShareModel{"Page title", "Page text", "http://127.0.0.1/page.html", ""};

    page = std::make_shared<RecordingViewController>("page", journal);
    mainFrame = std::make_shared<CustomNavigationController>(page, Rgb{0.12, 0.53, 0.9});
    menu = std::make_shared<HwSideViewController>();
    drawer = std::make_shared<DrawerController>(mainFrame, menu);
    drawer->setMaximumRightDrawerWidth(240);
    drawer->setShowsShadow(false);
    AppDelegate::shared().drawerController = drawer;
    // Without linkMainFrame, currentVC stays as resetShared left it.
    if (linkMainFrame) AppDelegate::shared().currentVC = mainFrame;

    window = GTK_WINDOW(gtk_window_new());
    // The extra reference keeps the window object alive past gtk_window_destroy until the
    // destructor's unref.
    g_object_ref(window);
    gtk_window_set_default_size(window, 390, 844);
    gtk_window_set_child(window, drawer->view());
    gtk_window_present(window);
    // Throws when the drawer's view never reaches the window's default width of 390.
    if (!runUntil([&] { return gtk_widget_get_width(drawer->view()) == 390; }))
        throw std::runtime_error("the window never got its size");
}

SideScreenWorld::~SideScreenWorld() {
    drainPending();  // answers still queued reach the services while they live
    // AppDelegate also holds the drawer, so it is reset before drawer.reset().
    sideScreenLinks() = SideScreenLinks{};
    AppDelegate::resetShared();
    drawer.reset();
    gtk_window_destroy(window);
    g_object_unref(window);
    CacheService::setShared(nullptr);
    ShareService::setShared(nullptr);
    LocalizedStrings::resetShared();
}

void SideScreenWorld::openMenu() {
    drawer->openRightDrawer(false);
    waitUntil([&] { return drawer->isOpen(); }, "the menu to open");
    // Waits two frames after isOpen, so a capture sees the open menu drawn.
    waitFrames(drawer->view(), 2);
}

bool SideScreenWorld::settle() {
    // The end of the motion, then two frames drawn in the final place.
    return runUntil([&] { return !drawer->isAnimating(); }) && (waitFrames(drawer->view(), 2), true);
}

std::string SideScreenWorld::savePng(GtkWidget* widget, const std::string& name) {
    waitFrames(widget, 2);
    // A 10000 by 10000 rectangle from the origin, so any widget smaller than that is captured
    // whole.
    const graphene_rect_t all = GRAPHENE_RECT_INIT(0.f, 0.f, 10000.f, 10000.f);
    GObjectPtr<GdkTexture> texture = captureView(widget, all);
    if (!texture) return {};
    const std::string path = picturePath("velmora-" + name + ".png");
    // An empty string means the capture or the save failed.
    return gdk_texture_save_to_png(texture.get(), path.c_str()) ? path : std::string();
}

}  // namespace velmora::test
