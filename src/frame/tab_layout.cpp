/*
 * Computes the tab strip's geometry and its tab models as plain functions of numbers and strings,
 * with no widget involved. layoutTabFrames divides the strip's width among the tabs, and
 * separatorRects and tabIndexAt work on the frames it returns. tabContentGeometry places the icon
 * and title inside one tab, and glossDisc is derived from that result. TabBadges keeps one
 * optional text per tab, so setTabCount must size it before setBadgeValue can accept an index.
 * tabModelsFromItems turns the navigation items into tab models, using the same five-item limit
 * that classifyTabTap applies to taps.
 */
#include "frame/tab_layout.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace velmora {

// Worked example of the computed width: stripWidth 320 and count 5 give perTab = 321/5 − 1 = 63.2,
// so the width is 63. The remainder is 320 − 315 − 4 = 1. The first tab is therefore 64 wide and
// the others 63, at x 0, 65, 129, 193 and 257, and the last tab ends exactly at 320.
std::vector<TabFrame> layoutTabFrames(double stripWidth, std::size_t count, double fixedTabWidth, double originX) {
    std::vector<TabFrame> frames;
    if (count == 0) return frames;
    const double n = static_cast<double>(count);
    double tabWidth;
    double x;
    if (fixedTabWidth > 0) {
        tabWidth = fixedTabWidth;
        // A fixed width ignores originX, so the row always starts at the strip's left edge.
        x = 0;
    } else {
        // Single precision on purpose: the widths must match the row the strip
        // has always drawn, to the point.
        float perTab = (static_cast<float>(stripWidth) + 1.0f) / static_cast<float>(count) - 1.0f;
        // The clamp keeps narrow strips from producing negative widths. For example, width 2 with
        // 5 tabs gives perTab = 3/5 − 1 = −0.4, whose floor −1 becomes 0.
        tabWidth = std::max(0.0f, std::floor(perTab));
        x = originX;
    }
    // With a computed width the remainder lies in [0, count); a fixed width may
    // leave any remainder, and the first tabs take one point of it each.
    double remainder = stripWidth - n * tabWidth - (n - 1);
    if (fixedTabWidth <= 0) remainder = std::max(0.0, std::floor(remainder));
    frames.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        double width = tabWidth;
        // In the computed case the remainder is a whole number at or above 0, so exactly that many
        // leading tabs each get one extra point.
        if (remainder != 0) {
            width = tabWidth + 1;
            remainder -= 1;
        }
        // Each later tab starts 1 point past the previous tab's end, so the extra points of the
        // first tabs shift every tab after them.
        if (i > 0) x = frames.back().x + frames.back().width + 1;
        frames.push_back({x, width});
    }
    return frames;
}

std::vector<Rect> separatorRects(const std::vector<TabFrame>& frames, double stripHeight) {
    std::vector<Rect> rects;
    rects.reserve(frames.size());
    for (const auto& f : frames) rects.push_back({f.x - 1, 0.1, 1, stripHeight - 0.1});
    return rects;
}

int tabIndexAt(const std::vector<TabFrame>& frames, double x) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // The span is half-open: with the frames from the example above, x 64 falls in the gap
        // after the first tab and gives −1.
        if (x >= frames[i].x && x < frames[i].x + frames[i].width) return static_cast<int>(i);
    }
    return -1;
}

unsigned tabStripHeight(const std::optional<std::string>& bottomMenuBarHeight) {
    double value = textDoubleValue(bottomMenuBarHeight);
    if (!(value > 0)) return 0;  // also NaN
    // A value at or beyond UINT_MAX is clamped here, because converting an out-of-range double to
    // unsigned is undefined behaviour.
    if (value >= static_cast<double>(UINT_MAX)) return UINT_MAX;
    return static_cast<unsigned>(value);
}

double effectiveMinimumHeightToDisplayTitle(double minimumHeightToDisplayTitle, double tabBarHeight) {
    // For example, a bar 49 high with a minimum of 0 gives an effective minimum of 48.
    return minimumHeightToDisplayTitle == 0 ? tabBarHeight - 1 : minimumHeightToDisplayTitle;
}

bool tabShowsTitle(bool titleIsHidden, double tabHeight, double minimumHeightToDisplayTitle, bool hasIcon) {
    // The +1 lets a tab one point shorter than the minimum still show its title: height 48 with
    // minimum 49 passes. A tab without an icon always shows its title unless the title is hidden.
    return !titleIsHidden && (tabHeight + 1 >= minimumHeightToDisplayTitle || !hasIcon);
}

TabContentGeometry tabContentGeometry(double width, double height, double iconWidth, double iconHeight,
                                      double titleHeight, bool titleShown) {
    TabContentGeometry g;
    g.contentBox = {4, 6, width - 8, height - 10};
    const Rect& c = g.contentBox;
    g.titleBlock = titleShown ? titleHeight + 2 : 0;
    const double b = g.titleBlock;
    // The content is the icon's larger side plus the title block, capped at the box height. For
    // example, a 30×30 icon with a 14-high title gives 30 + 16 = 46, which a 39-high box (tab 49
    // high) caps to 39.
    const double contentHeight = std::min(std::max(iconWidth, iconHeight) + b, c.height);
    // Horizontally this works out to the box's own x. Vertically it centres the content: a box at
    // y 6, 39 high, with content 39 high gives y 6. Rounding happens in single precision.
    g.content = {std::floor(static_cast<float>(c.midX() - c.width / 2)),
                 std::floor(static_cast<float>(c.midY() - contentHeight / 2)), c.width, contentHeight};
    const Rect& k = g.content;
    if (titleShown) g.title = {k.x, k.maxY() - titleHeight, k.width, titleHeight};
    // The icon is centred in the part of the content above the title block. With the numbers above
    // this gives 6 + (39 − 16)/2 − 15 = 2.5, floored to 2.
    g.iconUnflipped = {std::floor(static_cast<float>(k.midX() - iconWidth / 2)),
                       std::floor(static_cast<float>(k.y + (contentHeight - b) / 2 - iconHeight / 2)), iconWidth,
                       iconHeight};
    // With height 49 and b 16, f is 35, so the unflipped icon at y 2 and 30 high shows at y 35 − 2
    // − 30 = 3.
    g.flip = height - b + 2;
    g.icon = {g.iconUnflipped.x, g.flip - g.iconUnflipped.y - iconHeight, iconWidth, iconHeight};
    return g;
}

GlossDisc glossDisc(const TabContentGeometry& geometry) {
    const Rect& c = geometry.contentBox;
    const Rect& i = geometry.iconUnflipped;
    GlossDisc disc;
    // The disc's centre lies far above and to the left of the box. A box {4, 6, 56, 39} puts it at
    // (−35, −128). The radius is the single-precision distance from that centre to the icon's
    // centre.
    disc.centreX = c.x - c.height;
    disc.centreY = c.y - 2 * c.height - c.width;
    float dx = static_cast<float>(i.x + i.width / 2 - disc.centreX);
    float dy = static_cast<float>(i.y + i.height / 2 - disc.centreY);
    disc.radius = std::sqrt(dx * dx + dy * dy);
    return disc;
}

// Only the exact text "0" removes a badge; "00" or " 0" keep it.
bool badgeValueRemoves(const std::optional<std::string>& value) { return !value || value->empty() || *value == "0"; }

Rect badgeFrame(double tabWidth, double badgeWidth, double badgeHeight) {
    return {tabWidth * 0.5 + 5, -5, std::trunc(badgeWidth), std::trunc(badgeHeight)};
}

// Resizing keeps the badges of tabs that remain; new slots start without a badge.
void TabBadges::setTabCount(std::size_t count) { values_.resize(count); }

TabBadges::Change TabBadges::setBadgeValue(const std::optional<std::string>& value, int index) {
    // Negative indexes are rejected here as well, so values_ is only ever indexed within range.
    if (index < 0 || static_cast<std::size_t>(index) >= values_.size()) {
        g_message("badge for tab %d ignored: there are %zu tabs", index, values_.size());
        return Change::None;
    }
    auto& slot = values_[static_cast<std::size_t>(index)];
    if (badgeValueRemoves(value)) {
        // Removing a badge that is not there reports None, so callers can skip the redraw.
        if (!slot) return Change::None;
        slot.reset();
        return Change::Removed;
    }
    // Setting the same text again still reports Updated.
    Change change = slot ? Change::Updated : Change::Added;
    slot = value;
    return change;
}

const std::optional<std::string>& TabBadges::value(std::size_t index) const {
    // A function-local static gives out-of-range indexes an empty value whose reference stays
    // valid after the call.
    static const std::optional<std::string> none;
    return index < values_.size() ? values_[index] : none;
}

// Exactly five items give five ordinary tabs; six give four ordinary tabs plus the "more" tab.
std::size_t ordinaryTabCount(std::size_t itemCount) { return itemCount > 5 ? 4 : itemCount; }

bool hasMoreTab(std::size_t itemCount) { return itemCount > 5; }

namespace {

std::string numbered(const char* format, std::size_t number) {
    char buf[32];
    std::snprintf(buf, sizeof buf, format, static_cast<int>(number));
    return buf;
}

}  // namespace

std::vector<TabItemModel> tabModelsFromItems(const std::vector<MyXmlBase>& items, const std::string& moreTitle) {
    std::vector<TabItemModel> tabs;
    const std::size_t ordinary = ordinaryTabCount(items.size());
    // Numbering follows the item's position, so the third item is "db_3"/"db_3a". An item without
    // an imgurl gets no image names and leaves no gap in the numbering of the others.
    for (std::size_t i = 0; i < ordinary; ++i) {
        const MyXmlBase& item = items[i];
        TabItemModel tab;
        tab.url = item.weburl;
        if (!textIsEmpty(item.name)) tab.title = item.name;
        if (!textIsEmpty(item.imgurl)) {
            tab.imageName = numbered("db_%d", i + 1);
            tab.activeImageName = numbered("db_%da", i + 1);
        }
        tabs.push_back(std::move(tab));
    }
    if (hasMoreTab(items.size())) {
        TabItemModel more;
        more.isMore = true;
        more.title = moreTitle;
        // Index 4 exists here, because hasMoreTab means there are at least six items.
        if (!textIsEmpty(items[4].imgurl)) {
            more.imageName = "db_5";
            more.activeImageName = "db_5a";
        }
        tabs.push_back(std::move(more));
    }
    return tabs;
}

std::vector<MyXmlBase> navigationItemsFrom(const std::vector<AttributeSet>& sets) {
    std::vector<MyXmlBase> items;
    items.reserve(sets.size());
    for (const auto& set : sets) items.push_back(MyXmlBase::modelObjectWithDictionary(nlohmann::json(set)));
    return items;
}

std::vector<MyXmlBase> readNavigationItems() {
    // The file is parsed again on every call; no result is cached.
    return navigationItemsFrom(UXml::shareUxml().jiexiXML("myxml", "daohang"));
}

TabTapKind classifyTabTap(int index, std::size_t itemCount) {
    // Any index outside [0, ordinary) counts as More, negative ones included. With 7 items, index
    // 4 is More; with 5 items, index 4 is Ordinary.
    return index >= 0 && static_cast<std::size_t>(index) < ordinaryTabCount(itemCount) ? TabTapKind::Ordinary
                                                                                         : TabTapKind::More;
}

}  // namespace velmora
