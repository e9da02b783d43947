#include "frame/tab_strip.h"

#include "config/strings_xml.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct RecordingDelegate : QxTabBarDelegate {
    std::vector<int> taps;
    bool selects = true;
    std::function<void()> onTap;
    void tabBarDidSelectTabAtIndex(QxTabBar& bar, int index) override {
        taps.push_back(index);
        if (selects) bar.setSelectedIndex(index);
        if (onTap) onTap();
    }
};

// A tab strip built the way the tab container builds it, from the bundle.
std::unique_ptr<QxTabBar> stripFromBundle() {
    const StringsXmlBase configuration = StringsXML::getStringXmlBase();
    const QxTabAppearance appearance = QxTabAppearance::fromConfiguration(configuration);
    const unsigned height = tabStripHeight(configuration.bottomMenuBarHeight());
    auto bar = std::make_unique<QxTabBar>(height);
    bar->setLook(appearance.stripLook());
    std::vector<QxTab> tabs;
    for (const auto& model : tabModelsFromItems(readNavigationItems(), "更多"))
        tabs.push_back(appearance.makeTab(model, height));
    bar->setTabs(std::move(tabs));
    return bar;
}

void click(GtkWidget* widget, double x, double y, double releaseX, double releaseY) {
    GtkGesture* gesture = test::clickGestureOf(widget);
    ASSERT_NE(gesture, nullptr);
    g_signal_emit_by_name(gesture, "pressed", 1, x, y);
    g_signal_emit_by_name(gesture, "released", 1, releaseX, releaseY);
}

void click(GtkWidget* widget, double x, double y) { click(widget, x, y, x, y); }

// The strip drawn straight into an image, 10 points of room above it.
struct StripImage {
    cairo_surface_t* surface = nullptr;
    StripImage(const QxTabBar& bar, int width, std::int64_t frameTime = 0) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, static_cast<int>(bar.tabBarHeight()) + 10);
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, 0, 10);
        bar.draw(cr, width, frameTime);
        cairo_destroy(cr);
    }
    ~StripImage() { cairo_surface_destroy(surface); }
    test::Pixel at(double x, double y) const { return test::surfacePixel(surface, static_cast<int>(x), static_cast<int>(y) + 10); }
};

int closestTo(const test::RenderedImage& image, const Rect& box, int r, int g, int b) {
    int best = 1000;
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.maxY()); ++y)
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.maxX()); ++x)
            best = std::min(best, test::pixelDistance(image.at(x, y), r, g, b));
    return best;
}

void paintWhite(GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
}

class TabStripTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_FIXTURES) / "tabs"))
            fs::copy_file(entry.path(), sandbox.bundle() / entry.path().filename());
    }
    void TearDown() override {
        if (window) gtk_window_destroy(GTK_WINDOW(window));
    }

    // A window 390 points wide with the container view: white content above the
    // strip.
    void showInWindow(QxTabBarView& view, int height = 300) {
        content = gtk_drawing_area_new();
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(content), paintWhite, nullptr, nullptr);
        view.setContentView(content);
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 390, height);
        gtk_window_set_child(GTK_WINDOW(window), view.widget());
        gtk_window_present(GTK_WINDOW(window));
        ASSERT_TRUE(test::runUntil([&] {
            return gtk_widget_get_mapped(view.widget()) && gtk_widget_get_width(view.widget()) == 390 &&
                   gtk_widget_get_height(view.widget()) == height;
        }));
        test::waitFrames(view.widget(), 1);
    }

    test::AppSandbox sandbox;
    GtkWidget* window = nullptr;
    GtkWidget* content = nullptr;
};

}  // namespace

TEST_F(TabStripTest, SixItemsRenderFiveTabsWithMoreAndTheConfiguredColours) {
    auto bar = stripFromBundle();
    ASSERT_EQ(bar->tabCount(), 5u);
    EXPECT_EQ(bar->tab(4).tabTitle, "更多");
    EXPECT_EQ(bar->tab(4).tabImageWithName, "db_5");
    EXPECT_FALSE(bar->tab(2).tabImageWithName);  // "Cart" has no imgurl
    EXPECT_EQ(bar->tabBarHeight(), 49u);

    QxTabBarView view;
    view.setTabBar(bar.get());
    showInWindow(view);
    bar->setSelectedIndex(0);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(view.widget());
    const gint64 popStart = gdk_frame_clock_get_frame_time(clock);
    bar->setBadgeValue("12", 1);
    // The badge's pop-in (0.2 s of the frame clock) has run its course and
    // its last frame is drawn.
    ASSERT_TRUE(test::waitUntil([&] {
        test::waitFrames(view.widget(), 1);
        return gdk_frame_clock_get_frame_time(clock) - popStart > 300 * 1000;
    }, "the badge's pop-in"));
    test::waitFrames(view.widget(), 1);

    auto image = test::renderWidget(view.widget());
    ASSERT_TRUE(image);
    ASSERT_TRUE(image.savePng(test::picturePath("velmora-tab-strip.png")));

    const auto frames = bar->tabFrames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0], (TabFrame{0, 78}));
    EXPECT_EQ(frames[4], (TabFrame{313, 77}));
    const int top = 300 - 49;

    // Content above the strip.
    EXPECT_LE(test::pixelDistance(image.at(10, 10), 255, 255, 255), 1);
    // "BottomMenuBarBackColor" #E8F0FF fills every tab, and the gaps between
    // them too (the separators take the last tab's background).
    EXPECT_LE(test::pixelDistance(image.at(frames[2].x + 3, top + 45), 0xE8, 0xF0, 0xFF), 2);
    EXPECT_LE(test::pixelDistance(image.at(frames[4].x + 70, top + 45), 0xE8, 0xF0, 0xFF), 2);
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_LE(test::pixelDistance(image.at(frames[i].x - 1, top + 25), 0xE8, 0xF0, 0xFF), 2) << i;

    // The top edge: a tenth of a point of "MenuBarLineColor" (red) on the top
    // row, then a light overlay line.
    test::Pixel edge = image.at(200, top);
    EXPECT_GE(edge.red, 0xE8);
    EXPECT_LT(edge.green, 0xF0 - 8);
    EXPECT_GT(edge.green, 0xF0 - 60);
    EXPECT_LE(test::pixelDistance(image.at(200, top + 1), 245, 248, 255), 3);

    // Icons: the selected tab shows its active icon (orange), the others their
    // normal one (grey); the "more" tab has the fifth item's icon.
    for (std::size_t i : {0u, 1u, 3u, 4u}) {
        Rect icon = bar->tabGeometry(i).icon;
        ASSERT_EQ(icon.width, 25) << i;
        test::Pixel centre = image.at(frames[i].x + icon.midX(), top + icon.midY());
        if (i == 0) EXPECT_LE(test::pixelDistance(centre, 0xFF, 0x88, 0x00), 3);
        else EXPECT_LE(test::pixelDistance(centre, 0x55, 0x55, 0x55), 3) << i;
    }

    // Titles: "BMenubarTextcolorActive" on the selected tab, "BMenubarTextcolorNomal"
    // on the others.
    auto titleBox = [&](std::size_t i) {
        Rect t = bar->tabGeometry(i).title;
        return Rect{frames[i].x + t.x, top + t.y, t.width, t.height};
    };
    ASSERT_TRUE(bar->tabShowsTitleNow(0));
    EXPECT_LE(closestTo(image, titleBox(0), 0xE0, 0x20, 0x20), 40);
    EXPECT_GT(closestTo(image, titleBox(0), 0x33, 0x33, 0x33), 60);
    for (std::size_t i : {1u, 2u, 4u}) {
        EXPECT_LE(closestTo(image, titleBox(i), 0x33, 0x33, 0x33), 40) << i;
        EXPECT_GT(closestTo(image, titleBox(i), 0xE0, 0x20, 0x20), 60) << i;
    }

    // The badge stands at x = tab width / 2 + 5, 5 points above the strip's top.
    Rect badge = bar->badgeFrameInStrip(1);
    EXPECT_EQ(badge.x, 79 + 77 * 0.5 + 5);
    EXPECT_EQ(badge.y, -5);
    EXPECT_LE(test::pixelDistance(image.at(badge.x + 5, top - 2), 237, 51, 43), 8);
    EXPECT_LE(test::pixelDistance(image.at(badge.x + 4, top + badge.midY()), 237, 51, 43), 8);

    view.setTabBar(nullptr);
}

TEST_F(TabStripTest, TapsGoToTheDelegateWhichDecidesTheSelection) {
    auto bar = stripFromBundle();
    QxTabBarView view;
    view.setTabBar(bar.get());
    showInWindow(view);
    RecordingDelegate delegate;
    bar->setDelegate(&delegate);
    bar->setSelectedIndex(0);
    const auto frames = bar->tabFrames();

    click(bar->widget(), frames[3].x + 30, 20);
    EXPECT_EQ(delegate.taps, (std::vector<int>{3}));
    EXPECT_EQ(bar->selectedIndex(), 3);

    // At the moment of the tap the tab still shows its old drawing, and
    // cross-fades to the new one.
    const std::int64_t fadeStart = bar->tabFadeStart(3);
    ASSERT_NE(fadeStart, 0);
    const Rect icon = bar->tabGeometry(3).icon;
    {
        StripImage fading(*bar, 390, fadeStart);
        StripImage settled(*bar, 390, 0);
        EXPECT_LE(test::pixelDistance(fading.at(frames[3].x + icon.midX(), icon.midY()), 0x55, 0x55, 0x55), 3);
        EXPECT_LE(test::pixelDistance(settled.at(frames[3].x + icon.midX(), icon.midY()), 0xFF, 0x88, 0x00), 3);
    }

    // A press on one tab released on another, or in a gap, taps nothing.
    click(bar->widget(), frames[1].x + 10, 20, frames[2].x + 10, 20);
    click(bar->widget(), frames[2].x - 0.5, 20);
    click(bar->widget(), frames[2].x + 10, 20, frames[2].x + 10, 60);
    EXPECT_EQ(delegate.taps, (std::vector<int>{3}));

    // The strip never selects by itself.
    delegate.selects = false;
    click(bar->widget(), frames[4].x + 10, 40);
    EXPECT_EQ(delegate.taps, (std::vector<int>{3, 4}));
    EXPECT_EQ(bar->selectedIndex(), 3);

    // Selection outside the row is ignored; -1 selects none.
    bar->setSelectedIndex(5);
    EXPECT_EQ(bar->selectedIndex(), 3);
    bar->setSelectedIndex(-1);
    EXPECT_EQ(bar->selectedIndex(), -1);

    view.setTabBar(nullptr);
}

TEST_F(TabStripTest, ADelegateMayDropTheStripWhileTold) {
    auto bar = stripFromBundle();
    RecordingDelegate delegate;
    delegate.onTap = [&] { bar.reset(); };
    bar->setDelegate(&delegate);
    bar->tapTab(1);
    EXPECT_EQ(delegate.taps, (std::vector<int>{1}));
    EXPECT_FALSE(bar);
}

TEST_F(TabStripTest, BadgesOutsideTheRowAndRemoval) {
    auto bar = stripFromBundle();
    bar->setBadgeValue("3", 7);
    bar->setBadgeValue("3", -1);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(bar->badges().value(i));
    bar->setBadgeValue("3", 4);
    EXPECT_EQ(bar->badges().value(4), "3");
    bar->setBadgeValue("0", 4);
    EXPECT_FALSE(bar->badges().value(4));
    EXPECT_TRUE(bar->badgeFrameInStrip(4).isEmpty());
    // New tabs start without badges.
    bar->setBadgeValue("9", 2);
    bar->setTabs({QxTab{}, QxTab{}});
    EXPECT_FALSE(bar->badges().value(2));
    EXPECT_EQ(bar->badges().tabCount(), 2u);
}

TEST_F(TabStripTest, SeparatorColours) {
    auto makeBar = [](std::optional<Rgba> edge) {
        auto bar = std::make_unique<QxTabBar>(49);
        QxTabBarLook look;
        look.edgeColor = edge;
        look.topEdgeColor = Rgba::clear();
        bar->setLook(look);
        std::vector<QxTab> tabs(3);
        tabs[0].backgroundImage = BundleImage::filledWithColour({1, 0, 0, 1});
        tabs[1].backgroundImage = BundleImage::filledWithColour({0, 1, 0, 1});
        tabs[2].backgroundImage = BundleImage::filledWithColour({0, 0, 1, 1});
        bar->setTabs(tabs);
        return bar;
    };
    const auto frames = layoutTabFrames(300, 3);
    const double gap = frames[1].x - 1;

    {  // Clear: the last tab's background.
        auto bar = makeBar(Rgba::clear());
        StripImage image(*bar, 300);
        EXPECT_LE(test::pixelDistance(image.at(gap, 25), 0, 0, 255), 1);
        EXPECT_LE(test::pixelDistance(image.at(frames[0].x + 5, 25), 255, 0, 0), 1);
        EXPECT_EQ(image.at(10, 0).red, 255);  // clear top edge: no line
    }
    {  // Absent: dark grey at 0.8.
        auto bar = makeBar(std::nullopt);
        StripImage image(*bar, 300);
        test::Pixel p = image.at(gap, 25);
        EXPECT_NEAR(p.alpha, 204, 2);
        EXPECT_LE(test::pixelDistance(p, 26, 26, 26), 2);
    }
    {  // A colour of its own.
        auto bar = makeBar(Rgba{1, 1, 0, 1});
        StripImage image(*bar, 300);
        EXPECT_LE(test::pixelDistance(image.at(gap, 25), 255, 255, 0), 1);
    }
}

TEST_F(TabStripTest, BackgroundsGradientAndEmptyStrip) {
    // Without a background image a tab is white.
    QxTabBar plain(49);
    QxTabBarLook look;
    look.topEdgeColor = Rgba::clear();
    look.edgeColor = Rgba::clear();
    plain.setLook(look);
    plain.setTabs({QxTab{}, QxTab{}});
    {
        StripImage image(plain, 200);
        EXPECT_LE(test::pixelDistance(image.at(50, 40), 255, 255, 255), 0);
        EXPECT_EQ(image.at(50, 40).alpha, 255);
    }
    // The gradient multiplies.
    look.isGradient = true;
    look.tabColors = ColourPair{Rgba::grey(0.5), Rgba::grey(0.5)};
    plain.setLook(look);
    {
        StripImage image(plain, 200);
        EXPECT_LE(test::pixelDistance(image.at(50, 40), 128, 128, 128), 1);
    }
    // No tabs: only the edges, and no width at all draws without harm.
    QxTabBar empty(49);
    empty.setTabs({});
    {
        StripImage image(empty, 200);
        EXPECT_GT(image.at(50, 0).alpha, 0);     // the top edge
        EXPECT_EQ(image.at(50, 30).alpha, 0);    // nothing else
    }
    StripImage none(empty, 1);
    QxTabBar narrow(49);
    narrow.setTabs(std::vector<QxTab>(5));
    StripImage tiny(narrow, 1);
}

TEST_F(TabStripTest, IconsAndTitlesInOddCases) {
    const StringsXmlBase configuration = StringsXML::getStringXmlBase();
    const QxTabAppearance appearance = QxTabAppearance::fromConfiguration(configuration);
    TabItemModel missingActive{std::string("a"), std::string("A"), std::string("db_1"), std::string("nope_a"), false};
    TabItemModel missingIcon{std::string("b"), std::string("B"), std::string("nope"), std::string("nope_a"), false};
    TabItemModel titleOnly{std::string("c"), std::string("C"), std::nullopt, std::nullopt, false};

    QxTabBar bar(49);
    bar.setLook(appearance.stripLook());
    bar.setTabs({appearance.makeTab(missingActive, 49), appearance.makeTab(missingIcon, 49),
                 appearance.makeTab(titleOnly, 49)});
    bar.setSelectedIndex(0);
    const auto frames = layoutTabFrames(300, 3);
    StripImage image(bar, 300);
    // A selected tab whose active image is missing shows its normal icon.
    const Rect icon = tabContentGeometry(frames[0].width, 49, 25, 25, 0, false).icon;
    EXPECT_LE(test::pixelDistance(image.at(frames[0].x + icon.midX(), 17), 0x55, 0x55, 0x55), 3);
    // A tab naming a missing icon shows none (only background and title).
    for (int y = 2; y < 15; ++y)
        EXPECT_LE(test::pixelDistance(image.at(frames[1].x + frames[1].width / 2, y), 0xE8, 0xF0, 0xFF), 2) << y;
}

TEST_F(TabStripTest, LowStripsDropTitlesUnderIcons) {
    const QxTabAppearance appearance = QxTabAppearance::fromConfiguration(StringsXML::getStringXmlBase());
    TabItemModel withIcon{std::string("a"), std::string("A"), std::string("db_1"), std::string("db_1a"), false};
    TabItemModel withoutIcon{std::string("b"), std::string("B"), std::nullopt, std::nullopt, false};
    for (unsigned height : {28u, 29u, 49u}) {
        QxTabBar bar(height);
        bar.setTabs({appearance.makeTab(withIcon, height), appearance.makeTab(withoutIcon, height)});
        EXPECT_EQ(bar.tabShowsTitleNow(0), height >= 29) << height;
        EXPECT_TRUE(bar.tabShowsTitleNow(1)) << height;
    }
    // Without a minimum the strip's height less one is the minimum.
    QxTab tab;
    tab.tabImageWithName = "db_1";
    tab.tabBarHeight = 49;
    QxTabBar bar(46);
    bar.setTabs({tab});
    EXPECT_FALSE(bar.tabShowsTitleNow(0));
}

TEST_F(TabStripTest, AppearanceFromConfiguration) {
    const StringsXmlBase configuration = StringsXML::getStringXmlBase();
    const QxTabAppearance a = QxTabAppearance::fromConfiguration(configuration);
    EXPECT_EQ(a.minimumHeightToDisplayTitle, 30);
    EXPECT_EQ(a.textFont, TabFont::system(13));
    EXPECT_EQ(a.topEdgeColor, (Rgba{1, 0, 0, 1}));
    EXPECT_EQ(a.textColor, (Rgba{0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0, 1}));
    EXPECT_EQ(a.selectedTextColor, (Rgba{0xE0 / 255.0, 0x20 / 255.0, 0x20 / 255.0, 1}));
    EXPECT_EQ(a.tabEdgeColor, Rgba::clear());
    EXPECT_TRUE(a.iconGlossyIsHidden);
    ASSERT_TRUE(a.backgroundImage);
    EXPECT_EQ(a.backgroundImage->width(), 1);
    EXPECT_LE(test::pixelDistance(test::surfacePixel(a.backgroundImage->surface(), 0, 0), 0xE8, 0xF0, 0xFF), 0);

    QxTabBarLook look = a.stripLook();
    EXPECT_EQ(look.topEdgeColor, a.topEdgeColor);
    EXPECT_EQ(look.edgeColor, Rgba::clear());
    EXPECT_FALSE(look.isGradient);
    EXPECT_EQ(look.tabWidth, 0);

    TabItemModel model{std::string("u"), std::string("T"), std::string("db_2"), std::string("db_2a"), false};
    QxTab tab = a.makeTab(model, 49);
    EXPECT_EQ(tab.tabTitle, "T");
    EXPECT_EQ(tab.tabImageWithName, "db_2");
    EXPECT_EQ(tab.minimumHeightToDisplayTitle, 30);
    EXPECT_EQ(tab.tabBarHeight, 49);
    EXPECT_EQ(tab.backgroundImage, a.backgroundImage);
    // A page's own background image name wins; a missing one gives none.
    EXPECT_FALSE(a.makeTab(model, 49, std::string("no-such-image")).backgroundImage);
    QxTab own = a.makeTab(model, 49, std::string("popView_bg"));
    ASSERT_TRUE(own.backgroundImage);
    EXPECT_EQ(own.backgroundImage->width(), 8);
}

TEST_F(TabStripTest, ContainerViewLayoutHidingAndSliding) {
    auto bar = stripFromBundle();
    QxTabBarView view;
    view.setTabBar(bar.get());
    EXPECT_EQ(view.tabBar(), bar.get());
    showInWindow(view);

    auto boundsOf = [&](GtkWidget* w) {
        graphene_rect_t r;
        EXPECT_TRUE(gtk_widget_compute_bounds(w, view.widget(), &r));
        return Rect{r.origin.x, r.origin.y, r.size.width, r.size.height};
    };
    EXPECT_EQ(boundsOf(content), (Rect{0, 0, 390, 251}));
    EXPECT_EQ(boundsOf(bar->widget()), (Rect{0, 251, 390, 49}));

    // Layout happens on a later frame: wait for it, not for a set time.
    view.setTabBarHidding(true);
    test::runUntil([&] { return boundsOf(content) == Rect{0, 0, 390, 300}; }, 2s);
    EXPECT_EQ(boundsOf(content), (Rect{0, 0, 390, 300}));
    view.setTabBarOffset(-390);
    test::runUntil([&] { return boundsOf(bar->widget()).x == -390; }, 2s);
    EXPECT_EQ(boundsOf(bar->widget()).x, -390);

    bool done = false;
    view.slideTabBar(-390, 0, 0.05, [&] { done = true; });
    EXPECT_FALSE(done);  // the end comes later
    ASSERT_TRUE(test::runUntil([&] { return done; }, 2s));
    EXPECT_EQ(view.tabBarOffset(), 0);
    test::runUntil([&] { return boundsOf(bar->widget()).x == 0; }, 2s);
    EXPECT_EQ(boundsOf(bar->widget()).x, 0);

    // A slide without time ends at once; a new slide drops the old one's end.
    bool first = false, second = false;
    view.slideTabBar(0, 390, 1.0, [&] { first = true; });
    view.slideTabBar(390, 0, 0, [&] { second = true; });
    EXPECT_TRUE(second);
    // Fence: frames drawn since; the dropped slide's end never comes.
    test::drainPending();
    test::waitFrames(bar->widget(), 2);
    EXPECT_FALSE(first);

    view.setTabBarHidding(false);
    bar->setHidden(true);
    EXPECT_TRUE(bar->isHidden());
    bar->setHidden(false);
    EXPECT_FALSE(bar->isHidden());

    // New content replaces the old, which leaves the view.
    GtkWidget* other = gtk_label_new("other");
    g_object_ref_sink(content);
    view.setContentView(other);
    EXPECT_EQ(gtk_widget_get_parent(content), nullptr);
    EXPECT_EQ(view.contentView(), other);
    g_object_unref(content);
    content = other;

    // The strip may go before the view; the view then just has no strip.
    bar.reset();
    EXPECT_EQ(view.tabBar(), nullptr);
    test::drainPending();
    test::waitFrames(view.widget(), 1);
}
