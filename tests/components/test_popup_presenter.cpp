// The popup presenter in a real window (run under a virtual X server).
#include "components/popup_presenter.h"
#include "frame/navigation_controller.h"

#include "support/main_loop.h"
#include "support/recording_view_controller.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::popup;
using namespace std::chrono_literals;
using test::Journal;
using test::RecordingViewController;

namespace {

// Window size in pixels; widget bounds and sampled pixels are compared against these.
constexpr int kWidth = 390;
constexpr int kHeight = 844;

struct Colour {
    double r, g, b;
};
constexpr Colour kFrameBlue{0, 0, 1};
constexpr Colour kPopupRed{1, 0, 0};

// A plain area painted in one colour.
GtkWidget* colourArea(const Colour& colour) {
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_set_hexpand(area, TRUE);
    gtk_widget_set_vexpand(area, TRUE);
    // The colour is copied to the heap and handed to the draw function; the destroy notify frees
    // it when the area drops the draw function.
    auto* c = new Colour(colour);
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(area),
        [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
            auto* c = static_cast<Colour*>(data);
            cairo_set_source_rgb(cr, c->r, c->g, c->b);
            cairo_paint(cr);
        },
        c, [](gpointer data) { delete static_cast<Colour*>(data); });
    return area;
}

// What a widget shows now, rendered by the window's own renderer.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> bytes;  // B G R A per pixel (premultiplied)
    // Red, green and blue of one pixel, 0…255.
    std::array<int, 3> at(int x, int y) const {
        // Offsets into a tightly packed buffer of four bytes per pixel. The bytes are blue, green,
        // red, alpha, so they are reversed here; for opaque pixels premultiplication leaves them
        // unchanged.
        const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
        return {p[2], p[1], p[0]};
    }
};

// Renders a widget with its window's renderer into a texture, writes that to a PNG at path for
// inspection and returns its pixels. The widget must sit in a realized window, since the renderer
// comes from its native.
Picture snapshotToPng(GtkWidget* widget, const std::string& path) {
    Picture picture;
    picture.width = gtk_widget_get_width(widget);
    picture.height = gtk_widget_get_height(widget);
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable, snapshot, picture.width, picture.height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    // Without a render node the picture keeps its size but holds no bytes.
    if (!node) return picture;
    GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(widget));
    graphene_rect_t bounds = GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(picture.width),
                                                static_cast<float>(picture.height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &bounds);
    gsk_render_node_unref(node);
    gdk_texture_save_to_png(texture, path.c_str());
    // Downloads with a stride of width × 4, the packing that at() assumes.
    picture.stride = picture.width * 4;
    picture.bytes.resize(static_cast<std::size_t>(picture.stride) * picture.height);
    gdk_texture_download(texture, picture.bytes.data(), picture.stride);
    g_object_unref(texture);
    return picture;
}

// Loose thresholds so that blended or antialiased pixels still count as the pure colour.
bool isRed(std::array<int, 3> rgb) { return rgb[0] > 200 && rgb[1] < 50 && rgb[2] < 50; }
bool isBlue(std::array<int, 3> rgb) { return rgb[0] < 50 && rgb[1] < 50 && rgb[2] > 200; }

// A page that notes, at each appearance call, whether its view is in the window.
class WindowAwarePage : public RecordingViewController {
public:
    using RecordingViewController::RecordingViewController;
    std::vector<bool> inWindowAtDidDisappear;
    void viewDidDisappear(bool animated) override {
        // Notes true only if the view is loaded and still attached to a window root when
        // did-disappear arrives.
        inWindowAtDidDisappear.push_back(isViewLoaded() && gtk_widget_get_root(view()) != nullptr);
        RecordingViewController::viewDidDisappear(animated);
    }
};

// A page that closes its own presentation at once and then goes on using
// itself, as a page's back action does.
class SelfClosingPage : public ViewController {
public:
    int clicks = 0;
    // Dismisses its own presentation without animation and then keeps touching itself; the test
    // relies on the presenter keeping the page alive through this call.
    void closeYourself() {
        if (auto* presenter = PopupPresenter::presenterOf(this)) presenter->dismiss(this, false);
        ++clicks;  // still here after the dismissal
        navigationItem().setTitle("closed");
    }

protected:
    GtkWidget* loadView() override { return gtk_box_new(GTK_ORIENTATION_VERTICAL, 0); }
};

class PopupPresenterTest : public ::testing::Test {
protected:
    // An ASSERT in the static suite setup fails every test of the suite when GTK can't start.
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "needs a display: run under xvfb-run"; }

    void SetUp() override {
        journal = std::make_shared<Journal>();
        window = GTK_WINDOW(gtk_window_new());
        // The extra reference keeps the pointer valid through gtk_window_destroy in TearDown,
        // where the matching unref follows.
        g_object_ref(window);
        gtk_window_set_default_size(window, kWidth, kHeight);
        overlay = gtk_overlay_new();
        frame = colourArea(kFrameBlue);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), frame);
        gtk_window_set_child(window, overlay);
        gtk_window_present(window);
        // Waits until the window is laid out at full width before the presenter is created on the
        // overlay.
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_width(overlay) == kWidth; }))
            << "window never got its size";
        presenter = std::make_unique<PopupPresenter>(GTK_OVERLAY(overlay));
    }

    void TearDown() override {
        // The presenter goes first, while the overlay it adds layers to still exists.
        presenter.reset();
        gtk_window_destroy(window);
        g_object_unref(window);
    }

    graphene_rect_t boundsOf(GtkWidget* widget) {
        graphene_rect_t r = GRAPHENE_RECT_INIT(0.f, 0.f, 0.f, 0.f);
        // Bounds in overlay coordinates; the test fails if the widget isn't in the overlay's tree.
        EXPECT_TRUE(gtk_widget_compute_bounds(widget, overlay, &r));
        return r;
    }
    // Waits up to five seconds for every entrance and exit animation to end.
    bool settle() { return test::runUntil([&] { return !presenter->isAnimating(); }, 5s); }
    // The widget the pointer would reach at a point of the window.
    GtkWidget* pick(double x, double y) { return gtk_widget_pick(overlay, x, y, GTK_PICK_DEFAULT); }
    // Counts overlay children other than the frame, that is, the layers the presenter has added;
    // zero means every presentation has been removed.
    int layersInOverlay() {
        int n = 0;
        for (GtkWidget* c = gtk_widget_get_first_child(overlay); c; c = gtk_widget_get_next_sibling(c))
            if (c != frame) ++n;
        return n;
    }

    std::shared_ptr<Journal> journal;
    GtkWindow* window = nullptr;
    GtkWidget* overlay = nullptr;
    GtkWidget* frame = nullptr;
    std::unique_ptr<PopupPresenter> presenter;
};

}  // namespace

TEST_F(PopupPresenterTest, PopupSlidesInFromTheTopOverTheWholeWindow) {
    auto popup = std::make_shared<WidgetViewController>(colourArea(kPopupRed), "popup");
    // A three-second slide so that the wait below can catch an offset mid-slide.
    presenter->setSlideSeconds(3);  // slow, to catch it on the way
    ASSERT_TRUE(presenter->presentPopup(popup, *animationForType(4)));
    EXPECT_TRUE(presenter->isAnimating());
    EXPECT_EQ(PopupPresenter::presenterOf(popup.get()), presenter.get());

    // Mid-way: the popup has come down part of the window; the frame still
    // shows below it.
    ASSERT_TRUE(test::runUntil([&] {
        // Offsets are fractions of the window: a dy between −0.6 and −0.3 puts the popup's top
        // between about 506 and 253 pixels above the window, inside the looser bounds checked
        // below.
        auto o = presenter->offsetOf(popup.get());
        return o.dy > -0.6 && o.dy < -0.3;
    }));
    test::waitFrames(overlay, 1);  // laid out where the slide has got to
    const graphene_rect_t mid = boundsOf(popup->view());
    EXPECT_FLOAT_EQ(mid.size.width, kWidth);
    EXPECT_FLOAT_EQ(mid.size.height, kHeight);
    EXPECT_EQ(mid.origin.x, 0);
    EXPECT_LT(mid.origin.y, -100);
    EXPECT_GT(mid.origin.y, -kHeight + 100);
    // The popup's lower edge; samples 30 pixels either side expect red above it and the blue frame
    // below.
    const int edge = static_cast<int>(mid.origin.y + kHeight);  // the popup's lower edge
    Picture during = snapshotToPng(overlay, test::picturePath("popup-presenter-midway.png"));
    ASSERT_EQ(during.width, kWidth);
    EXPECT_TRUE(isRed(during.at(kWidth / 2, 5)));
    EXPECT_TRUE(isRed(during.at(kWidth / 2, edge - 30)));
    EXPECT_TRUE(isBlue(during.at(kWidth / 2, edge + 30)));
    EXPECT_TRUE(isBlue(during.at(kWidth / 2, kHeight - 5)));
    // While it slides, the frame under it takes no input.
    EXPECT_NE(pick(kWidth / 2.0, kHeight - 5.0), frame);

    ASSERT_TRUE(settle());
    test::waitFrames(overlay, 1);  // laid out where the slide has got to
    const graphene_rect_t rest = boundsOf(popup->view());
    EXPECT_EQ(rest.origin.x, 0);
    EXPECT_EQ(rest.origin.y, 0);
    EXPECT_EQ(presenter->offsetOf(popup.get()), (UnitOffset{}));
    Picture atRest = snapshotToPng(overlay, test::picturePath("popup-presenter-rest.png"));
    EXPECT_TRUE(isRed(atRest.at(kWidth / 2, 5)));
    EXPECT_TRUE(isRed(atRest.at(kWidth / 2, kHeight - 5)));
    EXPECT_TRUE(isRed(atRest.at(5, kHeight / 2)));
    // At rest the picked widget is the popup's layer or inside it, so the popup takes input.
    EXPECT_TRUE(gtk_widget_is_ancestor(pick(kWidth / 2.0, kHeight / 2.0), presenter->layerOf(popup.get())) ||
                pick(kWidth / 2.0, kHeight / 2.0) == presenter->layerOf(popup.get()));
}

TEST_F(PopupPresenterTest, EntrancesStartFromTheEdgeOfTheirType) {
    struct Case {
        int type;
        bool vertical;
        bool fromNegative;  // from the top or from the left
    };
    // Types 1 and 4 slide vertically, from below and from above; types 6 and 7 slide horizontally,
    // from the left and from the right.
    for (const Case c : {Case{1, true, false}, Case{4, true, true}, Case{6, false, true}, Case{7, false, false}}) {
        auto popup = std::make_shared<RecordingViewController>("popup", journal);
        presenter->setSlideSeconds(3);
        ASSERT_TRUE(presenter->presentPopup(popup, *animationForType(c.type)));
        ASSERT_TRUE(test::runUntil([&] {
            auto o = presenter->offsetOf(popup.get());
            // A sum of |dx| and |dy| under 0.9 means the popup has come at least a tenth of the
            // way in.
            return std::abs(o.dx) + std::abs(o.dy) < 0.9;
        }));
        test::waitFrames(overlay, 1);  // laid out where the slide has got to
        const graphene_rect_t r = boundsOf(popup->view());
        const float along = c.vertical ? r.origin.y : r.origin.x;
        const float across = c.vertical ? r.origin.x : r.origin.y;
        EXPECT_EQ(across, 0) << c.type;
        if (c.fromNegative)
            EXPECT_LT(along, -1) << c.type;
        else
            EXPECT_GT(along, 1) << c.type;
        // Closing without animation each round leaves no presentation behind for the next case.
        presenter->dismiss(popup.get(), false);
        EXPECT_EQ(presenter->presentationCount(), 0u);
    }
}

TEST_F(PopupPresenterTest, AppearanceCallsAndCallbacksComeInOrder) {
    auto popup = std::make_shared<WindowAwarePage>("popup", journal);
    // An animated present whose callback runs once the popup has been dismissed.
    ASSERT_TRUE(presenter->presentPopup(popup, PopupAnimation::SlideUp, true,
                                        [&] { journal->push_back("dismissed"); }));
    EXPECT_EQ(*journal, (Journal{"popup:willAppear"})) << "will-appear as the entrance starts";
    ASSERT_TRUE(settle());
    EXPECT_EQ(*journal, (Journal{"popup:willAppear", "popup:didAppear"}));

    journal->clear();
    // Close code "2" slides out to the bottom; the journal shows this dismiss call's completion
    // running before the presentation's own callback.
    ASSERT_TRUE(presenter->dismiss(popup.get(), closeAnimationForCode("2"), true,
                                   [&] { journal->push_back("closed"); }));
    EXPECT_EQ(*journal, (Journal{"popup:willDisappear"}));
    EXPECT_TRUE(presenter->isPresented(popup.get())) << "counts until it has left";
    ASSERT_TRUE(settle());
    EXPECT_EQ(*journal, (Journal{"popup:willDisappear", "popup:didDisappear", "closed", "dismissed"}));
    EXPECT_EQ(popup->inWindowAtDidDisappear, (std::vector<bool>{false})) << "did-disappear once it has left";
    EXPECT_EQ(presenter->presentationCount(), 0u);
    EXPECT_EQ(layersInOverlay(), 0);
    EXPECT_EQ(PopupPresenter::presenterOf(popup.get()), nullptr);
    EXPECT_EQ(pick(kWidth / 2.0, kHeight / 2.0), frame) << "the frame takes input again";
}

TEST_F(PopupPresenterTest, WithoutAnimationEverythingHappensOnReturn) {
    auto popup = std::make_shared<RecordingViewController>("popup", journal);
    bool dismissed = false;
    // Without animation, presentPopup returns with both appearance calls made and the popup at
    // rest.
    ASSERT_TRUE(presenter->presentPopup(popup, PopupAnimation::SlideDown, false, [&] { dismissed = true; }));
    EXPECT_EQ(*journal, (Journal{"popup:willAppear", "popup:didAppear"}));
    EXPECT_FALSE(presenter->isAnimating());
    test::waitFrames(overlay, 1);  // laid out
    EXPECT_EQ(boundsOf(popup->view()).origin.y, 0);
    ASSERT_TRUE(presenter->dismiss(popup.get(), PopupAnimation::SlideLeft, false));
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(*journal, (Journal{"popup:willAppear", "popup:didAppear", "popup:willDisappear",
                                 "popup:didDisappear"}));
    EXPECT_EQ(layersInOverlay(), 0);
}

TEST_F(PopupPresenterTest, ClosingDuringTheEntranceTurnsItAround) {
    auto popup = std::make_shared<RecordingViewController>("popup", journal);
    presenter->setSlideSeconds(1);
    ASSERT_TRUE(presenter->presentPopup(popup, PopupAnimation::SlideUp));
    // During the entrance, before any frame of it (a late frame may draw it all).
    ASSERT_TRUE(presenter->isAnimating());
    // Closing before the entrance ends reverses it, so the journal never gets a didAppear.
    ASSERT_TRUE(presenter->dismiss(popup.get(), PopupAnimation::SlideDown));
    ASSERT_TRUE(settle());
    EXPECT_EQ(*journal, (Journal{"popup:willAppear", "popup:willDisappear", "popup:didDisappear"}))
        << "it never finished appearing";
    EXPECT_EQ(presenter->presentationCount(), 0u);
}

TEST_F(PopupPresenterTest, SwipeInTheConfiguredDirectionClosesThePopup) {
    auto popup = std::make_shared<WidgetViewController>(colourArea(kPopupRed), "popup");
    bool dismissed = false;
    ASSERT_TRUE(presenter->presentPopup(popup, PopupAnimation::SlideDown, true, [&] { dismissed = true; }));
    ASSERT_TRUE(settle());
    // The start-up animation texts "0", "1": swipe left, slide out to the left.
    std::string code = "1";
    ASSERT_TRUE(presenter->closeOnSwipe(popup.get(), swipeDirectionForCode(code),
                                        [&] { return closeAnimationForCode(code); }));
    SwipeRecognizer* swipe = presenter->swipeRecognizerFor(popup.get());
    ASSERT_NE(swipe, nullptr);
    EXPECT_EQ(swipe->direction(), SwipeDirection::Left);

    // Strokes that are not the swipe leave it where it is.
    swipe->begin(1.0);
    swipe->update(40, 0, 1.05);
    // The stroke moves 120 to the right, against the configured leftward direction.
    EXPECT_EQ(swipe->end(120, 0, 1.1), SwipeVerdict::Failed) << "rightwards";
    swipe->begin(2.0);
    swipe->update(-30, 0, 2.2);
    // −80 over 0.6 seconds is too slow to count.
    EXPECT_EQ(swipe->end(-80, 0, 2.6), SwipeVerdict::Failed) << "too slow";
    swipe->begin(3.0);
    // A stroke more vertical than horizontal fails at its first update.
    EXPECT_EQ(swipe->update(-10, 60, 3.05), SwipeVerdict::Failed) << "downwards";
    swipe->end(-10, 60, 3.1);
    // Fence: what the strokes queued has run, and frames have been drawn since.
    test::drainPending();
    test::waitFrames(overlay, 2);
    EXPECT_FALSE(presenter->isAnimating());
    EXPECT_EQ(presenter->offsetOf(popup.get()), (UnitOffset{}));

    // The AnimationWay command may change the code before the swipe: the
    // close uses the value at the moment of the swipe (2: to the bottom).
    code = "2";
    presenter->setSlideSeconds(1);
    swipe->begin(5.0);
    EXPECT_EQ(swipe->update(-4, 1, 5.01), SwipeVerdict::Possible);
    EXPECT_EQ(swipe->update(-35, 3, 5.05), SwipeVerdict::Possible);
    // −75 within 0.09 seconds is recognised during update, without waiting for end, and the close
    // starts at once.
    EXPECT_EQ(swipe->update(-75, 5, 5.09), SwipeVerdict::Recognized);
    EXPECT_TRUE(presenter->isAnimating());
    // Moves after recognition do not close it twice.
    swipe->update(-150, 5, 5.12);
    swipe->end(-150, 5, 5.15);

    // A positive dy means the popup is leaving downwards, as code "2" asks.
    ASSERT_TRUE(test::runUntil([&] { return presenter->offsetOf(popup.get()).dy > 0.1; }));
    test::waitFrames(overlay, 1);  // laid out where the slide has got to
    const graphene_rect_t leaving = boundsOf(popup->view());
    EXPECT_EQ(leaving.origin.x, 0);
    EXPECT_GT(leaving.origin.y, 0) << "slides out at the bottom";
    snapshotToPng(overlay, test::picturePath("popup-presenter-swipe-out.png"));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(presenter->presentationCount(), 0u);
}

TEST_F(PopupPresenterTest, SwipeWithTheStartUpCodeSlidesOutToTheLeft) {
    auto popup = std::make_shared<RecordingViewController>("popup", journal);
    ASSERT_TRUE(presenter->presentPopup(popup, PopupAnimation::SlideUp, false));
    ASSERT_TRUE(presenter->closeOnSwipe(popup.get(), swipeDirectionForCode("1"),
                                        [] { return closeAnimationForCode("1"); }));
    presenter->setSlideSeconds(1);
    SwipeRecognizer* swipe = presenter->swipeRecognizerFor(popup.get());
    swipe->begin(1.0);
    // One quick leftward move (−60 in 0.08 seconds) is enough for recognition and the close.
    swipe->update(-60, 2, 1.08);
    ASSERT_TRUE(test::runUntil([&] { return presenter->offsetOf(popup.get()).dx < -0.1; }));
    test::waitFrames(overlay, 1);  // laid out where the slide has got to
    EXPECT_LT(boundsOf(popup->view()).origin.x, 0);
    EXPECT_EQ(boundsOf(popup->view()).origin.y, 0);
    ASSERT_TRUE(settle());
    EXPECT_EQ(journal->back(), "popup:didDisappear");
}

TEST_F(PopupPresenterTest, PresentedNavigationContainerSlidesUpAndItsPageDismissesItDownwards) {
    auto page = std::make_shared<RecordingViewController>("presented", journal);
    auto nav = std::make_shared<CustomNavigationController>(page, Rgb{0.2, 0.4, 0.6});
    std::weak_ptr<CustomNavigationController> navAlive = nav;
    bool dismissed = false;
    presenter->setSlideSeconds(1);
    // presentModally slides the container up from the bottom.
    ASSERT_TRUE(presenter->presentModally(nav, true, [&] { dismissed = true; }));
    EXPECT_TRUE(presenter->isModal(page.get())) << "found through the page inside";
    EXPECT_EQ(*journal, (Journal{"presented:willAppear"})) << "the container passes its appearance on";

    // A dy under 0.7 means the container has risen at least 30% of the window.
    ASSERT_TRUE(test::runUntil([&] { return presenter->offsetOf(nav.get()).dy < 0.7; }));
    test::waitFrames(overlay, 1);  // laid out where the slide has got to
    const graphene_rect_t rising = boundsOf(nav->view());
    EXPECT_GT(rising.origin.y, 10) << "comes up from the bottom";
    EXPECT_EQ(rising.origin.x, 0);
    // The page draws nothing of its own: the presentation's opaque ground
    // shows, not the frame underneath; the frame shows above it.
    const int top = static_cast<int>(rising.origin.y);
    Picture during = snapshotToPng(overlay, test::picturePath("popup-presenter-modal-midway.png"));
    // Ten pixels above the container's top edge the blue frame still shows.
    EXPECT_TRUE(isBlue(during.at(kWidth / 2, top - 10)));
    // Ground sampled 200 pixels below the top, clamped to stay inside the window.
    const auto ground = during.at(kWidth / 2, std::min(top + 200, kHeight - 5));
    EXPECT_EQ(ground, (std::array<int, 3>{255, 255, 255}));
    ASSERT_TRUE(settle());
    EXPECT_EQ(*journal, (Journal{"presented:willAppear", "presented:didAppear"}));
    test::waitFrames(overlay, 1);  // laid out where the slide has got to
    EXPECT_EQ(boundsOf(nav->view()).origin.y, 0);
    EXPECT_FLOAT_EQ(boundsOf(nav->view()).size.height, kHeight);

    // The page, deep inside the container, closes its presentation.
    PopupPresenter* own = PopupPresenter::presenterOf(page.get());
    ASSERT_EQ(own, presenter.get());
    journal->clear();
    // dismiss is called with the page, not the container; the presenter resolves it to the
    // container's presentation.
    ASSERT_TRUE(own->dismiss(page.get(), true));
    EXPECT_EQ(*journal, (Journal{"presented:willDisappear"}));
    ASSERT_TRUE(test::runUntil([&] { return presenter->offsetOf(nav.get()).dy > 0.1; }));
    test::waitFrames(overlay, 1);  // laid out where the slide has got to
    EXPECT_GT(boundsOf(nav->view()).origin.y, 10) << "goes down";
    ASSERT_TRUE(settle());
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(*journal, (Journal{"presented:willDisappear", "presented:didDisappear"}));

    nav.reset();
    // The presenter still holds the container after the dismissal, until a later turn of the main
    // loop.
    EXPECT_FALSE(navAlive.expired()) << "kept until a later loop turn";
    ASSERT_TRUE(test::runUntil([&] { return navAlive.expired(); }, 1s)) << "then let go";
}

TEST_F(PopupPresenterTest, APageMayCloseItsOwnPresentationWithoutAnimationAndGoOn) {
    auto page = std::make_shared<SelfClosingPage>();
    std::weak_ptr<SelfClosingPage> alive = page;
    ASSERT_TRUE(presenter->presentModally(page, false));
    SelfClosingPage* raw = page.get();
    // The presenter's reference is now the only strong one.
    page.reset();  // only the presenter holds it now
    raw->closeYourself();
    EXPECT_EQ(raw->clicks, 1);
    EXPECT_EQ(presenter->presentationCount(), 0u);
    EXPECT_FALSE(alive.expired());
    ASSERT_TRUE(test::runUntil([&] { return alive.expired(); }, 1s));
}

TEST_F(PopupPresenterTest, PresentationsStackAndCloseIndependently) {
    auto lower = std::make_shared<RecordingViewController>("lower", journal);
    auto upper = std::make_shared<RecordingViewController>("upper", journal);
    ASSERT_TRUE(presenter->presentModally(lower, false));
    ASSERT_TRUE(presenter->presentPopup(upper, PopupAnimation::SlideDown, false));
    // The later presentation is the top one.
    EXPECT_EQ(presenter->topPresentedViewController(), upper.get());
    EXPECT_EQ(presenter->presentationCount(), 2u);
    test::waitFrames(overlay, 1);  // laid out where the slide has got to
    GtkWidget* hit = pick(kWidth / 2.0, kHeight / 2.0);
    EXPECT_TRUE(hit == upper->view() || gtk_widget_is_ancestor(hit, upper->view())) << "the later one is on top";

    // Presenting a controller that is already presented fails.
    EXPECT_FALSE(presenter->presentPopup(upper, PopupAnimation::SlideUp, false)) << "already presented";
    auto nav = std::make_shared<CustomNavigationController>(std::make_shared<RecordingViewController>("x", journal));
    // A page already inside a container cannot be presented on its own.
    EXPECT_FALSE(presenter->presentPopup(std::shared_ptr<ViewController>(nav->viewControllers().front()),
                                         PopupAnimation::SlideUp, false))
        << "a page inside a container is presented with its container";
    EXPECT_FALSE(presenter->presentPopup(nullptr, PopupAnimation::SlideUp, false));

    journal->clear();
    ASSERT_TRUE(presenter->dismiss(lower.get(), false));
    EXPECT_EQ(*journal, (Journal{"lower:willDisappear", "lower:didDisappear"}));
    EXPECT_EQ(presenter->topPresentedViewController(), upper.get());
    // Closing the lower presentation leaves the upper one shown.
    EXPECT_TRUE(upper->isOnScreen());
    EXPECT_FALSE(presenter->dismiss(lower.get(), false)) << "nothing left to close for it";
}

TEST_F(PopupPresenterTest, ASecondCloseJoinsTheFirst) {
    auto popup = std::make_shared<RecordingViewController>("popup", journal);
    ASSERT_TRUE(presenter->presentPopup(popup, PopupAnimation::SlideUp, false));
    int dismissals = 0, completions = 0;
    presenter->setSlideSeconds(1);
    ASSERT_TRUE(presenter->dismiss(popup.get(), PopupAnimation::SlideLeft, true, [&] { ++completions; }));
    ASSERT_TRUE(presenter->isAnimating());  // the close under way
    // A second animated dismiss during a close joins it: its completion is kept, but the exit
    // direction stays as it was.
    ASSERT_TRUE(presenter->dismiss(popup.get(), PopupAnimation::SlideRight, true, [&] { ++completions; }));
    // A dx of at most zero means the popup is still heading left, not right.
    EXPECT_LE(presenter->offsetOf(popup.get()).dx, 0) << "keeps its way out to the left";
    // Without animation, the close ends at once.
    ASSERT_TRUE(presenter->dismiss(popup.get(), PopupAnimation::SlideRight, false, [&] { ++dismissals; }));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(dismissals, 1);
    // Three dismiss calls, yet only one did-disappear.
    EXPECT_EQ(std::count(journal->begin(), journal->end(), "popup:didDisappear"), 1);
    EXPECT_EQ(presenter->presentationCount(), 0u);
}

TEST_F(PopupPresenterTest, NothingReachesAPresenterThatIsGone) {
    auto popup = std::make_shared<RecordingViewController>("popup", journal);
    std::weak_ptr<RecordingViewController> alive = popup;
    bool called = false;
    presenter->setSlideSeconds(1);
    ASSERT_TRUE(presenter->presentPopup(popup, PopupAnimation::SlideUp, true, [&] { called = true; }));
    // Installs a swipe recognizer, so teardown must remove it as well.
    ASSERT_TRUE(presenter->closeOnSwipe(popup.get(), SwipeDirection::Left, [] { return PopupAnimation::SlideLeft; }));
    ASSERT_TRUE(presenter->isAnimating());  // the entrance under way
    popup.reset();
    // Destroying the presenter mid-entrance releases the controller and sends it will- and
    // did-disappear, but runs no dismissal callback.
    presenter.reset();  // mid-entrance
    EXPECT_TRUE(alive.expired()) << "the presenter let its controller go";
    EXPECT_FALSE(called) << "no callback from a presenter on its way out";
    EXPECT_EQ(layersInOverlay(), 0);
    EXPECT_EQ(*journal, (Journal{"popup:willAppear", "popup:willDisappear", "popup:didDisappear"}));
    // Fence: frames drawn and queued turns run since; no frame tick, idle or
    // gesture reaches the freed objects (a touch would crash here).
    test::drainPending();
    test::waitFrames(overlay, 3);

    // The same while a close is under way.
    presenter = std::make_unique<PopupPresenter>(GTK_OVERLAY(overlay));
    auto second = std::make_shared<RecordingViewController>("second", journal);
    ASSERT_TRUE(presenter->presentPopup(second, PopupAnimation::SlideUp, false));
    presenter->setSlideSeconds(1);
    ASSERT_TRUE(presenter->dismiss(second.get(), PopupAnimation::SlideDown, true, [&] { called = true; }));
    ASSERT_TRUE(presenter->isAnimating());  // the close under way
    presenter.reset();
    EXPECT_FALSE(called);
    // After teardown in the middle of a close, the controller's appearance state is Off.
    EXPECT_EQ(second->appearanceState(), ViewController::AppearanceState::Off);
    test::drainPending();
    test::waitFrames(overlay, 3);
    EXPECT_FALSE(called);
}

TEST_F(PopupPresenterTest, KeysGoToThePopupAndBackToThePageUnderneathAfterwards) {
    // A frame with a text field that has the keyboard.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* frameField = gtk_entry_new();
    gtk_box_append(GTK_BOX(box), frameField);
    // Replaces the blue frame as the overlay's child; frame is updated so that layersInOverlay
    // still skips it.
    gtk_overlay_set_child(GTK_OVERLAY(overlay), box);
    frame = box;
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(frameField); }));
    // grab_focus returns false when the field can't take focus.
    ASSERT_TRUE(gtk_widget_grab_focus(frameField));
    GtkRoot* root = GTK_ROOT(window);
    auto focusIsIn = [&](GtkWidget* w) {
        GtkWidget* f = gtk_root_get_focus(root);
        return f && (f == w || gtk_widget_is_ancestor(f, w));
    };
    ASSERT_TRUE(focusIsIn(frameField));

    GtkWidget* popupBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* popupField = gtk_entry_new();
    gtk_box_append(GTK_BOX(popupBox), popupField);
    auto popup = std::make_shared<WidgetViewController>(popupBox, "popup");
    ASSERT_TRUE(presenter->presentPopup(popup, PopupAnimation::SlideUp));
    // The popup's field gets the focus as soon as presenting starts.
    EXPECT_TRUE(focusIsIn(popupField)) << "from the start of the entrance";
    ASSERT_TRUE(settle());
    ASSERT_TRUE(presenter->dismiss(popup.get(), PopupAnimation::SlideDown));
    ASSERT_TRUE(settle());
    // Once the popup has left, focus returns to the field that had it.
    EXPECT_TRUE(focusIsIn(frameField));

    // A popup without anything to type into still takes the keys from the page.
    auto plain = std::make_shared<RecordingViewController>("plain", journal);
    ASSERT_TRUE(presenter->presentPopup(plain, PopupAnimation::SlideUp, false));
    // Even a popup with nothing to type into takes the focus from the page.
    EXPECT_FALSE(focusIsIn(frameField));
    ASSERT_TRUE(presenter->dismiss(plain.get(), false));
    EXPECT_TRUE(focusIsIn(frameField));
}

TEST_F(PopupPresenterTest, RecognizerLeavesItsWidgetWhenItGoesAndOutlivesAWidgetThatWent) {
    GtkWidget* area = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Sinks the floating reference, so the test owns the box and decides when it is finalised.
    g_object_ref_sink(area);
    auto controllersOf = [](GtkWidget* w) {
        // gtk_widget_observe_controllers returns a new list model reference, which is released
        // after counting.
        GListModel* list = gtk_widget_observe_controllers(w);
        guint n = g_list_model_get_n_items(list);
        g_object_unref(list);
        return n;
    };
    const guint before = controllersOf(area);
    int swipes = 0;
    {
        SwipeRecognizer recognizer(area, SwipeDirection::Up, [&] { ++swipes; });
        // The recognizer adds one event controller to the widget.
        EXPECT_EQ(controllersOf(area), before + 1);
        recognizer.begin(0);
        // An upward move of 100 in 0.1 seconds is recognised on update and calls the callback
        // once.
        recognizer.update(0, -100, 0.1);
        EXPECT_EQ(swipes, 1);
    }
    // The recognizer's destructor removes its controller from the widget.
    EXPECT_EQ(controllersOf(area), before);

    auto recognizer = std::make_unique<SwipeRecognizer>(area, SwipeDirection::Up, [] {});
    // Drops the last reference, finalising the box while the recognizer still exists.
    g_object_unref(area);  // the widget goes first
    recognizer.reset();    // and the recogniser does not touch it
}
