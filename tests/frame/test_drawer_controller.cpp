// The drawer container in a real window (run under a virtual X server).
#include "frame/drawer_controller.h"
#include "frame/navigation_controller.h"

#include "support/main_loop.h"
#include "support/recording_view_controller.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>

using namespace velmora;
using namespace std::chrono_literals;
using test::Journal;
using test::RecordingViewController;

namespace {

// The portrait size the window asks for. SetUp waits until the container is exactly this wide, and
// every expected coordinate below rests on it: for example, the open drawer's left edge at 390 −
// 240 = 150.
constexpr int kWidth = 390;
constexpr int kHeight = 844;
constexpr double kContentY = 400;  // well below the 44-point navigation bar
// A point inside the navigation bar's height. It is used wherever a pan or tap must be refused
// because it belongs to the bar.
constexpr double kBarY = 20;

// Builds the test scene and presents it as the only child of a real window: a navigation container
// with a recording page as the centre, and a recording menu as the right drawer. The shared
// journal logs the page's and menu's appearance callbacks in the order they happen.
class DrawerTest : public ::testing::Test {
protected:
    // gtk_init_check fails without a display. Asserting in the suite setup stops the whole suite
    // here, before any widget is created.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "needs a display: run under xvfb-run"; }

    void SetUp() override {
        journal = std::make_shared<Journal>();
        page = std::make_shared<RecordingViewController>("page", journal);
        centre = std::make_shared<CustomNavigationController>(page, Rgb{0.1, 0.2, 0.3});
        menu = std::make_shared<RecordingViewController>("menu", journal);
        drawer = std::make_unique<DrawerController>(centre, menu);
        // Caps the drawer at 240 points. Inside a 390-wide container drawerWidth keeps the full
        // 240, which every expected offset below uses.
        drawer->setMaximumRightDrawerWidth(240);
        drawer->setShowsShadow(false);
        // With factor 2 the closed drawer stands 240 / 2 = 120 points right of its rest place. At
        // half open it stands 60 points right, which PanFromTheRightEdgeOpensTheDrawer checks.
        drawer->setDrawerVisualStateCallback(DrawerController::parallaxVisualState(2));

        window = GTK_WINDOW(gtk_window_new());
        // The extra reference keeps the window object alive until TearDown's unref, after
        // gtk_window_destroy has run.
        g_object_ref(window);
        gtk_window_set_default_size(window, kWidth, kHeight);
        gtk_window_set_child(window, drawer->view());
        gtk_window_present(window);
        // Presentation is asynchronous. The loop runs until the allocation reaches kWidth, so no
        // geometry assertion reads a zero-sized container.
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_width(drawer->view()) == kWidth; }))
            << "window never got its size";
        // Drops the callbacks of the first show (the page appearing), so each test's journal holds
        // only what the test itself caused.
        journal->clear();
    }

    void TearDown() override {
        // The controller is released first, while its view still sits in the live window. Then the
        // window is destroyed, and the fixture's own reference is dropped last.
        drawer.reset();
        gtk_window_destroy(window);
        g_object_unref(window);
    }

    // Where a child widget stands in the container, after the next layout.
    graphene_rect_t boundsOf(GtkWidget* child) {
        // Waits one frame so a fraction that was just changed is laid out before the bounds are
        // read. The bounds are in the container's coordinates, so a centre moved left shows a
        // negative x.
        test::waitFrames(drawer->view(), 1);
        graphene_rect_t r;
        EXPECT_TRUE(gtk_widget_compute_bounds(child, drawer->view(), &r));
        return r;
    }

    bool settle() {
        // Returns false if an animation still runs after 3 s. Callers assert on it, so a stuck
        // animation fails the test instead of hanging it.
        return test::runUntil([&] { return !drawer->isAnimating(); }, 3s);
    }

    // A sample clock for synthetic pans. tick advances it by one 60 Hz frame (0.016 s) unless told
    // otherwise and returns the new time. Each updatePan call therefore gets a strictly later
    // timestamp for the velocity measurement.
    double t = 10.0;  // sample clock for synthetic pans
    double tick(double seconds = 0.016) { return t += seconds; }

    std::shared_ptr<Journal> journal;
    std::shared_ptr<RecordingViewController> page;
    std::shared_ptr<CustomNavigationController> centre;
    std::shared_ptr<RecordingViewController> menu;
    std::unique_ptr<DrawerController> drawer;
    GtkWindow* window = nullptr;
};

}  // namespace

// After SetUp the drawer is closed and its child-visible flag is off. The parent chain page →
// centre → drawer lets the page find both its navigation controller and the drawer.
TEST_F(DrawerTest, ShownWindowPutsTheCentreOnScreenAndTheDrawerAway) {
    EXPECT_TRUE(drawer->isOnScreen());
    EXPECT_TRUE(page->isOnScreen()) << "the page in the centre learns it is shown";
    EXPECT_FALSE(menu->isOnScreen());
    EXPECT_FALSE(gtk_widget_get_child_visible(menu->view()));
    EXPECT_TRUE(gtk_widget_is_ancestor(page->view(), drawer->view()));
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);
    EXPECT_EQ(page->parentViewController(), centre.get());
    EXPECT_EQ(page->drawerController(), drawer.get()) << "a page reaches the drawer through its containers";
    EXPECT_EQ(page->navigationController(), centre.get());
}

TEST_F(DrawerTest, ToggleOpensAndClosesWithAnAnimation) {
    bool opened = false;
    // The completion receives finished = true only once the animation ends. willAppear is logged
    // at once, and didAppear only when the completion runs.
    drawer->toggleRightDrawer(true, [&](bool finished) { opened = finished; });
    EXPECT_TRUE(drawer->isAnimating());
    EXPECT_FALSE(opened) << "the completion waits for the animation";
    EXPECT_EQ(*journal, (Journal{"menu:willAppear"}));
    ASSERT_TRUE(test::runUntil([&] { return opened; }, 3s));
    EXPECT_TRUE(drawer->isOpen());
    EXPECT_DOUBLE_EQ(drawer->openFraction(), 1);
    EXPECT_EQ(*journal, (Journal{"menu:willAppear", "menu:didAppear"}));

    // Open: the centre has moved left by the drawer's width, the drawer rests
    // along the right edge.
    auto c = boundsOf(centre->view());
    // At fraction 1, centreOffset is −240. The menu rests at 390 − 240 = 150 with scale 1, so it
    // is 240 wide.
    EXPECT_FLOAT_EQ(c.origin.x, -240);
    auto d = boundsOf(menu->view());
    EXPECT_FLOAT_EQ(d.origin.x, kWidth - 240);
    EXPECT_FLOAT_EQ(d.size.width, 240);

    bool closed = false;
    // A second toggle from the open state closes the drawer. When it completes, the menu is hidden
    // again and the centre is back at x 0.
    drawer->toggleRightDrawer(true, [&](bool finished) { closed = finished; });
    ASSERT_TRUE(test::runUntil([&] { return closed; }, 3s));
    EXPECT_EQ(drawer->openSide(), DrawerSide::None);
    EXPECT_FALSE(gtk_widget_get_child_visible(menu->view()));
    EXPECT_FLOAT_EQ(boundsOf(centre->view()).origin.x, 0);
    EXPECT_EQ(*journal,
              (Journal{"menu:willAppear", "menu:didAppear", "menu:willDisappear", "menu:didDisappear"}));
}

TEST_F(DrawerTest, WithoutAnimationTheChangeIsDoneOnReturn) {
    bool done = false;
    // Without animation the completion runs before openRightDrawer returns, with finished true.
    // Both appearance callbacks of each change are logged synchronously.
    drawer->openRightDrawer(false, [&](bool finished) { done = finished; });
    EXPECT_TRUE(done);
    EXPECT_TRUE(drawer->isOpen());
    drawer->closeDrawer(false);
    EXPECT_EQ(drawer->openFraction(), 0);
    EXPECT_EQ(*journal,
              (Journal{"menu:willAppear", "menu:didAppear", "menu:willDisappear", "menu:didDisappear"}));
}

TEST_F(DrawerTest, ToggleDuringAnOpeningAnimationTurnsItBack) {
    bool first = true;
    // The first completion starts as true so that the test can see it being called with false.
    drawer->toggleRightDrawer(true, [&](bool finished) { first = finished; });
    // Still opening: a loaded machine may draw the whole opening in one late
    // frame, so the toggle comes before any frame of it.
    ASSERT_TRUE(drawer->isAnimating());
    // Reverses the running opening. The overtaken completion is called at once with false, and the
    // drawer animates back to closed without the menu ever getting didAppear.
    drawer->toggleRightDrawer(true);
    EXPECT_FALSE(first) << "the overtaken open reports it did not finish";
    ASSERT_TRUE(settle());
    EXPECT_EQ(drawer->openFraction(), 0);
    EXPECT_FALSE(menu->isOnScreen());
    EXPECT_EQ(journal->back(), "menu:didDisappear");
    EXPECT_EQ(std::count(journal->begin(), journal->end(), "menu:didAppear"), 0);
}

TEST_F(DrawerTest, PanFromTheRightEdgeOpensTheDrawer) {
    // x 385 is 5 points from the right edge, inside the bezel band. At y 400 the point is below
    // the bar, so the pan is accepted.
    ASSERT_TRUE(drawer->beginPan(kWidth - 5, kContentY));
    // A move of (−4, 1) is still inside the slop. The pan stays Undecided and nothing moves. At
    // (−30, 2) it is recognised as Horizontal, and the fraction becomes 30 / 240 = 0.125; the menu
    // gets willAppear at that moment.
    EXPECT_EQ(drawer->updatePan(-4, 1, tick()), drawer::PanAxis::Undecided);
    EXPECT_EQ(drawer->openFraction(), 0) << "nothing moves before the pan is recognised";
    EXPECT_EQ(drawer->updatePan(-30, 2, tick()), drawer::PanAxis::Horizontal);
    EXPECT_NEAR(drawer->openFraction(), 30.0 / 240, 1e-9);
    EXPECT_EQ(*journal, (Journal{"menu:willAppear"}));

    // The drawer follows the finger with the parallax: half open, its view
    // stands 60 points right of its rest place.
    drawer->updatePan(-120, 2, tick());
    // −120 / 240 = 0.5. The parallax places the menu at 150 + (1 − 0.5) × 240 / 2 = 210, and the
    // centre at −120.
    EXPECT_NEAR(drawer->openFraction(), 0.5, 1e-9);
    EXPECT_FLOAT_EQ(boundsOf(menu->view()).origin.x, kWidth - 240 + 60);
    EXPECT_FLOAT_EQ(boundsOf(centre->view()).origin.x, -120);

    // The last move comes 0.3 s after the previous one, and the release another 0.3 s later. The
    // tracker's last tenth of a second then holds no movement, so the release carries no speed.
    // Position decides: 150 / 240 = 0.625 is above half, so the drawer opens.
    drawer->updatePan(-150, 2, tick(0.3));  // then the finger rests before lifting
    drawer->endPan(std::nullopt, tick(0.3));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(drawer->isOpen()) << "more than half open at a slow release";
    EXPECT_EQ(*journal, (Journal{"menu:willAppear", "menu:didAppear"}));
}

TEST_F(DrawerTest, ReleaseDecidesByVelocityThenPosition) {
    // A quick flick opens from a little way in.
    ASSERT_TRUE(drawer->beginPan(kWidth - 2, kContentY));
    drawer->updatePan(-10, 0, tick(0.01));
    // 30 points in 0.01 s is 3000 px/s, well past the 200 px/s threshold. By position alone, 40 /
    // 240 ≈ 0.17 would close the drawer. endPan gets t without a tick, so the velocity is measured
    // at the last sample.
    drawer->updatePan(-40, 0, tick(0.01));  // 3000 px/s leftwards
    drawer->endPan(std::nullopt, t);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(drawer->isOpen());

    // A slow pan back to under half closes it.
    ASSERT_TRUE(drawer->beginPan(60, kContentY));
    drawer->updatePan(150, 0, tick());
    drawer->endPan(0.0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(drawer->openFraction(), 0);

    // A slow pan to under half springs back closed.
    ASSERT_TRUE(drawer->beginPan(kWidth - 2, kContentY));
    // 100 / 240 ≈ 0.417 at zero velocity is under half, so the drawer springs back closed and the
    // menu never comes on screen.
    drawer->updatePan(-100, 0, tick());
    drawer->endPan(0.0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(drawer->openFraction(), 0);
    EXPECT_FALSE(menu->isOnScreen());
}

TEST_F(DrawerTest, PansThatMustNotOpenTheDrawer) {
    // x 369 is 21 points from the right edge, one point outside the 20-point bezel band.
    EXPECT_FALSE(drawer->beginPan(kWidth - 21, kContentY)) << "21 points from the edge";
    EXPECT_FALSE(drawer->beginPan(kWidth - 5, kBarY)) << "on the navigation bar";
    EXPECT_TRUE(drawer->isOnNavigationBar(kWidth - 5, kBarY));
    EXPECT_FALSE(drawer->isOnNavigationBar(kWidth - 5, kContentY));

    // A vertical pan from the bezel is the page's scroll, not the drawer's.
    ASSERT_TRUE(drawer->beginPan(kWidth - 5, kContentY));
    // A vertical classification abandons the pan at once. isPanning turns false, and later updates
    // of the same pan return Undecided and move nothing.
    EXPECT_EQ(drawer->updatePan(-2, 30, tick()), drawer::PanAxis::Vertical);
    EXPECT_FALSE(drawer->isPanning());
    EXPECT_EQ(drawer->updatePan(-100, 30, tick()), drawer::PanAxis::Undecided) << "ignored after that";
    ASSERT_TRUE(settle());
    EXPECT_EQ(drawer->openFraction(), 0);

    // The right menu switched off: no opening pan, while toggling still works.
    drawer->setGestureMasks(drawer::rightMenuGestureMasks(false));
    EXPECT_FALSE(drawer->beginPan(kWidth - 5, kContentY));
    drawer->toggleRightDrawer(false);
    EXPECT_TRUE(drawer->isOpen());
    EXPECT_EQ(drawer->closeDrawerGestureModeMask(), 36u) << "closing gestures stay";
    drawer->setGestureMasks(drawer::rightMenuGestureMasks(true));
    EXPECT_EQ(drawer->openDrawerGestureModeMask(), 8u);
}

TEST_F(DrawerTest, TapOnTheCentreClosesButNotOnItsBarOrOnTheDrawer) {
    drawer->openRightDrawer(false);
    // With the drawer open, a tap at y 20 falls on the bar. x 300 lies inside the drawer (150 to
    // 390). Neither tap closes. Only a tap on the visible centre's content closes, and it does so
    // with an animation.
    EXPECT_FALSE(drawer->tapCentre(50, kBarY)) << "the bar stays the bar's";
    EXPECT_FALSE(drawer->tapCentre(300, kContentY)) << "a tap in the drawer is the menu's";
    EXPECT_TRUE(drawer->isOpen());
    EXPECT_TRUE(drawer->tapCentre(50, kContentY));
    ASSERT_TRUE(settle());
    EXPECT_EQ(drawer->openFraction(), 0);
    // Once the drawer is closed, tapCentre refuses every tap, leaving it to the page.
    EXPECT_FALSE(drawer->tapCentre(50, kContentY)) << "closed: a tap is the page's";

    drawer->openRightDrawer(false);
    // With only the pan bit left, tapCentre refuses the tap, while beginPan at the same point is
    // still accepted. cancelPan then ends that pan.
    drawer->setCloseDrawerGestureModeMask(drawer::kCloseGesturePanCentre);
    EXPECT_FALSE(drawer->tapCentre(50, kContentY)) << "tap switched off";
    EXPECT_TRUE(drawer->beginPan(50, kContentY)) << "pan still closes";
    drawer->cancelPan();
}

// gtk_widget_pick follows the laid-out allocation and input targeting, so it shows which widget a
// pointer at each point would reach.
TEST_F(DrawerTest, WhileOpenTheCentreContentTakesNoInputButItsBarDoes) {
    GtkWidget* container = drawer->view();
    GtkWidget* before = gtk_widget_pick(container, 50, kContentY, GTK_PICK_DEFAULT);
    ASSERT_NE(before, nullptr);
    EXPECT_TRUE(gtk_widget_is_ancestor(before, page->view())) << "closed: the page gets the pointer";

    drawer->openRightDrawer(false);
    // Picking reads the allocation, so one frame is needed for the open layout to take effect
    // first.
    test::waitFrames(drawer->view(), 1);  // laid out open
    GtkWidget* content = gtk_widget_pick(container, 50, kContentY, GTK_PICK_DEFAULT);
    ASSERT_NE(content, nullptr);
    EXPECT_FALSE(content == page->view() || gtk_widget_is_ancestor(content, page->view()));
    // While the drawer is open, a widget with CSS name drawershield is picked over the centre's
    // content. The bar above it and the menu beside it are still picked as themselves.
    EXPECT_STREQ(gtk_widget_get_css_name(content), "drawershield");

    GtkWidget* bar = gtk_widget_pick(container, 50, kBarY, GTK_PICK_DEFAULT);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar == centre->navigationBar() || gtk_widget_is_ancestor(bar, centre->navigationBar()));

    GtkWidget* inMenu = gtk_widget_pick(container, 300, kContentY, GTK_PICK_DEFAULT);
    ASSERT_NE(inMenu, nullptr);
    EXPECT_TRUE(inMenu == menu->view() || gtk_widget_is_ancestor(inMenu, menu->view()));
}

TEST_F(DrawerTest, PullingPastTheWidthStretchesTheDrawer) {
    ASSERT_TRUE(drawer->beginPan(kWidth - 2, kContentY));
    // The first 240 points open the drawer fully. The 100 points past that count half, giving 290
    // / 240 ≈ 1.208. The stretched menu is then 240 × 1.208 = 290 wide, with its left edge at 390
    // − 290 = 100.
    drawer->updatePan(-340, 0, tick());  // 100 past the width → 50 with resistance
    const double p = drawer->openFraction();
    EXPECT_NEAR(p, 290.0 / 240, 1e-9);
    auto d = boundsOf(menu->view());
    EXPECT_NEAR(d.size.width, 240 * p, 0.01);
    EXPECT_NEAR(d.origin.x + d.size.width, kWidth, 0.01) << "the right edge stays at the window's edge";
    // At zero velocity a fraction above 1 settles open, animating back to exactly 1 and a width of
    // 240.
    drawer->endPan(0.0);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(drawer->isOpen());
    EXPECT_NEAR(boundsOf(menu->view()).size.width, 240, 0.01);
}

TEST_F(DrawerTest, ReplacingTheCentreClosesTheDrawerWithOrWithoutAnimation) {
    auto other = std::make_shared<RecordingViewController>("other", journal);
    drawer->openRightDrawer(false);
    journal->clear();

    bool done = false;
    // The swap itself happens at once: the new centre is parented to the container, the old one is
    // removed and loses its parent, and the new one reaches the drawer. Only the closing of the
    // drawer is animated, and the completion waits for it.
    drawer->setCenterViewController(other, true, [&](bool finished) { done = finished; });
    EXPECT_EQ(drawer->centerViewController(), other);
    EXPECT_EQ(gtk_widget_get_parent(other->view()), drawer->view());
    EXPECT_EQ(gtk_widget_get_parent(centre->view()), nullptr) << "the old centre leaves the container";
    EXPECT_EQ(centre->parentViewController(), nullptr);
    EXPECT_EQ(other->drawerController(), drawer.get());
    EXPECT_TRUE(drawer->isAnimating()) << "closing in an animation";
    EXPECT_FALSE(done);
    ASSERT_TRUE(test::runUntil([&] { return done; }, 3s));
    EXPECT_EQ(drawer->openFraction(), 0);
    EXPECT_EQ(*journal, (Journal{"page:willDisappear", "other:willAppear", "page:didDisappear", "other:didAppear",
                                 "menu:willDisappear", "menu:didDisappear"}));

    // The old centre, kept by its owner, goes back in without animation.
    drawer->openRightDrawer(false);
    // Without animation the drawer is closed before the call returns. The page inside the
    // returning centre comes back on screen.
    drawer->setCenterViewController(centre, false);
    EXPECT_EQ(drawer->openFraction(), 0) << "closed at once";
    EXPECT_FALSE(drawer->isAnimating());
    EXPECT_EQ(gtk_widget_get_parent(centre->view()), drawer->view());
    EXPECT_EQ(gtk_widget_get_parent(other->view()), nullptr);
    EXPECT_TRUE(page->isOnScreen());
    EXPECT_FALSE(other->isOnScreen());
    EXPECT_FLOAT_EQ(boundsOf(centre->view()).origin.x, 0);

    // Replacing while closed only swaps, and still reports done.
    bool swapped = false;
    // Already closed: nothing to animate, so the completion runs synchronously with true.
    drawer->setCenterViewController(other, true, [&](bool finished) { swapped = finished; });
    EXPECT_TRUE(swapped);
}

TEST_F(DrawerTest, NothingReachesTheContainerAfterItIsGone) {
    bool called = false;
    // Destroys the controller mid-animation. This checks that the frame clock and the completion
    // are cut off from it.
    drawer->toggleRightDrawer(true, [&](bool) { called = true; });
    ASSERT_TRUE(drawer->isAnimating());  // before any frame of it: a late frame may draw it all
    GtkWidget* container = drawer->view();
    // Keeps the container object alive past the controller, so the test can keep driving frames
    // and layout on the orphaned widget.
    g_object_ref(container);
    drawer.reset();  // mid-animation; the widget stays in the window
    EXPECT_EQ(page->drawerController(), nullptr);
    EXPECT_EQ(gtk_widget_get_parent(centre->view()), nullptr) << "the children leave the orphaned widget";
    // Frames keep coming; no tick may reach the dead controller (a touch
    // would crash here), and its completion is never called.
    test::drainPending();
    test::waitFrames(container, 5);
    EXPECT_FALSE(called);
    // Forces a layout pass on the orphaned widget after its controller is gone.
    gtk_widget_queue_resize(container);
    test::waitFrames(container, 2);
    g_object_unref(container);
}

namespace {
// Walks the widget's list of event controllers and returns the first one of the given type, or
// nullptr if there is none. Each g_list_model_get_item reference is dropped at once. The returned
// pointer is borrowed: it stays usable only while the widget holds the controller.
template <typename T>
T* findController(GtkWidget* widget, GType type) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    T* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* c = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) found = reinterpret_cast<T*>(c);
        g_object_unref(c);
    }
    g_object_unref(controllers);
    return found;
}
}  // namespace

TEST_F(DrawerTest, TheWidgetsGesturesDriveTheSamePaths) {
    auto* drag = findController<GtkGestureDrag>(drawer->view(), GTK_TYPE_GESTURE_DRAG);
    auto* click = findController<GtkGestureClick>(drawer->view(), GTK_TYPE_GESTURE_CLICK);
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(drag)), GTK_PHASE_CAPTURE)
        << "the drawer must see a pan before the page under it";

    // Drag signals carry offsets from the drag's start, not per-step deltas. −180 therefore means
    // 180 / 240 = 0.75 open, and the release at that position settles open.
    g_signal_emit_by_name(drag, "drag-begin", double(kWidth - 4), kContentY);
    EXPECT_TRUE(drawer->isPanning());
    g_signal_emit_by_name(drag, "drag-update", -60.0, 1.0);
    g_signal_emit_by_name(drag, "drag-update", -180.0, 1.0);
    EXPECT_NEAR(drawer->openFraction(), 0.75, 1e-9);
    g_signal_emit_by_name(drag, "drag-end", -180.0, 1.0);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(drawer->isOpen());

    // A release at x 40 lies on the visible centre of the open drawer, so it closes the drawer
    // through the same path as tapCentre.
    g_signal_emit_by_name(click, "released", 1, 40.0, kContentY);
    ASSERT_TRUE(settle());
    EXPECT_EQ(drawer->openFraction(), 0);

    // x 100 on a closed drawer lies outside the bezel band, so drag-begin starts no pan.
    g_signal_emit_by_name(drag, "drag-begin", 100.0, kContentY);
    EXPECT_FALSE(drawer->isPanning()) << "a pan in the middle of a closed drawer's page is the page's";
}

namespace {
struct Pixel {
    int r, g, b;
};

// Renders a widget as it would appear and reads one pixel.
class Rendered {
public:
    // Snapshots the widget through a paintable into a render node, then renders that node with the
    // window's own renderer into a texture. Width and height are then taken from the texture, so
    // at and the buffer size follow the texture's pixels.
    explicit Rendered(GtkWidget* widget) {
        width_ = gtk_widget_get_width(widget);
        height_ = gtk_widget_get_height(widget);
        GdkPaintable* paintable = gtk_widget_paintable_new(widget);
        GtkSnapshot* snapshot = gtk_snapshot_new();
        gdk_paintable_snapshot(paintable, snapshot, width_, height_);
        GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
        GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
        graphene_rect_t viewport = GRAPHENE_RECT_INIT(0.f, 0.f, float(width_), float(height_));
        GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
        width_ = gdk_texture_get_width(texture);
        height_ = gdk_texture_get_height(texture);
        data_.resize(size_t(width_) * height_ * 4);
        gdk_texture_download(texture, data_.data(), size_t(width_) * 4);
        g_object_unref(texture);
        gsk_render_node_unref(node);
        g_object_unref(paintable);
    }
    Pixel at(int x, int y) const {
        // gdk_texture_download writes GDK's default layout: B, G, R, A with premultiplied alpha.
        // For opaque pixels the colour channels come out unchanged.
        const guchar* p = &data_[(size_t(y) * width_ + x) * 4];  // B, G, R, A
        return {p[2], p[1], p[0]};
    }

private:
    int width_ = 0, height_ = 0;
    std::vector<guchar> data_;
};

// Adds an application-priority CSS provider to the widget's own style context. The provider is
// unreffed right away because the style context holds its own reference.
void paint(GtkWidget* widget, const char* colour) {
    GtkCssProvider* provider = gtk_css_provider_new();
    std::string css = std::string("* { background-color: ") + colour + "; }";
    gtk_css_provider_load_from_data(provider, css.c_str(), -1);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
}
}  // namespace

TEST_F(DrawerTest, OnScreenTheBarHasItsColourAndTheCentreCoversTheDrawer) {
    paint(menu->view(), "#ff0000");
    test::waitFrames(drawer->view(), 1);
    Pixel bar = Rendered(drawer->view()).at(120, 40);  // clear of the title
    // 0.1, 0.2 and 0.3 times 255 give 25.5, 51 and 76.5. Rounded, these are 26, 51 and 77, which
    // are 0x1A, 0x33 and 0x4D.
    EXPECT_EQ(bar.r, 0x1A);  // the tint given to the navigation container: 0.1, 0.2, 0.3
    EXPECT_EQ(bar.g, 0x33);
    EXPECT_EQ(bar.b, 0x4D);

    ASSERT_TRUE(drawer->beginPan(kWidth - 2, kContentY));
    // −120 is half open. The centre spans −120 to 270, and the menu's view starts at 150 + 60 =
    // 210.
    drawer->updatePan(-120, 0, tick());  // half open: the centre ends at 270
    test::waitFrames(drawer->view(), 1);
    Rendered half(drawer->view());
    // x 240 is inside the centre but also inside the red menu's area. A white pixel there shows
    // the centre is drawn over the drawer.
    Pixel underCentre = half.at(240, 600);  // the drawer's view starts at 210, behind the centre
    EXPECT_EQ(underCentre.r, 255);
    EXPECT_EQ(underCentre.g, 255) << "the drawer must not show through the centre's page";
    // x 300 lies past the centre's right edge at 270, so the red menu must show there.
    Pixel beside = half.at(300, 600);
    EXPECT_EQ(beside.r, 255);
    EXPECT_EQ(beside.g, 0) << "the drawer shows beside the centre";
    drawer->cancelPan();
}
