/*
 * Checks the pure geometry and model functions behind the tab strip, with no widget involved.
 * layoutTabFrames splits a strip's width into tab frames, and separatorRects and tabIndexAt derive
 * separators and hit tests from those frames. tabContentGeometry and glossDisc place the icon and
 * title inside one tab. The badge and tab-model functions turn configuration text and navigation
 * items into badges and tabs. Most tests are tables of cases, each traced through one call, with
 * SCOPED_TRACE or streamed messages naming the failing case.
 */
#include "frame/tab_layout.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <climits>

using namespace velmora;

namespace {

// Pulls one field out of each frame so a whole row compares with a single EXPECT_EQ; doubles are
// compared exactly, so layout results must be whole or exactly representable values.
std::vector<double> widths(const std::vector<TabFrame>& frames) {
    std::vector<double> out;
    for (const auto& f : frames) out.push_back(f.width);
    return out;
}

std::vector<double> xs(const std::vector<TabFrame>& frames) {
    std::vector<double> out;
    for (const auto& f : frames) out.push_back(f.x);
    return out;
}

// Leaves name and imgurl unset when given "", so callers get an absent field by passing an empty
// string; an empty but present name needs a direct assignment afterwards.
MyXmlBase item(const std::string& url, const std::string& name, const std::string& imgurl = "") {
    MyXmlBase i;
    i.weburl = url;
    if (!name.empty()) i.name = name;
    if (!imgurl.empty()) i.imgurl = imgurl;
    return i;
}

}  // namespace

TEST(TabStripLayout, ComputedAndFixedWidths) {
    struct Case {
        double stripWidth;
        std::size_t count;
        double fixedWidth;
        std::vector<double> widths, xs;
    };
    // Computed rows keep a 1-point gap between tabs and hand leftover points to the front tabs,
    // e.g. 390 wide with 4 tabs: 390 - 3 gaps = 387, 387 / 4 = 96 remainder 3, so widths are 97,
    // 97, 97, 96 and x steps by width + 1.
    const std::vector<Case> cases{
        {320, 4, 0, {80, 79, 79, 79}, {0, 81, 161, 241}},
        {320, 5, 0, {64, 63, 63, 63, 63}, {0, 65, 129, 193, 257}},
        {390, 1, 0, {390}, {0}},
        {390, 2, 0, {195, 194}, {0, 196}},
        {390, 3, 0, {130, 129, 129}, {0, 131, 261}},
        {390, 4, 0, {97, 97, 97, 96}, {0, 98, 196, 294}},
        {390, 5, 0, {78, 77, 77, 77, 77}, {0, 79, 157, 235, 313}},
        {390, 6, 0, {65, 64, 64, 64, 64, 64}, {0, 66, 131, 196, 261, 326}},
        {390, 7, 0, {55, 55, 55, 55, 55, 55, 54}, {0, 56, 112, 168, 224, 280, 336}},
        // A fixed width that fits exactly; one that leaves points over, which
        // the tabs take one each for as long as any are left.
        {200, 3, 66, {66, 66, 66}, {0, 67, 134}},
        {200, 3, 60, {61, 61, 61}, {0, 62, 124}},
        {200, 2, 60, {61, 61}, {0, 62}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stripWidth << " / " << c.count << " / " << c.fixedWidth);
        auto frames = layoutTabFrames(c.stripWidth, c.count, c.fixedWidth);
        EXPECT_EQ(widths(frames), c.widths);
        EXPECT_EQ(xs(frames), c.xs);
    }
}

TEST(TabStripLayout, ComputedRowFillsTheStripExactly) {
    for (double width : {320.0, 375.0, 390.0, 414.0, 768.0, 1000.0}) {
        for (std::size_t n = 1; n <= 7; ++n) {
            auto frames = layoutTabFrames(width, n);
            ASSERT_EQ(frames.size(), n);
            // The last frame's right edge lands on the strip width, and widths never grow left to
            // right because remainders go to the front.
            EXPECT_DOUBLE_EQ(frames.back().x + frames.back().width, width) << width << " / " << n;
            for (std::size_t i = 1; i < n; ++i) EXPECT_LE(frames[i].width, frames[i - 1].width);
        }
    }
}

TEST(TabStripLayout, ComputedStartsAtTheStripOrigin) {
    // The fourth argument is the strip origin, which only shifts computed frames: each x here is
    // the zero-origin x from the first case plus 10.
    auto frames = layoutTabFrames(320, 4, 0, 10);
    EXPECT_EQ(xs(frames), (std::vector<double>{10, 91, 171, 251}));
    // A fixed width always starts at 0.
    EXPECT_EQ(layoutTabFrames(200, 3, 66, 10).front().x, 0);
}

TEST(TabStripLayout, NoTabsAndNoRoom) {
    EXPECT_TRUE(layoutTabFrames(320, 0).empty());
    EXPECT_TRUE(layoutTabFrames(0, 0).empty());
    EXPECT_TRUE(separatorRects({}, 49).empty());
    // A strip not yet given any width, or narrower than its gaps: no negative
    // widths, and the row never runs backwards.
    for (double width : {0.0, 2.0, 3.0}) {
        // Five tabs need four 1-point gaps, so widths 0, 2 and 3 are narrower than the gaps alone;
        // widths must clamp at zero while x still rises strictly.
        auto frames = layoutTabFrames(width, 5);
        ASSERT_EQ(frames.size(), 5u);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_GE(frames[i].width, 0) << width;
            if (i > 0) {
                EXPECT_GT(frames[i].x, frames[i - 1].x);
            }
        }
    }
    // Every frame in a zero-width strip has zero width, so even x = 0 hits no tab.
    EXPECT_EQ(tabIndexAt(layoutTabFrames(0, 5), 0), -1);
}

TEST(TabStripLayout, SeparatorsAndHitTesting) {
    auto frames = layoutTabFrames(320, 4);
    auto seps = separatorRects(frames, 49);
    ASSERT_EQ(seps.size(), 4u);
    // One separator per tab, standing 1 point left of it: the first at x = -1, the others at each
    // previous tab's right edge (80, 160, 240). They are inset 0.1 from the top and run to the
    // strip height of 49.
    EXPECT_EQ(seps[0], (Rect{-1, 0.1, 1, 48.9}));
    EXPECT_EQ(seps[1].x, 80);
    EXPECT_EQ(seps[2].x, 160);
    EXPECT_EQ(seps[3].x, 240);

    EXPECT_EQ(tabIndexAt(frames, 0), 0);
    // Hit tests treat a frame as half-open, so 320 (the last tab's right edge) and 80.5 (inside
    // the gap at 80..81) both give -1.
    EXPECT_EQ(tabIndexAt(frames, 79.5), 0);
    EXPECT_EQ(tabIndexAt(frames, 80.5), -1);  // the gap
    EXPECT_EQ(tabIndexAt(frames, 81), 1);
    EXPECT_EQ(tabIndexAt(frames, 319.9), 3);
    EXPECT_EQ(tabIndexAt(frames, 320), -1);
    EXPECT_EQ(tabIndexAt(frames, -1), -1);
}

TEST(TabStripLayout, StripHeightFromConfiguration) {
    struct Case {
        std::optional<std::string> text;
        unsigned height;
    };
    // Parsing takes a leading number after spaces and ignores trailing text (" 60px" gives 60). It
    // truncates fractions (49.9 gives 49, 0.5 gives 0), maps negative, empty, absent or
    // non-numeric text to 0 and clamps overflow to UINT_MAX.
    const std::vector<Case> cases{
        {"49", 49}, {"49.9", 49}, {std::nullopt, 0}, {"", 0}, {"abc", 0}, {"-5", 0},
        {" 60px", 60}, {"0.5", 0}, {"1e99", UINT_MAX},
    };
    for (const auto& c : cases) EXPECT_EQ(tabStripHeight(c.text), c.height) << c.text.value_or("(absent)");
}

TEST(TabContentLayout, IconAboveTitle) {
    auto g = tabContentGeometry(79, 49, 25, 25, 16, true);
    // In a 79 x 49 tab the content box is inset 4 at the sides and bottom and 6 at the top: 79 - 8
    // = 71 wide, 49 - 10 = 39 tall.
    EXPECT_EQ(g.contentBox, (Rect{4, 6, 71, 39}));
    EXPECT_EQ(g.content, (Rect{4, 6, 71, 39}));
    // The title sits at the foot of the box: 6 + 39 - 16 = 29. The icon is centred across it: 4 +
    // (71 - 25) / 2 = 27.
    EXPECT_EQ(g.title, (Rect{4, 29, 71, 16}));
    EXPECT_EQ(g.iconUnflipped, (Rect{27, 4, 25, 25}));
    EXPECT_EQ(g.flip, 33);
    EXPECT_EQ(g.icon, (Rect{27, 4, 25, 25}));
    EXPECT_EQ(g.titleBlock, 18);
}

TEST(TabContentLayout, Variants) {
    // Title only: the content shrinks to the title and sits in the middle.
    auto titleOnly = tabContentGeometry(80, 49, 0, 0, 16, true);
    // With no icon the content is just the 18-point title block, centred in the 39-point box
    // starting at 6, which puts it at 16 with the 16-point title 2 points lower.
    EXPECT_EQ(titleOnly.content, (Rect{4, 16, 72, 18}));
    EXPECT_EQ(titleOnly.title, (Rect{4, 18, 72, 16}));

    // Icon only: centred, nothing reserved for a title.
    auto iconOnly = tabContentGeometry(80, 49, 25, 25, 16, false);
    EXPECT_TRUE(iconOnly.title.isEmpty());
    EXPECT_EQ(iconOnly.titleBlock, 0);
    // With no title the 25-point icon is centred vertically: 6 + (39 - 25) / 2 = 13.
    EXPECT_EQ(iconOnly.content, (Rect{4, 13, 72, 25}));
    EXPECT_EQ(iconOnly.icon, (Rect{27, 13, 25, 25}));

    // A tall icon is capped by the content box; the title stays at its foot.
    auto big = tabContentGeometry(80, 49, 40, 60, 16, true);
    EXPECT_EQ(big.content.height, 39);
    EXPECT_EQ(big.title, (Rect{4, 29, 72, 16}));

    // A wide, flat icon counts by its larger side.
    auto flat = tabContentGeometry(80, 49, 30, 10, 0, false);
    // The icon's content height is its larger side, 30, even though it is only 10 tall.
    EXPECT_EQ(flat.content.height, 30);
}

TEST(TabContentLayout, WhenTheTitleShows) {
    struct Case {
        bool hidden;
        double height, minimum;
        bool hasIcon, shows;
    };
    // Hidden always wins. With an icon the title shows down to one point below the minimum (29
    // shows, 28 does not against 30). Without an icon it shows at any height.
    const std::vector<Case> cases{
        {false, 49, 30, true, true},   {false, 29, 30, true, true},  {false, 28, 30, true, false},
        {false, 28, 30, false, true},  {true, 49, 30, true, false},  {true, 49, 30, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tabShowsTitle(c.hidden, c.height, c.minimum, c.hasIcon), c.shows)
            << c.hidden << " " << c.height << " " << c.minimum << " " << c.hasIcon;
    }
    // A zero minimum means the strip height less one, so 49 gives 48; a non-zero minimum is kept
    // as is.
    EXPECT_EQ(effectiveMinimumHeightToDisplayTitle(0, 49), 48);
    EXPECT_EQ(effectiveMinimumHeightToDisplayTitle(30, 49), 30);
}

TEST(TabContentLayout, GlossDiscRimRunsThroughTheIconCentre) {
    auto g = tabContentGeometry(79, 49, 25, 25, 16, true);
    auto disc = glossDisc(g);
    // The disc's centre sits above and left of the content box (content x 4, content y 6), so only
    // its rim crosses the tab.
    EXPECT_EQ(disc.centreX, 4 - 39);
    EXPECT_EQ(disc.centreY, 6 - 78 - 71);
    // The radius must equal the distance from the disc centre to the icon centre (27 + 12.5, 4 +
    // 12.5), within 1e-3.
    const double dx = 27 + 12.5 - disc.centreX, dy = 4 + 12.5 - disc.centreY;
    EXPECT_NEAR(disc.radius, std::sqrt(dx * dx + dy * dy), 1e-3);
}

TEST(TabBadgeModel, FrameAndRemovalRule) {
    // The badge x is half the tab width plus 5 (80 / 2 + 5 = 45, 77 / 2 + 5 = 43.5). It sits 5
    // points above the tab, and the fractional sizes 20.7 and 18.2 come out as 20 and 18.
    EXPECT_EQ(badgeFrame(80, 20.7, 18.2), (Rect{45, -5, 20, 18}));
    EXPECT_EQ(badgeFrame(77, 18, 18).x, 43.5);
    EXPECT_EQ(badgeTag(3), 203);
    for (auto v : {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"0"}})
        EXPECT_TRUE(badgeValueRemoves(v));
    // Removal matches only absent, empty or exactly "0"; "00" and " 0" are ordinary values that
    // stay shown.
    for (const char* v : {"12", "00", " 0", "new"}) EXPECT_FALSE(badgeValueRemoves(std::string(v))) << v;
}

TEST(TabBadgeModel, ChangesAndIndexesOutsideTheRow) {
    TabBadges badges;
    badges.setTabCount(5);
    using C = TabBadges::Change;
    // The change kind depends on the previous state: Added when none was shown, Updated when one
    // was. "0" gives Removed, and clearing an index that has no badge gives None.
    EXPECT_EQ(badges.setBadgeValue("12", 1), C::Added);
    EXPECT_EQ(badges.setBadgeValue("13", 1), C::Updated);  // reused: no pop-in
    EXPECT_EQ(badges.value(1), "13");
    EXPECT_EQ(badges.setBadgeValue("0", 1), C::Removed);
    EXPECT_EQ(badges.setBadgeValue("", 1), C::None);
    EXPECT_FALSE(badges.value(1));

    // Page-given indexes outside the row change nothing.
    for (int index : {-1, 5, 6, INT_MAX}) {
        // Valid indexes are 0 to tabCount - 1, so with 5 tabs, 5, INT_MAX and -1 are all rejected
        // and store nothing.
        EXPECT_EQ(badges.setBadgeValue("3", index), C::None) << index;
    }
    EXPECT_FALSE(badges.value(5));
    EXPECT_FALSE(badges.value(100));
    TabBadges none;
    // A default TabBadges has no tabs, so even index 0 is outside the row.
    EXPECT_EQ(none.setBadgeValue("1", 0), C::None);
}

TEST(TabModels, ItemsToTabs) {
    std::vector<MyXmlBase> all;
    for (int i = 1; i <= 7; ++i) {
        // Item 3 gets an empty imgurl, which item() leaves unset, so that tab expects no image
        // names.
        all.push_back(item("http://127.0.0.1/" + std::to_string(i), "T" + std::to_string(i), i == 3 ? "" : "x"));
    }
    struct Case {
        std::size_t items, tabs, ordinary;
        bool more;
    };
    // Up to five items map one to one. From six on, only four ordinary tabs remain and a fifth
    // "more" tab replaces the rest, whatever the item count.
    const std::vector<Case> cases{{0, 0, 0, false}, {1, 1, 1, false}, {2, 2, 2, false}, {3, 3, 3, false},
                                  {4, 4, 4, false}, {5, 5, 5, false}, {6, 5, 4, true},  {7, 5, 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.items);
        std::vector<MyXmlBase> items(all.begin(), all.begin() + static_cast<long>(c.items));
        auto tabs = tabModelsFromItems(items, "更多");
        ASSERT_EQ(tabs.size(), c.tabs);
        EXPECT_EQ(ordinaryTabCount(c.items), c.ordinary);
        EXPECT_EQ(hasMoreTab(c.items), c.more);
        for (std::size_t i = 0; i < c.ordinary; ++i) {
            EXPECT_FALSE(tabs[i].isMore);
            EXPECT_EQ(tabs[i].url, all[i].weburl);
            EXPECT_EQ(tabs[i].title, all[i].name);
            if (i == 2) {
                EXPECT_FALSE(tabs[i].imageName);
                EXPECT_FALSE(tabs[i].activeImageName);
            } else {
                // Image names come from the item's position, not its imgurl text: index i gives
                // "db_" + (i + 1), with "a" appended for the active image.
                EXPECT_EQ(tabs[i].imageName, "db_" + std::to_string(i + 1));
                EXPECT_EQ(tabs[i].activeImageName, "db_" + std::to_string(i + 1) + "a");
            }
        }
        if (c.more) {
            const auto& more = tabs[4];
            EXPECT_TRUE(more.isMore);
            EXPECT_FALSE(more.url);
            EXPECT_EQ(more.title, "更多");
            EXPECT_EQ(more.imageName, "db_5");
            EXPECT_EQ(more.activeImageName, "db_5a");
        }
    }
}

TEST(TabModels, MissingNamesImagesAndEscapes) {
    std::vector<MyXmlBase> items{item("http://127.0.0.1/?q=%E4%B8%AD%20x", ""), item("http://127.0.0.1/b", "B"),
                                 item("c", "C"), item("d", "D"), item("e", "E", ""), item("f", "F", "1")};
    items[1].name = "";  // an empty name is no title
    auto tabs = tabModelsFromItems(items, "more");
    ASSERT_EQ(tabs.size(), 5u);
    // The URL is kept as written, with percent escapes undecoded.
    EXPECT_EQ(tabs[0].url, "http://127.0.0.1/?q=%E4%B8%AD%20x");  // as the file holds it
    EXPECT_FALSE(tabs[0].title);
    EXPECT_FALSE(tabs[1].title);
    // The "more" tab's icons follow the fifth item, which has none here.
    EXPECT_FALSE(tabs[4].imageName);
    EXPECT_FALSE(tabs[4].activeImageName);
}

TEST(TabModels, TapKinds) {
    EXPECT_EQ(classifyTabTap(0, 6), TabTapKind::Ordinary);
    EXPECT_EQ(classifyTabTap(3, 6), TabTapKind::Ordinary);
    // Index 4 is the "more" tab only when there are more than five items; with exactly five it is
    // ordinary.
    EXPECT_EQ(classifyTabTap(4, 6), TabTapKind::More);
    EXPECT_EQ(classifyTabTap(4, 5), TabTapKind::Ordinary);
    EXPECT_EQ(classifyTabTap(2, 3), TabTapKind::Ordinary);
}

TEST(TabModels, ReadFromTheListFile) {
    test::AppSandbox sandbox;
    // The entry with an empty weburl is dropped when read, so three entries yield two items, and
    // B, which has no imgurl attribute, reads back as absent.
    sandbox.writeBundleFile("myxml.xml", R"(<r>
        <i weburl="http://127.0.0.1/a" name="A" imgurl="1"/>
        <i weburl="" name="skipped"/>
        <i weburl="http://127.0.0.1/b" name="B"/></r>)");
    auto items = readNavigationItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].name, "A");
    EXPECT_EQ(items[0].imgurl, "1");
    EXPECT_EQ(items[1].weburl, "http://127.0.0.1/b");
    EXPECT_FALSE(items[1].imgurl);
}
