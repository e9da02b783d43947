#pragma once
// The popover menu of the "more" tab: the names of the navigation items that
// have no tab of their own, in a small framed panel above the tab strip, over a
// faint dimming layer that covers the page and closes the menu when tapped. It
// opens nothing itself: it tells its delegate which row was chosen and when it
// is shown or hidden.
#include "components/bundle_image.h"
#include "components/draw_values.h"
#include "components/keyboard_access.h"
#include "config/list_models.h"

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {

// ---------------------------------------------------------------------------
// Arithmetic

constexpr double kMenuPopoverRowHeight = 44;
constexpr double kMenuPopoverWidth = 145;
constexpr double kMenuPopoverMaxHeight = 220;

// The rows: the names of the navigation items from the fifth on when there are
// more than five items, none otherwise. An item without a name gives an empty
// row.
std::vector<std::string> menuPopoverRows(const std::vector<MyXmlBase>& items);
// The navigation item a row stands for.
constexpr std::size_t menuPopoverItemIndex(std::size_t row) { return row + 4; }
// The panel's frame in a page `pageHeight` high on a screen `screenWidth` wide:
// 155 points from the right edge, 15 above the bottom, 44 points a row up to
// 220.
Rect menuPopoverFrame(double screenWidth, double pageHeight, std::size_t rowCount);
// The line image directly below the panel, from its left edge.
Rect menuPopoverLineFrame(const Rect& menuFrame);
// The separator at the foot of a row: under every row but the last, when there
// is more than one row.
std::optional<Rect> menuPopoverSeparator(std::size_t row, std::size_t rowCount, double menuWidth);
// The icon names of a row, "db_N" and "db_Na" with N = row + 6, when the first
// navigation item has an "imgurl"; none otherwise.
std::optional<std::pair<std::string, std::string>> menuPopoverRowIcons(std::size_t row, bool firstItemHasImage);

// Where a row puts its icon and text (the platform's default cell layout).
struct MenuPopoverRowLayout {
    Rect icon;  // empty without icon
    Rect text;
};
MenuPopoverRowLayout menuPopoverRowLayout(double width, double height, double iconWidth, double iconHeight);

// ---------------------------------------------------------------------------
// The menu

class WpzMenuPopover;

class WpzMenuPopoverDelegate {
public:
    virtual ~WpzMenuPopoverDelegate() = default;
    // A row was chosen (the menu has already hidden itself).
    virtual void menuPopoverDidSelectMenuItemAtIndex(WpzMenuPopover& menu, int index) = 0;
    // The menu is being shown (true) or hidden (false).
    virtual void nenuPopVerIsShow(bool shown) = 0;
};

class WpzMenuPopover {
public:
    // initWithFrame:menuItems: — `frame` is in the coordinates of the overlay the
    // menu will be shown in.
    WpzMenuPopover(const Rect& frame, std::vector<std::string> menuItems);
    ~WpzMenuPopover();
    WpzMenuPopover(const WpzMenuPopover&) = delete;
    WpzMenuPopover& operator=(const WpzMenuPopover&) = delete;

    // Toggles: hides the menu when it is shown; otherwise shows it over the
    // whole of `view`, fading in over 0.1 s.
    void showInView(GtkOverlay* view);
    void dismissMenuPopover() { hide(); }
    // Tells the delegate "hidden" and fades out over 0.1 s, then leaves the
    // overlay. Runs also when the menu is not shown.
    void hide();
    bool isShow() const { return isShow_; }

    void setMenuPopoverDelegate(WpzMenuPopoverDelegate* delegate) { delegate_ = delegate; }
    WpzMenuPopoverDelegate* menuPopoverDelegate() const { return delegate_; }
    // The row texts; new texts show from the next show on.
    void setMenuItems(std::vector<std::string> items);
    const std::vector<std::string>& menuItems() const { return menuItems_; }
    // The dimming layer that holds the panel (the menu's widget).
    GtkWidget* containerButton() const { return container_; }
    const Rect& frame() const { return frame_; }

    // Choosing row `row`: hide, then tell the delegate.
    void selectRow(int row);
    // The rows as built at the last show (for inspection).
    std::size_t builtRowCount() const { return rows_.size(); }
    // Whether row `row` shows an icon (as built at the last show).
    bool rowHasIcon(std::size_t row) const;

private:
    struct Row {
        WpzMenuPopover* menu = nullptr;
        std::size_t index = 0;
        GtkWidget* area = nullptr;
        std::shared_ptr<const BundleImage> icon, activeIcon;
        bool highlighted = false;
    };

    void buildRows();
    void refreshIcons();
    void fadeTo(double opacity, bool removeWhenDone);
    void finishFade();
    static gboolean onFadeTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self);
    static void drawRow(GtkDrawingArea* area, cairo_t* cr, int width, int height, gpointer row);
    static void onDimPressed(GtkGestureClick* gesture, int n, double x, double y, gpointer self);
    static void onDimReleased(GtkGestureClick* gesture, int n, double x, double y, gpointer self);
    static void onRowPressed(GtkGestureClick* gesture, int n, double x, double y, gpointer row);
    static void onRowReleased(GtkGestureClick* gesture, int n, double x, double y, gpointer row);
    static void onRowCancelled(GtkGesture* gesture, GdkEventSequence* sequence, gpointer row);
    void detach();

    Rect frame_;
    std::vector<std::string> menuItems_;
    bool isShow_ = false;
    WpzMenuPopoverDelegate* delegate_ = nullptr;

    GtkWidget* container_ = nullptr;  // the dimming layer (a reference held)
    GtkWidget* scroller_ = nullptr;   // the table
    GtkWidget* list_ = nullptr;
    GtkOverlay* overlay_ = nullptr;   // weak: where the menu is shown
    std::vector<std::unique_ptr<Row>> rows_;
    bool rowsStale_ = true;
    Rgba textColour_, rowColour_;
    std::shared_ptr<const BundleImage> background_, line_;
    bool dimPressed_ = false;

    guint fadeTick_ = 0;
    double fadeFrom_ = 0, fadeTo_ = 0;
    std::int64_t fadeStart_ = -1;
    bool removeWhenDone_ = false;
    FocusReturn focusReturn_;  // where the focus was before the menu showed
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velmora
