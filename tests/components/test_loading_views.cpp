/*
 * Tests the GTK views behind the loading indicator by rendering a real window and checking its
 * pixels. PageWindow builds a window whose top overlay holds a page overlay over a white drawing
 * area. The progress bar goes on the page overlay, while the text overlay, clock and alert go on
 * the window overlay. render waits for frames, captures the window overlay with captureView,
 * optionally saves a PNG, and copies the bytes into Pixels for per-point checks. The last tests
 * connect a LoadingIndicator to real LoadingViews through RecordingHost and check captureView's
 * clipping rules.
 */
#include "components/loading_views.h"

#include "components/clock_view.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

using namespace velmora;

namespace {

using Rgb3 = std::array<int, 3>;

// Holds the bytes as gdk_texture_download writes them: native-endian ARGB32, 4 bytes a pixel, rows
// of width*4 bytes. at() reads bytes 2, 1 and 0 as red, green and blue and drops alpha; x and y
// must lie inside the picture.
struct Pixels {
    int width = 0, height = 0;
    std::vector<guchar> data;
    Rgb3 at(int x, int y) const {
        const guchar* p = &data[static_cast<size_t>(y) * width * 4 + static_cast<size_t>(x) * 4];
        return {p[2], p[1], p[0]};
    }
};

// The stride of width*4 matches the layout Pixels::at reads.
Pixels download(GdkTexture* texture) {
    Pixels px;
    px.width = gdk_texture_get_width(texture);
    px.height = gdk_texture_get_height(texture);
    px.data.resize(static_cast<size_t>(px.width) * px.height * 4);
    gdk_texture_download(texture, px.data.data(), static_cast<gsize>(px.width) * 4);
    return px;
}

// The colour lives on the heap and is freed by the destroy notify when the area is finalized.
GtkWidget* solidArea(double r, double g, double b) {
    GtkWidget* area = gtk_drawing_area_new();
    auto* rgb = new std::array<double, 3>{r, g, b};
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(area),
        [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
            auto* c = static_cast<std::array<double, 3>*>(data);
            cairo_set_source_rgb(cr, (*c)[0], (*c)[1], (*c)[2]);
            cairo_paint(cr);
        },
        rgb, [](gpointer data) { delete static_cast<std::array<double, 3>*>(data); });
    return area;
}

// A window whose overlay holds the page: the page's own overlay over a white
// "web view".
struct PageWindow {
    GtkWidget* window = nullptr;
    GtkWidget* windowOverlay = nullptr;
    GtkWidget* pageOverlay = nullptr;
    // Presents the window, then runs the main loop until the overlay is mapped with a real width,
    // so later size checks see laid-out values.
    PageWindow(int w, int h) {
        gtk_init();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), w, h);
        windowOverlay = gtk_overlay_new();
        pageOverlay = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(pageOverlay), solidArea(1, 1, 1));
        gtk_overlay_set_child(GTK_OVERLAY(windowOverlay), pageOverlay);
        gtk_window_set_child(GTK_WINDOW(window), windowOverlay);
        gtk_window_present(GTK_WINDOW(window));
        test::runUntil([&] { return gtk_widget_get_mapped(windowOverlay) && gtk_widget_get_width(windowOverlay) > 0; });
    }
    ~PageWindow() { gtk_window_destroy(GTK_WINDOW(window)); }
    GtkOverlay* page() const { return GTK_OVERLAY(pageOverlay); }
    GtkOverlay* top() const { return GTK_OVERLAY(windowOverlay); }
    int width() const { return gtk_widget_get_width(windowOverlay); }
    int height() const { return gtk_widget_get_height(windowOverlay); }

    // Waits three frames so pending layout and drawing are done, then captures the whole overlay.
    // A null png skips saving; a failed capture records a test failure and returns empty Pixels.
    Pixels render(const char* png) {
        test::waitFrames(windowOverlay, 3);
        auto texture = captureView(windowOverlay, GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width()), static_cast<float>(height())));
        EXPECT_TRUE(texture);
        if (!texture) return {};
        if (png) gdk_texture_save_to_png(texture.get(), png);
        return download(texture.get());
    }
};

// Writes a solid-colour PNG, used to place frame images in the sandbox bundle.
void writePng(const std::filesystem::path& path, int w, int h, double r, double g, double b) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgb(cr, r, g, b);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
}

// Depth-first search by widget name, returning the first match or nullptr; the tests use it to
// find the alert's try_again and continueWait buttons.
GtkWidget* findNamed(GtkWidget* root, const char* name) {
    if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = findNamed(c, name)) return found;
    }
    return nullptr;
}

const Rgb3 kWhite{255, 255, 255};

}  // namespace

// The bar sits at top 20 and is 3 points high, so rows 20 to 22 are red. At half of 390 it ends
// near x 195, so x 190 is red and x 196 white. Detaching removes it from the drawing.
TEST(ProgressBarView, ShownAtItsValueBelowTheTopOffset) {
    PageWindow w(390, 300);
    LoadingViews views(w.page(), w.top());
    views.buildProgressBar({20, colourFromText(std::string_view("#E02020"))});
    views.attachProgressBar();
    views.setProgress(0.5, false);
    ASSERT_TRUE(views.progressView()->isAttached());

    Pixels px = w.render(test::picturePath("velmora-progress-half.png").c_str());
    ASSERT_EQ(px.width, 390);
    const Rgb3 red{224, 32, 32};
    EXPECT_EQ(px.at(10, 20), red);
    EXPECT_EQ(px.at(190, 22), red);       // 3 points high: rows 20 to 22
    EXPECT_EQ(px.at(196, 21), kWhite);    // half the width
    EXPECT_EQ(px.at(380, 21), kWhite);
    EXPECT_EQ(px.at(100, 19), kWhite);    // the offset above it
    EXPECT_EQ(px.at(100, 23), kWhite);

    views.detachProgressBar();
    Pixels off = w.render(nullptr);
    EXPECT_EQ(off.at(10, 21), kWhite);
}

// An animated value is reached over several frames. Reaching 1.0 fades the bar to opacity 0 and
// resets the shown value to 0. A later non-animated value shows at once at full opacity: 0.2 of
// 300 is 60, so x 5 is green and x 70 white.
TEST(ProgressBarView, AnimatesToItsValueAndFadesOutWhenTheLoadIsDone) {
    PageWindow w(300, 200);
    ProgressBarView bar({0, colourFromText(std::string_view("00FF00"))});
    bar.attach(w.page());
    test::waitFrames(w.windowOverlay, 2);
    bar.setProgress(0.6, true);
    EXPECT_LT(bar.displayedProgress(), 0.6);  // on its way
    ASSERT_TRUE(test::runUntil([&] { return std::abs(bar.displayedProgress() - 0.6) < 1e-9; }, std::chrono::seconds(3)));
    EXPECT_EQ(bar.barOpacity(), 1);
    bar.setProgress(1.0, true);
    ASSERT_TRUE(test::runUntil([&] { return bar.barOpacity() == 0; }, std::chrono::seconds(3)));
    EXPECT_EQ(bar.displayedProgress(), 0);
    Pixels px = w.render(nullptr);
    EXPECT_EQ(px.at(5, 1), kWhite);
    bar.setProgress(0.2, false);  // the next load shows it again
    EXPECT_EQ(bar.barOpacity(), 1);
    Pixels again = w.render(nullptr);
    EXPECT_EQ(again.at(5, 1), (Rgb3{0, 255, 0}));
    EXPECT_EQ(again.at(70, 1), kWhite);
}

// WindowTextOverlay::on gives one overlay per window overlay, placed directly in it. Because it
// cannot take input, clicks pass through, and a second LoadingViews for the same window hides the
// very same overlay.
TEST(WindowTextOverlay, CentredTextAndSpinnerSharedPerWindow) {
    PageWindow w(390, 400);
    LoadingViews views(w.page(), w.top());
    views.showTextOverlay("加载中...");
    WindowTextOverlay& overlay = WindowTextOverlay::on(w.top());
    EXPECT_TRUE(overlay.isShown());
    EXPECT_EQ(overlay.text(), "加载中...");
    EXPECT_EQ(gtk_widget_get_parent(overlay.widget()), w.windowOverlay);
    EXPECT_FALSE(gtk_widget_get_can_target(overlay.widget()));  // the window stays usable

    Pixels px = w.render(test::picturePath("velmora-text-overlay.png").c_str());
    auto centre = px.at(px.width / 2, px.height / 2 - 20);
    EXPECT_LT(centre[0], 120);  // the dark rounded box in the middle
    EXPECT_EQ(px.at(20, 20), kWhite);

    LoadingViews other(w.page(), w.top());  // another page of the same window
    other.hideTextOverlay();
    EXPECT_FALSE(overlay.isShown());
}

// With no bundle images, showing gives zero frames and a spinner. Names resolve to a plain or an
// @2x PNG, and gifhuds03 is absent, so three frames load and the missing name is skipped.
TEST(AnimatedFramesOverlay, BundleFramesInTurnOrASpinnerWhenMissing) {
    test::AppSandbox sandbox;
    PageWindow w(300, 300);
    LoadingViews views(w.page(), w.top());
    AnimatedFramesOverlay& frames = AnimatedFramesOverlay::on(w.top());

    views.showAnimatedFrames(animatedFrameNames());  // no images in the bundle
    EXPECT_TRUE(frames.isShown());
    EXPECT_EQ(frames.frameCount(), 0u);
    EXPECT_TRUE(frames.showsSpinner());
    views.dismissAnimatedFrames();
    EXPECT_FALSE(frames.isShown());

    writePng(sandbox.bundle() / "gifhuds01.png", 40, 40, 1, 0, 0);
    writePng(sandbox.bundle() / "gifhuds02@2x.png", 40, 40, 0, 0, 1);
    writePng(sandbox.bundle() / "gifhuds04.png", 40, 40, 0, 1, 0);
    views.showAnimatedFrames(animatedFrameNames());
    EXPECT_EQ(frames.frameCount(), 3u);
    EXPECT_FALSE(frames.showsSpinner());
    // A drawing made wholly while the first frame was the one shown (the
    // frames move on every 0.12 s, however slow the machine).
    Pixels first;
    // The drawing is accepted only when the frame index is the same before and after render, so
    // the picture belongs to one frame.
    ASSERT_TRUE(test::waitUntil([&] {
        if (frames.currentFrame() != 0) return false;
        first = w.render(test::picturePath("velmora-frames.png").c_str());
        return frames.currentFrame() == 0;
    }, "a drawing of the first frame"));
    EXPECT_EQ(first.at(150, 150), (Rgb3{255, 0, 0}));
    // A drawing made wholly while the second frame was the one shown (the
    // frames move on every 0.12 s, however slow the machine).
    Pixels second;
    ASSERT_TRUE(test::waitUntil([&] {
        if (frames.currentFrame() != 1) return false;
        second = w.render(nullptr);
        return frames.currentFrame() == 1;
    }, "a drawing of the second frame"));
    EXPECT_EQ(second.at(150, 150), (Rgb3{0, 0, 255}));
    views.dismissAnimatedFrames();
    const std::size_t stoppedAt = frames.currentFrame();
    // Fence: a timer of two frame periods armed now fires after the frame
    // timer would have, had it not stopped.
    test::waitForTimerFence(std::chrono::milliseconds(
        static_cast<int>(2 * AnimatedFramesOverlay::kFrameSeconds * 1000)));
    // After dismissing, the frame index no longer moves and the overlay draws nothing.
    EXPECT_EQ(frames.currentFrame(), stoppedAt);
    EXPECT_EQ(w.render(nullptr).at(150, 150), kWhite);
}

// The alert's buttons are named try_again and continueWait and carry the given texts. A click
// closes the alert and answers once. Showing again while an alert is shown still leaves one alert
// widget in the window overlay.
TEST(ReminderAlert, ShowsTheTextsAndAnswersOnce) {
    PageWindow w(390, 500);
    LoadingViews views(w.page(), w.top());
    std::vector<ReminderChoice> answers;
    views.showReminderAlert({"提示", "The page is taking a while to load.", "Try again", "Keep waiting"},
                            [&](ReminderChoice c) { answers.push_back(c); });
    ASSERT_TRUE(views.reminderAlertShown());
    w.render(test::picturePath("velmora-reminder-alert.png").c_str());
    GtkWidget* tryAgain = findNamed(views.reminderAlert(), "try_again");
    GtkWidget* keepWaiting = findNamed(views.reminderAlert(), "continueWait");
    ASSERT_TRUE(tryAgain && keepWaiting);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(tryAgain)), "Try again");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(keepWaiting)), "Keep waiting");

    g_signal_emit_by_name(keepWaiting, "clicked");
    EXPECT_FALSE(views.reminderAlertShown());
    views.showReminderAlert({"t", "m", "c", "o"}, [&](ReminderChoice c) { answers.push_back(c); });
    views.showReminderAlert({"t", "m", "c", "o"}, [&](ReminderChoice c) { answers.push_back(c); });  // still one alert
    int alerts = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(w.windowOverlay); c; c = gtk_widget_get_next_sibling(c))
        if (c == views.reminderAlert()) ++alerts;
    EXPECT_EQ(alerts, 1);
    // The button found for the first alert still answers after it is shown again, so the alert
    // widget is reused; a second click on the closed alert adds no answer.
    g_signal_emit_by_name(tryAgain, "clicked");
    g_signal_emit_by_name(tryAgain, "clicked");  // closed: a second click answers nothing
    EXPECT_EQ(answers, (std::vector<ReminderChoice>{ReminderChoice::continueWait, ReminderChoice::tryAgain}));
}

namespace {
// Answers host queries from fields and records only stopLoading and reloadPage as "stop" and
// "reload".
struct RecordingHost : LoadingIndicatorHost {
    StringsXmlBase page, fresh;
    std::vector<std::string> calls;
    const StringsXmlBase& ssBase() const override { return page; }
    StringsXmlBase freshConfiguration() const override { return fresh; }
    bool isHideHud() const override { return false; }
    bool isRefreshing() const override { return false; }
    void endRefreshing() override {}
    void removePreloadScreen() override {}
    void setReloadCoverShown(bool) override {}
    bool isNavigationBarHidden() const override { return true; }
    void stopLoading() override { calls.push_back("stop"); }
    void reloadPage() override { calls.push_back("reload"); }
};
}  // namespace

// The text overlay's text comes from the lookup's hudLoading answer, and the alert button's label
// from the lookup of try_again. tryAgain calls stop, then reload. After the indicator is
// destroyed, a click on the still-open alert records nothing.
TEST(LoadingViewsWithIndicator, SlowLoadAlertTryAgainStopsThenReloads) {
    PageWindow w(390, 500);
    RecordingHost host;
    host.page.set_RemindState("1");
    host.page.set_loaderImageType("1");
    host.fresh.set_loaderImageType("1");
    host.fresh.set_RemindTime("10");
    LoadingViews views(w.page(), w.top());
    ManualTimerSource clock;
    auto indicator = std::make_unique<LoadingIndicator>(
        host, views, [](const std::string& key) { return key == "hudLoading" ? std::string("Loading") : "<" + key + ">"; }, clock);

    indicator->legacyLoadStarted();
    indicator->legacyProgress(0.2f);
    EXPECT_TRUE(WindowTextOverlay::on(w.top()).isShown());
    EXPECT_EQ(WindowTextOverlay::on(w.top()).text(), "Loading");
    clock.advance(10);
    ASSERT_TRUE(views.reminderAlertShown());
    GtkWidget* tryAgain = findNamed(views.reminderAlert(), "try_again");
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(tryAgain)), "<try_again>");
    g_signal_emit_by_name(tryAgain, "clicked");
    EXPECT_EQ(host.calls, (std::vector<std::string>{"stop", "reload"}));

    // An alert left open while the page goes away answers nothing.
    indicator->legacyLoadStarted();
    clock.advance(10);
    ASSERT_TRUE(views.reminderAlertShown());
    indicator.reset();
    g_signal_emit_by_name(tryAgain, "clicked");
    EXPECT_EQ(host.calls.size(), 2u);
}

// ClockView::shareCView is one clock per program. Showing puts it in the window overlay; hiding
// makes it invisible and stops it ticking. With type "2" and IsCloseLoad "1" the bar is placed on
// the page overlay at top 20 in 0x3366FF. 0.25 of 390 is 97.5, so x 40 is coloured, x 120 white,
// and row 18 above the bar white.
TEST(LoadingViewsWithIndicator, ClockAndProgressBarThroughThePage) {
    PageWindow w(390, 400);
    RecordingHost host;
    host.page.set_loaderImageType("0");
    host.fresh.set_loaderImageType("0");
    LoadingViews views(w.page(), w.top());
    LoadingIndicator indicator(host, views, nullptr);
    indicator.showVqkClock();
    GtkWidget* clock = ClockView::shareCView().widget();
    EXPECT_EQ(gtk_widget_get_parent(clock), w.windowOverlay);
    EXPECT_TRUE(gtk_widget_get_visible(clock));
    indicator.hideVqkClock();
    EXPECT_FALSE(gtk_widget_get_visible(clock));
    EXPECT_FALSE(ClockView::shareCView().isTicking());

    host.fresh.set_loaderImageType("2");
    host.fresh.set_isCloseLoad("1");
    host.fresh.set_adaptIOS7Nav("1");
    host.fresh.set_ProgressViewColor("0x3366FF");
    indicator.pageDidAppear();
    ASSERT_NE(views.progressView(), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(views.progressView()->widget()), w.pageOverlay);
    bool flag = false;
    indicator.modernProgress(0.25, flag, false);
    ASSERT_TRUE(test::runUntil([&] { return std::abs(views.progressView()->displayedProgress() - 0.25) < 1e-9; }));
    Pixels px = w.render(test::picturePath("velmora-progress-page.png").c_str());
    EXPECT_EQ(px.at(40, 21), (Rgb3{0x33, 0x66, 0xFF}));
    EXPECT_EQ(px.at(120, 21), kWhite);
    EXPECT_EQ(px.at(40, 18), kWhite);
    indicator.pageWillDisappear();
    EXPECT_FALSE(views.progressView()->isAttached());
}

// A 20x20 cut at x 90 spans the red/blue border at x 100, and the green strip at y 30 of the view
// lands on row 10 of the cut. A rectangle that overhangs is clipped to the view: 150..200 by
// 50..100 gives 50x50. A rectangle fully outside, a null widget, or a widget not on screen gives
// an empty result.
TEST(CaptureView, CutsTheRectangleOutOfWhatTheViewShows) {
    gtk_init();
    GtkWidget* window = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    // Left half red, right half blue, and a green strip 30 points down: the
    // children are drawn where they stand.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(box), TRUE);
    GtkWidget* left = solidArea(1, 0, 0);
    GtkWidget* right = solidArea(0, 0, 1);
    gtk_widget_set_hexpand(left, TRUE);
    gtk_widget_set_hexpand(right, TRUE);
    gtk_box_append(GTK_BOX(box), left);
    gtk_box_append(GTK_BOX(box), right);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_overlay_set_child(GTK_OVERLAY(overlay), box);
    GtkWidget* strip = solidArea(0, 1, 0);
    gtk_widget_set_size_request(strip, -1, 10);
    gtk_widget_set_valign(strip, GTK_ALIGN_START);
    gtk_widget_set_margin_top(strip, 30);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), strip);
    gtk_window_set_child(GTK_WINDOW(window), overlay);
    gtk_window_present(GTK_WINDOW(window));
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(overlay) && gtk_widget_get_width(overlay) == 200; }));
    test::waitFrames(overlay, 3);

    auto cut = captureView(overlay, GRAPHENE_RECT_INIT(90, 20, 20, 20));
    ASSERT_TRUE(cut);
    gdk_texture_save_to_png(cut.get(), test::picturePath("velmora-capture-cut.png").c_str());
    Pixels px = download(cut.get());
    EXPECT_EQ(px.width, 20);
    EXPECT_EQ(px.height, 20);
    EXPECT_EQ(px.at(2, 2), (Rgb3{255, 0, 0}));
    EXPECT_EQ(px.at(17, 2), (Rgb3{0, 0, 255}));
    EXPECT_EQ(px.at(5, 10), (Rgb3{0, 255, 0}));   // y 30 of the view
    EXPECT_EQ(px.at(5, 9), (Rgb3{255, 0, 0}));

    auto partly = captureView(overlay, GRAPHENE_RECT_INIT(150, 50, 100, 100));
    ASSERT_TRUE(partly);
    EXPECT_EQ(gdk_texture_get_width(partly.get()), 50);
    EXPECT_EQ(gdk_texture_get_height(partly.get()), 50);

    EXPECT_FALSE(captureView(overlay, GRAPHENE_RECT_INIT(300, 0, 10, 10)));
    EXPECT_FALSE(captureView(nullptr, GRAPHENE_RECT_INIT(0, 0, 10, 10)));
    GtkWidget* loose = gtk_label_new("not on screen");
    // Takes ownership of the floating label so it can be released after the check.
    g_object_ref_sink(loose);
    EXPECT_FALSE(captureView(loose, GRAPHENE_RECT_INIT(0, 0, 10, 10)));
    g_object_unref(loose);
    gtk_window_destroy(GTK_WINDOW(window));
}
