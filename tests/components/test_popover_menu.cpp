/*
 * Checks the menu popover in two layers. First come pure layout functions, tested against table
 * cases: which navigation items become rows, the panel's frame, separators, icon names and
 * placement inside a row. Then a WpzMenuPopover is shown in a real GTK window over a tab strip.
 * The fixture builds the page from a seven-item navigation file in a sandbox bundle, waits for the
 * overlay to reach 390×600 and creates the menu with a frame computed from that size, so every
 * pixel position sampled later depends on it. Clicks are driven by emitting the click gesture's
 * pressed and released signals, and a recording delegate captures show/hide reports and chosen
 * rows.
 */
#include "components/popover_menu.h"

#include "config/strings_xml.h"
#include "frame/tab_strip.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Every item gets the same local URL so that only the name tells items apart; a null name yields
// an item that has none.
MyXmlBase namedItem(std::optional<std::string> name) {
    MyXmlBase item;
    item.weburl = "http://127.0.0.1/";
    item.name = std::move(name);
    return item;
}

}  // namespace

TEST(MenuPopoverLayout, RowsFromTheNavigationItems) {
    std::vector<MyXmlBase> all;
    // Names run I1 to I12, so a row's text shows which item it came from.
    for (int i = 1; i <= 12; ++i) all.push_back(namedItem("I" + std::to_string(i)));
    struct Case {
        std::size_t items;
        std::vector<std::string> rows;
    };
    // The cases show that five or fewer items give no rows and that rows start at the fifth item:
    // with 7 items the rows are I5, I6 and I7.
    const std::vector<Case> cases{
        {0, {}}, {1, {}}, {5, {}}, {6, {"I5", "I6"}}, {7, {"I5", "I6", "I7"}},
        {12, {"I5", "I6", "I7", "I8", "I9", "I10", "I11", "I12"}},
    };
    for (const auto& c : cases) {
        // Takes the first c.items items; the cast matches the iterator's signed difference type.
        std::vector<MyXmlBase> items(all.begin(), all.begin() + static_cast<long>(c.items));
        EXPECT_EQ(menuPopoverRows(items), c.rows) << c.items;
    }
    // An item without a name is an empty row, not a crash.
    std::vector<MyXmlBase> items(all.begin(), all.begin() + 6);
    items[5] = namedItem(std::nullopt);
    EXPECT_EQ(menuPopoverRows(items), (std::vector<std::string>{"I5", ""}));
    // Row indexes map back to item indexes by adding 4 (row 0 is item 4, row 2 is item 6),
    // matching rows that start at I5.
    EXPECT_EQ(menuPopoverItemIndex(0), 4u);
    EXPECT_EQ(menuPopoverItemIndex(2), 6u);
}

TEST(MenuPopoverLayout, Frames) {
    struct Case {
        double screenWidth, pageHeight;
        std::size_t rows;
        Rect frame;
    };
    // The expectations follow x = screenWidth − 155 (390 → 235, 375 → 220), width 145, height 44
    // per row capped at five rows (3 → 132; 5 and 8 → 220), and y = pageHeight − 15 − height (795
    // − 15 − 132 = 648; 600 − 15 − 44 = 541; no rows gives 780 with height 0).
    const std::vector<Case> cases{
        {390, 795, 3, {235, 648, 145, 132}},
        {390, 795, 5, {235, 560, 145, 220}},
        {390, 795, 8, {235, 560, 145, 220}},  // capped; every row stays in the list
        {390, 795, 0, {235, 780, 145, 0}},
        {375, 600, 1, {220, 541, 145, 44}},
    };
    for (const auto& c : cases) EXPECT_EQ(menuPopoverFrame(c.screenWidth, c.pageHeight, c.rows), c.frame) << c.rows;
    // The line sits flush under the panel, at 648 + 132 = 780 with the same x and width, and is
    // 4.5 high.
    EXPECT_EQ(menuPopoverLineFrame({235, 648, 145, 132}), (Rect{235, 780, 145, 4.5}));
}

TEST(MenuPopoverLayout, SeparatorsIconsAndRowLayout) {
    // A separator is the bottom 0.3 of a 44-high row (43.7 + 0.3 = 44) across the full width, and
    // only rows before the last get one; the result is optional, so an absent separator tests
    // false.
    EXPECT_EQ(menuPopoverSeparator(0, 3, 145), (Rect{0, 43.7, 145, 0.3}));
    EXPECT_TRUE(menuPopoverSeparator(1, 3, 145));
    EXPECT_FALSE(menuPopoverSeparator(2, 3, 145));
    EXPECT_FALSE(menuPopoverSeparator(0, 1, 145));
    EXPECT_FALSE(menuPopoverSeparator(0, 0, 145));

    // Icon names depend on the row index and come as a normal and highlighted pair; when rows have
    // no icons the optional is empty.
    EXPECT_EQ(menuPopoverRowIcons(0, true), (std::pair<std::string, std::string>{"db_6", "db_6a"}));
    EXPECT_EQ(menuPopoverRowIcons(2, true), (std::pair<std::string, std::string>{"db_8", "db_8a"}));
    EXPECT_FALSE(menuPopoverRowIcons(0, false));

    // With a 25×25 icon the layout is a 15 margin, the icon placed at y 10, then text from 15 + 25
    // + 15 = 55 with width 145 − 55 − 15 = 75 over the full row height.
    auto withIcon = menuPopoverRowLayout(145, 44, 25, 25);
    EXPECT_EQ(withIcon.icon, (Rect{15, 10, 25, 25}));
    EXPECT_EQ(withIcon.text, (Rect{55, 0, 75, 44}));
    // A zero-size icon removes the icon slot, so the text spans 145 − 15 − 15 = 115 from x 15.
    auto textOnly = menuPopoverRowLayout(145, 44, 0, 0);
    EXPECT_TRUE(textOnly.icon.isEmpty());
    EXPECT_EQ(textOnly.text, (Rect{15, 0, 115, 44}));
}

namespace {

// Records each show/hide report and each chosen row index in order, so tests can compare whole
// call sequences.
struct RecordingMenuDelegate : WpzMenuPopoverDelegate {
    std::vector<bool> shows;
    std::vector<int> chosen;
    void menuPopoverDidSelectMenuItemAtIndex(WpzMenuPopover&, int index) override { chosen.push_back(index); }
    void nenuPopVerIsShow(bool shown) override { shows.push_back(shown); }
};

// Depth-first walk collecting every drawing area under a widget; the menu's rows are drawing
// areas, so this finds and counts the built rows.
void collectDrawingAreas(GtkWidget* widget, std::vector<GtkWidget*>& out) {
    if (GTK_IS_DRAWING_AREA(widget)) out.push_back(widget);
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        collectDrawingAreas(c, out);
}

// Emits the click gesture's signal directly with button 1 and widget-local coordinates, skipping
// real pointer events; presses and releases are paired as a real click would be.
void press(GtkWidget* widget, double x, double y) {
    g_signal_emit_by_name(test::clickGestureOf(widget), "pressed", 1, x, y);
}
void release(GtkWidget* widget, double x, double y) {
    g_signal_emit_by_name(test::clickGestureOf(widget), "released", 1, x, y);
}

// Paints the page white so that dimming over it gives a predictable grey.
void paintWhite(GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
}

// Of these seven items only the fifth to seventh become rows; the first item carries an imgurl,
// which decides whether rows show icons.
const char* kSevenItems = R"(<root>
  <item weburl="http://127.0.0.1/1" name="首页" imgurl="1"/>
  <item weburl="http://127.0.0.1/2" name="分类" imgurl="1"/>
  <item weburl="http://127.0.0.1/3" name="Cart"/>
  <item weburl="http://127.0.0.1/4" name="我的" imgurl="1"/>
  <item weburl="http://127.0.0.1/5" name="Five"/>
  <item weburl="http://127.0.0.1/6" name="Six"/>
  <item weburl="http://127.0.0.1/7" name="第七项"/>
</root>)";

class MenuPopoverTest : public ::testing::Test {
protected:
    // Skips rather than fails without a display. The fixture tab files are copied into the sandbox
    // bundle and myxml.xml is written before anything reads the configuration or navigation items.
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_FIXTURES) / "tabs"))
            fs::copy_file(entry.path(), sandbox.bundle() / entry.path().filename());
        sandbox.writeBundleFile("myxml.xml", kSevenItems);

        // The page: the tab container's view (white content over the strip)
        // inside the overlay that the menu is shown in.
        const StringsXmlBase configuration = StringsXML::getStringXmlBase();
        const QxTabAppearance appearance = QxTabAppearance::fromConfiguration(configuration);
        // The strip is 49 high; the same 49 is subtracted from the window height when the menu's
        // frame is computed below.
        bar = std::make_unique<QxTabBar>(49);
        bar->setLook(appearance.stripLook());
        std::vector<QxTab> tabs;
        for (const auto& model : tabModelsFromItems(readNavigationItems(), "更多"))
            tabs.push_back(appearance.makeTab(model, 49));
        bar->setTabs(tabs);
        bar->setSelectedIndex(4);
        view = std::make_unique<QxTabBarView>();
        view->setTabBar(bar.get());
        GtkWidget* page = gtk_drawing_area_new();
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(page), paintWhite, nullptr, nullptr);
        view->setContentView(page);
        overlay = GTK_OVERLAY(gtk_overlay_new());
        gtk_overlay_set_child(overlay, view->widget());
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 390, 600);
        gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(overlay));
        gtk_window_present(GTK_WINDOW(window));
        // The frame computations assume the overlay is exactly 390×600, so setup waits until it is
        // mapped at that size before building the menu.
        ASSERT_TRUE(test::runUntil([&] {
            return gtk_widget_get_mapped(GTK_WIDGET(overlay)) && gtk_widget_get_width(GTK_WIDGET(overlay)) == 390 &&
                   gtk_widget_get_height(GTK_WIDGET(overlay)) == 600;
        }));

        // Rows come from the same navigation file as the tabs; seven items give three rows.
        rows = menuPopoverRows(readNavigationItems());
        menu = std::make_unique<WpzMenuPopover>(menuPopoverFrame(390, 600 - 49, rows.size()), rows);
        // The menu keeps only a pointer to the delegate.
        menu->setMenuPopoverDelegate(&delegate);
    }
    void TearDown() override {
        // The menu is reset first because the delegate is declared after it and would otherwise be
        // destroyed while the menu still points at it; it also leaves the overlay before the
        // window is destroyed.
        menu.reset();
        // Clears the view's pointer to the bar before the members are destroyed.
        if (view) view->setTabBar(nullptr);
        if (window) gtk_window_destroy(GTK_WINDOW(window));
    }

    // Fully shown means the dimming container is in a parent and its fade-in has reached opacity
    // 1; waits up to two seconds.
    bool shownFully() {
        return test::runUntil([&] {
            return gtk_widget_get_parent(menu->containerButton()) &&
                   gtk_widget_get_opacity(menu->containerButton()) == 1.0;
        }, 2s);
    }
    // Gone means the fade-out has ended and the container has been removed from its parent.
    bool gone() {
        return test::runUntil([&] { return gtk_widget_get_parent(menu->containerButton()) == nullptr; }, 2s);
    }
    std::vector<GtkWidget*> rowWidgets() {
        std::vector<GtkWidget*> out;
        collectDrawingAreas(menu->containerButton(), out);
        return out;
    }

    test::AppSandbox sandbox;
    std::unique_ptr<QxTabBar> bar;
    std::unique_ptr<QxTabBarView> view;
    GtkOverlay* overlay = nullptr;
    GtkWidget* window = nullptr;
    std::vector<std::string> rows;
    std::unique_ptr<WpzMenuPopover> menu;
    RecordingMenuDelegate delegate;
};

}  // namespace

TEST_F(MenuPopoverTest, RendersRowsAboveTheStripOverADimmedPage) {
    // Items five to seven of kSevenItems.
    ASSERT_EQ(rows, (std::vector<std::string>{"Five", "Six", "第七项"}));
    menu->showInView(overlay);
    ASSERT_TRUE(shownFully());
    test::waitFrames(GTK_WIDGET(overlay), 1);  // drawn at rest
    auto image = test::renderWidget(GTK_WIDGET(overlay));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image.savePng(test::picturePath("velmora-popover.png")));

    const Rect f = menu->frame();
    // 600 − 49 − 132 − 15 = 404, so the panel's bottom sits 15 above the strip.
    EXPECT_EQ(f, (Rect{235, 600 - 49 - 132 - 15, 145, 132}));
    // The page is dimmed by black at 0.1, the strip too.
    EXPECT_LE(test::pixelDistance(image.at(10, 10), 230, 230, 230), 2);
    EXPECT_LE(test::pixelDistance(image.at(2, 600 - 3), 209, 216, 230), 3);
    // Rows in "BottomMenuBarBackColor", undimmed.
    for (int row = 0; row < 3; ++row)
        EXPECT_LE(test::pixelDistance(image.at(f.x + 140, f.y + row * 44 + 5), 0xE8, 0xF0, 0xFF), 2) << row;
    // Separators under rows 0 and 1 only: 0.3 of a point of grey 0.5.
    for (int row = 0; row < 3; ++row) {
        // Samples at x + 140 lie right of the text area, in the row background. Pixel row 43
        // covers the 43.7–44 separator band only in part, so the expected colour is a blend and
        // the tolerance is wider.
        test::Pixel sep = image.at(f.x + 140, f.y + row * 44 + 43);
        if (row < 2) EXPECT_LE(test::pixelDistance(sep, 201, 207, 217), 8) << row;
        else EXPECT_LE(test::pixelDistance(sep, 0xE8, 0xF0, 0xFF), 2) << row;
    }
    // Icons judged by the first item: db_6, db_7, db_8 in grey.
    for (int row = 0; row < 3; ++row) {
        EXPECT_TRUE(menu->rowHasIcon(static_cast<std::size_t>(row)));
        // x + 27 is the icon's middle (15 + 12) and y + 22 the middle of each 44-high row.
        EXPECT_LE(test::pixelDistance(image.at(f.x + 27, f.y + row * 44 + 22), 0x55, 0x55, 0x55), 3) << row;
    }
    // Text in "BMenubarTextcolorNomal".
    int best = 1000;
    // Scans row 0's text area (x 55 to 130) for the pixel nearest the text colour; antialiased
    // glyphs rarely hit it exactly, hence the tolerance of 40.
    for (int y = static_cast<int>(f.y); y < static_cast<int>(f.y) + 44; ++y)
        for (int x = static_cast<int>(f.x) + 55; x < static_cast<int>(f.x) + 130; ++x)
            best = std::min(best, test::pixelDistance(image.at(x, y), 0x33, 0x33, 0x33));
    EXPECT_LE(best, 40);
    // The line image right below the panel.
    EXPECT_LE(test::pixelDistance(image.at(f.x + 20, f.maxY()), 153, 153, 153), 3);
}

TEST_F(MenuPopoverTest, ShowToggles) {
    menu->showInView(overlay);
    EXPECT_TRUE(menu->isShow());
    ASSERT_TRUE(shownFully());
    // A second showInView while shown hides the menu and reports false.
    menu->showInView(overlay);
    EXPECT_FALSE(menu->isShow());
    EXPECT_EQ(delegate.shows, (std::vector<bool>{true, false}));
    ASSERT_TRUE(gone());
    EXPECT_TRUE(delegate.chosen.empty());

    // Dismissing while hidden says "hidden" again and changes nothing.
    menu->dismissMenuPopover();
    EXPECT_EQ(delegate.shows, (std::vector<bool>{true, false, false}));
    // The container stays detached.
    EXPECT_EQ(gtk_widget_get_parent(menu->containerButton()), nullptr);
}

TEST_F(MenuPopoverTest, ChoosingARowHidesThenReports) {
    menu->showInView(overlay);
    ASSERT_TRUE(shownFully());
    auto areas = rowWidgets();
    ASSERT_EQ(areas.size(), 3u);

    // A press shows the row's highlighted icon; released off the row it
    // chooses nothing.
    press(areas[0], 20, 20);
    test::waitFrames(GTK_WIDGET(overlay), 1);  // drawn with the highlight
    {
        auto image = test::renderWidget(GTK_WIDGET(overlay));
        const Rect f = menu->frame();
        // While pressed, the icon's middle shows the highlighted icon's colour.
        EXPECT_LE(test::pixelDistance(image.at(f.x + 27, f.y + 22), 0xFF, 0x88, 0x00), 3);
    }
    // y 100 is outside the 44-high row, so the release chooses nothing and the menu stays shown.
    release(areas[0], 20, 100);
    EXPECT_TRUE(delegate.chosen.empty());
    EXPECT_TRUE(menu->isShow());

    // A press and release inside row 2 reports that index and hides the menu, which adds one false
    // to shows.
    press(areas[2], 20, 20);
    release(areas[2], 20, 20);
    EXPECT_EQ(delegate.chosen, (std::vector<int>{2}));
    EXPECT_EQ(delegate.shows, (std::vector<bool>{true, false}));
    EXPECT_FALSE(menu->isShow());
    ASSERT_TRUE(gone());
}

TEST_F(MenuPopoverTest, TapOnTheDimmedPageHidesAndChoosesNothing) {
    menu->showInView(overlay);
    ASSERT_TRUE(shownFully());
    GtkWidget* dim = menu->containerButton();
    const Rect f = menu->frame();
    // Inside the panel the dimming layer leaves the tap to the rows.
    press(dim, f.x + 10, f.y + 10);
    release(dim, f.x + 10, f.y + 10);
    EXPECT_TRUE(menu->isShow());
    // Anywhere else it hides the menu.
    press(dim, 30, 500);
    // (30, 500) lies left of the panel's x of 235, so it counts as a tap on the dimmed page.
    release(dim, 30, 500);
    EXPECT_FALSE(menu->isShow());
    EXPECT_TRUE(delegate.chosen.empty());
    EXPECT_EQ(delegate.shows, (std::vector<bool>{true, false}));
    ASSERT_TRUE(gone());
}

TEST_F(MenuPopoverTest, ShowingAgainWhileFadingOutKeepsTheMenu) {
    menu->showInView(overlay);
    ASSERT_TRUE(shownFully());
    // hide starts the fade-out; showing again before it ends must cancel it instead of letting it
    // remove the container.
    menu->hide();
    menu->showInView(overlay);  // before the fade-out has ended
    ASSERT_TRUE(shownFully());
    // Frames of the menu's own clock spanning more than the fade: a fade-out
    // still running would have reached its end (and removed the menu) on one
    // of them.
    test::waitFrameTimeSpan(GTK_WIDGET(overlay), 300ms);
    EXPECT_TRUE(menu->isShow());
    EXPECT_EQ(gtk_widget_get_parent(menu->containerButton()), GTK_WIDGET(overlay));
    EXPECT_EQ(gtk_widget_get_opacity(menu->containerButton()), 1.0);
    // The hide and the second show each report, giving true, false, true.
    EXPECT_EQ(delegate.shows, (std::vector<bool>{true, false, true}));
}

TEST_F(MenuPopoverTest, IconsFollowTheFirstItemReadAfresh) {
    menu->showInView(overlay);
    ASSERT_TRUE(shownFully());
    EXPECT_TRUE(menu->rowHasIcon(0));
    menu->hide();
    ASSERT_TRUE(gone());

    // The first item loses its imgurl: no row shows an icon, whatever the others have.
    std::string changed = kSevenItems;
    // Both patterns are ten characters long. The first imgurl="1", on the first item, is removed
    // and name="Six" gains one, so only a later item has an icon.
    changed.replace(changed.find("imgurl=\"1\""), 10, "");
    changed.replace(changed.find("name=\"Six\""), 10, "name=\"Six\" imgurl=\"1\"");
    // Written while the menu is hidden; the file is read again at the next show.
    sandbox.writeBundleFile("myxml.xml", changed);
    menu->showInView(overlay);
    ASSERT_TRUE(shownFully());
    for (std::size_t row = 0; row < 3; ++row) EXPECT_FALSE(menu->rowHasIcon(row)) << row;

    // New texts show from the next show on.
    menu->hide();
    ASSERT_TRUE(gone());
    // New item texts take effect at the next show.
    menu->setMenuItems({"only"});
    menu->showInView(overlay);
    ASSERT_TRUE(shownFully());
    EXPECT_EQ(menu->builtRowCount(), 1u);
    EXPECT_EQ(rowWidgets().size(), 1u);
}

TEST_F(MenuPopoverTest, EmptyMenuAndTheMenuGoingAwayWhileShown) {
    // A menu built with no rows, its frame computed for the same 551-high page.
    WpzMenuPopover empty(menuPopoverFrame(390, 551, 0), {});
    RecordingMenuDelegate d;
    empty.setMenuPopoverDelegate(&d);
    empty.showInView(overlay);
    EXPECT_EQ(empty.builtRowCount(), 0u);
    empty.selectRow(0);  // no such row
    EXPECT_TRUE(d.chosen.empty());
    empty.hide();
    // Waits for hide's fade-out to remove the container from the overlay.
    ASSERT_TRUE(test::runUntil([&] { return !gtk_widget_get_parent(empty.containerButton()); }, 2s));

    menu->showInView(overlay);
    ASSERT_TRUE(shownFully());
    menu.reset();  // leaves the overlay at once
    GtkWidget* child = gtk_widget_get_last_child(GTK_WIDGET(overlay));
    // With the menu destroyed, the view's widget is again the overlay's last child, so no
    // container is left behind.
    EXPECT_EQ(child, view->widget());
    // Nothing queued by the menu reaches it once gone.
    test::drainPending();
    test::waitFrames(GTK_WIDGET(overlay), 2);
}
