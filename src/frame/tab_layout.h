#pragma once
// The arithmetic of the tab strip, without any widget: how the strip divides
// its width among the tabs, where a tab puts its icon, title and badge, how
// high the strip is, and which navigation items become which tabs. Lengths are
// in points, in the coordinates of the strip (x) or of one tab (origin at the
// tab's top left, y growing downwards).
#include "components/draw_values.h"
#include "config/list_models.h"
#include "config/uxml.h"
#include "platform/text_values.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// ---------------------------------------------------------------------------
// Strip layout

// One tab's horizontal place in the strip; every tab spans the strip's height.
struct TabFrame {
    double x = 0;
    double width = 0;
    bool operator==(const TabFrame&) const = default;
};

// Divides a strip `stripWidth` wide among `count` tabs with a 1-point gap
// between neighbours. A `fixedTabWidth` above 0 gives every tab that width
// (starting at x 0); otherwise the width is computed so that the row fills the
// strip, starting at `originX`. The points left over widen the first tabs by
// one each. No tabs give an empty list; a strip too narrow for its gaps gives
// tabs of width 0, never negative ones.
std::vector<TabFrame> layoutTabFrames(double stripWidth, std::size_t count, double fixedTabWidth = 0,
                                      double originX = 0);

// The 1-point separator before every tab: (tab x − 1, 0.1, 1, height − 0.1).
// The first one lies left of the strip and so is not seen.
std::vector<Rect> separatorRects(const std::vector<TabFrame>& frames, double stripHeight);

// The index of the tab under strip x, or -1 for a gap or outside the row.
int tabIndexAt(const std::vector<TabFrame>& frames, double x);

// The strip height from "BottomMenuBarHeight": the leading number truncated
// towards zero; absent, unreadable or negative texts give 0 (49.9 → 49).
unsigned tabStripHeight(const std::optional<std::string>& bottomMenuBarHeight);

// ---------------------------------------------------------------------------
// One tab's content

// A minimum title height of 0 means "one less than the strip's height".
double effectiveMinimumHeightToDisplayTitle(double minimumHeightToDisplayTitle, double tabBarHeight);

// The title shows unless hidden, when the tab is high enough or has no icon.
bool tabShowsTitle(bool titleIsHidden, double tabHeight, double minimumHeightToDisplayTitle, bool hasIcon);

struct TabContentGeometry {
    Rect contentBox;     // the tab inset by 4, moved down 2 and made 2 shorter
    Rect content;        // icon and title together, centred in contentBox
    Rect title;          // empty when the title is not shown
    Rect iconUnflipped;  // the icon box in the flipped drawing system
    double flip = 0;     // f: a point (u, v) of the flipped system lies at (u, f − v)
    Rect icon;           // where the icon shows, upright, in tab coordinates
    double titleBlock = 0;  // the title's height plus 2 when shown, else 0
};

// Geometry of a tab `width` × `height` with an icon of `iconWidth` × `iconHeight`
// (0 × 0 without one) and a title `titleHeight` high.
TabContentGeometry tabContentGeometry(double width, double height, double iconWidth, double iconHeight,
                                      double titleHeight, bool titleShown);

// Centre and radius of the icon's gloss disc (in the flipped system).
struct GlossDisc {
    double centreX = 0, centreY = 0, radius = 0;
};
GlossDisc glossDisc(const TabContentGeometry& geometry);

// ---------------------------------------------------------------------------
// Badges

// A badge text that removes the badge: absent, empty or "0".
bool badgeValueRemoves(const std::optional<std::string>& value);
// The badge's frame relative to its tab: x = tab width × 0.5 + 5, y = −5, the
// size truncated to whole points.
Rect badgeFrame(double tabWidth, double badgeWidth, double badgeHeight);
// The tag under which a tab keeps its badge.
constexpr int badgeTag(int index) { return 200 + index; }

// The text badges of a row of tabs: at most one per tab. Indexes outside the
// row are ignored (pages pass indexes of their own choosing).
class TabBadges {
public:
    enum class Change { None, Added, Updated, Removed };

    void setTabCount(std::size_t count);
    std::size_t tabCount() const { return values_.size(); }
    // Sets or removes the badge of tab `index`; says what changed.
    Change setBadgeValue(const std::optional<std::string>& value, int index);
    const std::optional<std::string>& value(std::size_t index) const;

private:
    std::vector<std::optional<std::string>> values_;
};

// ---------------------------------------------------------------------------
// Navigation items → tabs

// Tabs that stand for one navigation item each: four beyond five items (the
// fifth tab is then "more"), else every item.
std::size_t ordinaryTabCount(std::size_t itemCount);
bool hasMoreTab(std::size_t itemCount);

struct TabItemModel {
    std::optional<std::string> url;  // the item's address as the file holds it; none for "more"
    std::optional<std::string> title;
    std::optional<std::string> imageName;        // "db_N"
    std::optional<std::string> activeImageName;  // "db_Na"
    bool isMore = false;
    bool operator==(const TabItemModel&) const = default;
};

// The tabs for the navigation items: one per item up to five; beyond five,
// four item tabs and a fifth "more" tab titled `moreTitle` whose icons are
// those of the fifth item. Items with an "imgurl" get the packaged icons
// "db_N"/"db_Na", numbered from 1.
std::vector<TabItemModel> tabModelsFromItems(const std::vector<MyXmlBase>& items, const std::string& moreTitle);

// The item models of attribute sets read from a list file.
std::vector<MyXmlBase> navigationItemsFrom(const std::vector<AttributeSet>& sets);
// The navigation items of "myxml.xml", read afresh.
std::vector<MyXmlBase> readNavigationItems();

enum class TabTapKind { Ordinary, More };
// An ordinary tab below the limit, the "more" tab at and beyond it.
TabTapKind classifyTabTap(int index, std::size_t itemCount);

}  // namespace velmora
