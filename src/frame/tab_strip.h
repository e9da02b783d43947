#pragma once
// The tab strip: `QxTabBar` lays out a row of `QxTab`s along the bottom of the
// tab container, draws their backgrounds, icons, titles, edges, separators and
// text badges with cairo, and reports taps to its delegate. `QxTabBarView` is
// the container's view: the selected tab's content above the strip.
//
// The strip does not select a tapped tab itself: it tells its delegate, and the
// delegate (the tab container) decides and calls setSelectedIndex().
#include "components/bundle_image.h"
#include "components/draw_values.h"
#include "frame/tab_layout.h"

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

class StringsXmlBase;

// A font by family, size in points (used as an absolute size) and weight.
struct TabFont {
    std::string family = "Helvetica";
    double size = 11;
    bool bold = true;

    // The title font of a tab without one: "Helvetica-Bold" of size 11.
    static TabFont defaultTitleFont() { return {}; }
    static TabFont system(double size) { return {"Sans", size, false}; }
    bool operator==(const TabFont&) const = default;
};

using ColourPair = std::pair<Rgba, Rgba>;
using CapInsets = std::array<double, 4>;  // top, left, bottom, right

// Everything one tab is given: its icon and title and its look.
struct QxTab {
    std::optional<std::string> tabImageWithName;     // the icon
    std::optional<std::string> activeImageWithName;  // the icon while selected
    std::optional<std::string> tabTitle;
    std::optional<TabFont> tabTitleFont;
    std::optional<Rgba> textColor, selectedTextColor;
    bool titleIsHidden = false;

    std::shared_ptr<const BundleImage> backgroundImage, selectedBackgroundImage;
    CapInsets backgroundImageCapInsets{};

    std::optional<ColourPair> tabIconColorsSelected;
    std::optional<Rgba> tabIconOuterGlowColorSelected;
    bool glossyIsHidden = false;
    bool tabIconPreRendered = false;

    std::optional<ColourPair> tabSelectedColors;
    std::optional<Rgba> strokeColor, innerStrokeColor, edgeColor, topEdgeColor;
    std::optional<Rgba> backgroundColor;  // the tab's own background, under its drawing
    bool isFillBackgroundNoisePattern = false;

    double tabBarHeight = 0;
    double minimumHeightToDisplayTitle = 0;
};

// The strip's own look.
struct QxTabBarLook {
    std::optional<Rgba> edgeColor, topEdgeColor;
    std::optional<ColourPair> tabColors;
    bool isGradient = false;
    double tabWidth = 0;  // 0 or less: computed from the strip's width
};

// The appearance settings of the tab container, which it hands to the strip and
// to every tab it builds.
struct QxTabAppearance {
    double minimumHeightToDisplayTitle = 0;
    bool tabTitleIsHidden = false;
    std::optional<ColourPair> selectedIconColors;
    std::optional<Rgba> selectedIconOuterGlowColor;
    std::optional<ColourPair> tabColors;
    std::optional<ColourPair> selectedTabColors;
    std::optional<Rgba> tabStrokeColor, tabInnerStrokeColor, tabEdgeColor, topEdgeColor;
    std::optional<std::string> backgroundImageName, selectedBackgroundImageName;
    std::shared_ptr<const BundleImage> backgroundImage, selectedBackgroundImage;
    CapInsets backgroundImageCapInsets{};
    std::optional<Rgba> textColor, selectedTextColor, backgroundColor;
    std::optional<TabFont> textFont;
    double tabWidth = 0;
    bool isFillBackgroundNoisePattern = false;
    bool isGradient = false;
    bool tabIconPreRendered = false;
    bool iconGlossyIsHidden = false;

    // The look the app's tab container sets from the configuration: tab
    // backgrounds of "BottomMenuBarBackColor", top edge "MenuBarLineColor",
    // titles in "BMenubarTextcolorNomal" / "BMenubarTextcolorActive" at the
    // system font of size 13, everything else clear or off.
    static QxTabAppearance fromConfiguration(const StringsXmlBase& configuration);

    // The strip's look from these settings.
    QxTabBarLook stripLook() const;
    // A tab for one tab page with these settings. `tabBackgroundImageName`
    // is the page's own background image name, which wins when present.
    QxTab makeTab(const TabItemModel& item, double tabBarHeight,
                  const std::optional<std::string>& tabBackgroundImageName = std::nullopt) const;
};

class QxTabBar;

// The strip's widget carries this style class; the selected tab's control
// carries the second one.
inline constexpr const char* kTabStripStyleClass = "velmora-tab-strip";
inline constexpr const char* kSelectedTabStyleClass = "velmora-tab-selected";

// What screen readers call the tab list, in the user's language: the table's
// "tabBar" text, or "Tabs" when the table has none.
std::string tabListName();

// The tab container's side of the strip.
class QxTabBarDelegate {
public:
    virtual ~QxTabBarDelegate() = default;
    // A tab was tapped (touch up inside).
    virtual void tabBarDidSelectTabAtIndex(QxTabBar& tabBar, int index) = 0;
};

class QxTabBar {
public:
    explicit QxTabBar(unsigned tabBarHeight);
    ~QxTabBar();
    QxTabBar(const QxTabBar&) = delete;
    QxTabBar& operator=(const QxTabBar&) = delete;

    // The strip's widget; the strip holds a reference. Remove it from its parent
    // before the strip goes away.
    GtkWidget* widget() const { return widget_; }
    unsigned tabBarHeight() const { return height_; }

    void setLook(const QxTabBarLook& look);
    const QxTabBarLook& look() const { return look_; }

    // Replaces every tab; clears the selection and the badges.
    void setTabs(std::vector<QxTab> tabs);
    std::size_t tabCount() const { return tabs_.size(); }
    const QxTab& tab(std::size_t index) const { return tabs_.at(index).tab; }

    // setSelectedTab: -1 selects none; an index outside the row is ignored.
    void setSelectedIndex(int index);
    int selectedIndex() const { return selected_; }

    // Not owned; the tab container.
    void setDelegate(QxTabBarDelegate* delegate) { delegate_ = delegate; }

    // A text badge on tab `index` (absent, "" or "0" remove it); indexes
    // outside the row are ignored.
    void setBadgeValue(const std::optional<std::string>& value, int index);
    const TabBadges& badges() const { return badges_; }
    // The badge's frame in strip coordinates, empty without one.
    Rect badgeFrameInStrip(int index) const;

    void setHidden(bool hidden);
    bool isHidden() const;


    // The row as laid out for the strip's current width.
    std::vector<TabFrame> tabFrames() const;
    // Whether tab `index` shows its title and where its icon goes, for the
    // strip's current size.
    TabContentGeometry tabGeometry(std::size_t index) const;
    bool tabShowsTitleNow(std::size_t index) const;

    // What a tap ending on tab `index` does: redraw, tell the delegate, then
    // cross-fade the tab to its new drawing.
    void tapTab(int index);
    // When the cross-fade of tab `index` began (frame clock microseconds; 0
    // when it never faded).
    std::int64_t tabFadeStart(std::size_t index) const;

    // Draws the whole strip (and badges above it) into `cr`, `width` points
    // wide, at the given moment (microseconds of the frame clock; 0 ends every
    // animation). Used by the widget and by tests.
    void draw(cairo_t* cr, double width, std::int64_t frameTime) const;

    // The tabs' keyboard controls (focusable, role tab, the title as label),
    // one per tab over its frame; the strip's widget places them.
    // Buttons (so Enter, Space and a screen reader's "click" press them).
    const std::vector<GtkWidget*>& tabControls() const { return tabControls_; }
    void allocateTabControls(int width, int height);

private:
    void buildTabControls();
    void removeTabControls();
    void updateTabControlStates();
    int focusedTab() const;
    static gboolean onKeyPressed(GtkEventControllerKey* keys, guint keyval, guint keycode, GdkModifierType state,
                                 gpointer self);
    struct TabState {
        QxTab tab;
        std::shared_ptr<const BundleImage> image, activeImage;
        bool isTabIconPresent = false;
        bool fading = false;
        bool fadeFromSelected = false;
        std::int64_t fadeStart = 0;
        std::int64_t badgeStart = 0;  // a new badge's pop-in
        bool badgePopping = false;
    };

    static void onPressed(GtkGestureClick* gesture, int n, double x, double y, gpointer self);
    static void onReleased(GtkGestureClick* gesture, int n, double x, double y, gpointer self);
    static gboolean onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
    void ensureTicking();
    std::int64_t now() const;
    bool animating(std::int64_t frameTime) const;
    void drawTabContent(cairo_t* cr, const TabState& state, double width, double height, bool selected) const;
    void drawIcon(cairo_t* cr, const TabState& state, const BundleImage& image, const TabContentGeometry& g) const;
    void drawBadge(cairo_t* cr, const std::string& text, const Rect& frame, double progress) const;
    double titleHeight(const TabState& state, double width) const;
    std::pair<double, double> badgeSize(const std::string& text) const;

    GtkWidget* widget_ = nullptr;
    GtkGesture* click_ = nullptr;
    std::vector<GtkWidget*> tabControls_;
    unsigned height_ = 0;
    QxTabBarLook look_;
    std::vector<TabState> tabs_;
    int selected_ = -1;
    int pressed_ = -1;
    TabBadges badges_;
    QxTabBarDelegate* delegate_ = nullptr;
    guint tick_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    mutable std::shared_ptr<const BundleImage> noisePattern_;
};

// The container's view: the selected tab's content fills the room above the
// strip (all of it while the strip is hidden or being hidden); the strip keeps
// its height along the bottom edge.
class QxTabBarView {
public:
    QxTabBarView();
    ~QxTabBarView();
    QxTabBarView(const QxTabBarView&) = delete;
    QxTabBarView& operator=(const QxTabBarView&) = delete;

    GtkWidget* widget() const { return widget_; }

    // Replaces the strip (not owned; its widget becomes a child of this view).
    void setTabBar(QxTabBar* tabBar);
    QxTabBar* tabBar() const;
    // Replaces the content (behind the strip); nullptr removes it.
    void setContentView(GtkWidget* content);
    GtkWidget* contentView() const;

    void setTabBarHidding(bool hidding);
    bool isTabBarHidding() const;

    // The strip's sideways offset from its place (for sliding it away).
    void setTabBarOffset(double offset);
    double tabBarOffset() const;
    // Moves the strip's offset from `from` to `to` over `seconds` (at once for
    // 0), then calls `done`. A new slide replaces a running one without
    // calling its `done`.
    void slideTabBar(double from, double to, double seconds, std::function<void()> done);

    // The content's and the strip's frames for a view of the given size.
    static Rect contentFrame(double width, double height, double stripHeight, bool hidding);
    static Rect tabBarFrame(double width, double height, double stripHeight, double offset);

private:
    GtkWidget* widget_ = nullptr;
};

}  // namespace velmora
