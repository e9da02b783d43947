/*
 * Builds the right drawer: an overlay with a background picture under a transparent scrolling
 * GtkListBox, one row per entry text. viewDidLoad reads the entries into the parallel text and
 * icon-name arrays, and reloadData turns each text into a row while recording its widgets in
 * rowWidgets_, so rowWidgets_[i], strDataArray_[i] and list position i all name the same row. A
 * tap reaches didSelectRow through a heap RowTapTarget that holds a weak copy of alive_, so a late
 * tap after destruction does nothing. Cache-size replies rewrite the cache row's text and label in
 * place instead of rebuilding the list.
 */
#include "frame/hw_side_view_controller.h"
#include "platform/widget_style.h"

#include "app/app_delegate.h"
#include "components/keyboard_access.h"
#include "frame/about_view_controller.h"
#include "frame/drawer_controller.h"
#include "frame/hw_reader_view_controller.h"
#include "frame/side_super_view_controller.h"
#include "platform/localized_strings.h"
#include "platform/sdk/sdks.h"
#include "platform/text_values.h"
#include "services/cache_service.h"
#include "services/share_service.h"

namespace velmora {
namespace {

// Passed to both beginLogPageView and endLogPageView, so one string pairs the two calls.
constexpr const char* kPageViewName = "ToolsView";


// Data for the row-activated handler. One is allocated per connection and deleted by the closure's
// destroy notify. `alive` is a weak copy of alive_, so once the controller is gone the handler
// returns before touching `menu`.
struct RowTapTarget {
    std::weak_ptr<char> alive;
    HwSideViewController* menu;
};

}  // namespace

HwSideViewController::~HwSideViewController() = default;

GtkWidget* HwSideViewController::loadView() {
    // The background image under a clear table that fills the drawer.
    GtkWidget* root = gtk_overlay_new();
    gtk_widget_set_name(root, "side-menu");
    gtk_widget_set_hexpand(root, TRUE);
    gtk_widget_set_vexpand(root, TRUE);
    // The CSS selector matches the name set on the root above.
    addWidgetCss(root, "#side-menu { background-color: #333333; }");

    GtkWidget* background = gtk_picture_new();
    gtk_widget_set_name(background, "side-menu-background");
    hideFromScreenReaders(background);
    gtk_picture_set_can_shrink(GTK_PICTURE(background), TRUE);
    // COVER keeps the picture's aspect and crops whatever overflows the drawer.
    gtk_picture_set_content_fit(GTK_PICTURE(background), GTK_CONTENT_FIT_COVER);
    // Without the texture the picture stays empty and the grey root colour shows through.
    if (GdkTexture* texture = loadBundleTexture("sz_bj")) {
        gtk_picture_set_paintable(GTK_PICTURE(background), GDK_PAINTABLE(texture));
        g_object_unref(texture);
    }
    gtk_overlay_set_child(GTK_OVERLAY(root), background);

    GtkWidget* scroller = gtk_scrolled_window_new();
    // Rows never scroll sideways; long texts are ellipsized instead.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_hexpand(scroller, TRUE);
    gtk_widget_set_vexpand(scroller, TRUE);
    // Transparent, so the background picture shows through the list.
    addWidgetCss(scroller, "scrolledwindow, viewport { background: none; }");

    tableView_ = gtk_list_box_new();
    gtk_widget_set_name(tableView_, "tableView");
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(tableView_), GTK_SELECTION_NONE);
    // One click fires row-activated, which is the only path into didSelectRow.
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(tableView_), TRUE);
    // Keeps a short list at the top instead of stretching its rows over the drawer.
    gtk_widget_set_valign(tableView_, GTK_ALIGN_START);
    addWidgetCss(tableView_, "list { background: none; }");
    g_signal_connect_data(
        tableView_, "row-activated",
        G_CALLBACK(+[](GtkListBox*, GtkListBoxRow* row, gpointer data) {
            auto* target = static_cast<RowTapTarget*>(data);
            if (target->alive.expired()) return;
            // The index is -1 for a row outside a list box; that case is dropped.
            const int index = gtk_list_box_row_get_index(row);
            if (index >= 0) target->menu->didSelectRow(static_cast<std::size_t>(index));
        }),
        new RowTapTarget{alive_, this}, [](gpointer data, GClosure*) { delete static_cast<RowTapTarget*>(data); },
        GConnectFlags(0));
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), tableView_);
    gtk_overlay_add_overlay(GTK_OVERLAY(root), scroller);
    return root;
}

void HwSideViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    sBase_ = StringsXML::getStringXmlBase();
    const SideMenuRows rows = buildSideMenuRows(readSideMenuEntries());
    strDataArray_ = rows.strDataArray;
    imgDataArray_ = rows.imgDataArray;
    reloadData();
}

void HwSideViewController::reloadData() {
    if (!tableView_) return;
    while (GtkWidget* child = gtk_widget_get_first_child(tableView_)) gtk_list_box_remove(GTK_LIST_BOX(tableView_), child);
    rowWidgets_.clear();
    // makeCell pushes each row's widgets in order, so entry i of rowWidgets_ matches list row i.
    for (std::size_t i = 0; i < strDataArray_.size(); ++i) gtk_list_box_append(GTK_LIST_BOX(tableView_), makeCell(i));
}

GtkWidget* HwSideViewController::makeCell(std::size_t row) {
    RowWidgets widgets;
    GtkWidget* cell = gtk_overlay_new();
    gtk_widget_set_size_request(cell, -1, static_cast<int>(kSideMenuRowHeight));

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_widget_set_margin_start(content, 16);
    gtk_widget_set_margin_end(content, 16);
    gtk_widget_set_valign(content, GTK_ALIGN_CENTER);
    // The icon array may be shorter than the text array; those rows get no icon, and rowIcon
    // returns null for them.
    if (row < imgDataArray_.size()) {
        if (GdkTexture* texture = loadBundleTexture(imgDataArray_[row])) {
            widgets.icon = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
            hideFromScreenReaders(widgets.icon);  // the row says its text
            gtk_image_set_pixel_size(GTK_IMAGE(widgets.icon), 24);
            gtk_box_append(GTK_BOX(content), widgets.icon);
            g_object_unref(texture);
        }
    }
    widgets.label = gtk_label_new(strDataArray_[row].c_str());
    gtk_label_set_xalign(GTK_LABEL(widgets.label), 0);
    gtk_label_set_ellipsize(GTK_LABEL(widgets.label), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(widgets.label, TRUE);
    // The colour parts are scaled by 65535, so each is taken as 0 to 1. For example, 0.5 becomes
    // 32767 after truncation.
    const Rgb colour = colourFromText(sBase_.rightMenuFontColor());
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(16 * PANGO_SCALE));
    pango_attr_list_insert(attrs, pango_attr_foreground_new(static_cast<guint16>(colour.red * 65535),
                                                            static_cast<guint16>(colour.green * 65535),
                                                            static_cast<guint16>(colour.blue * 65535)));
    gtk_label_set_attributes(GTK_LABEL(widgets.label), attrs);
    pango_attr_list_unref(attrs);
    gtk_box_append(GTK_BOX(content), widgets.label);
    gtk_overlay_set_child(GTK_OVERLAY(cell), content);

    // This must come before the separator is added, because addSeparatorImageToCell writes into
    // rowWidgets_.back().
    rowWidgets_.push_back(widgets);
    // The decision takes the row count, not `row`, so every row of one list is decided alike.
    if (sideMenuRowHasSeparator(strDataArray_.size())) addSeparatorImageToCell(cell);

    // Its "activate" action lets a screen reader choose it, as Enter does.
    GtkWidget* listRow = newActivatableListRow();
    gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(listRow), cell);
    addWidgetCss(listRow, "row { background: none; padding: 0; } row:hover { background-color: rgba(255,255,255,0.08); }"
                          " row:focus-visible { outline: 2px solid #3584e4; outline-offset: -3px; }");
    // Enter and Space activate the focused row (the list's own keys).
    gtk_widget_set_focusable(listRow, TRUE);
    // The row's accessible name is its text; getCacheSize updates it when that text changes.
    setAccessibleLabel(listRow, strDataArray_[row]);
    return listRow;
}

void HwSideViewController::addSeparatorImageToCell(GtkWidget* cell) {
    // A gray line near the bottom of the 55-point row.
    GtkWidget* line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(line, "row-separator");
    gtk_widget_set_size_request(line, -1, 1);
    gtk_widget_set_valign(line, GTK_ALIGN_END);
    // Clicks pass through the line to the row underneath.
    gtk_widget_set_can_target(line, FALSE);
    addWidgetCss(line, "#row-separator { background-color: #808080; }");
    gtk_overlay_add_overlay(GTK_OVERLAY(cell), line);
    // Attaches to the entry makeCell just pushed.
    if (!rowWidgets_.empty()) rowWidgets_.back().separator = line;
}

GtkWidget* HwSideViewController::rowLabel(std::size_t row) const {
    // Null before the rows are built, and for any index past the last row.
    return row < rowWidgets_.size() ? rowWidgets_[row].label : nullptr;
}
GtkWidget* HwSideViewController::rowIcon(std::size_t row) const {
    return row < rowWidgets_.size() ? rowWidgets_[row].icon : nullptr;
}
bool HwSideViewController::rowHasSeparator(std::size_t row) const {
    return row < rowWidgets_.size() && rowWidgets_[row].separator;
}

void HwSideViewController::didSelectRow(std::size_t row) {
    const SideMenuAction action = sideMenuActionForRow(row);
    switch (action.kind) {
        case SideMenuActionKind::About:
            // Each tap builds a fresh screen.
            showInCentre(std::make_shared<AboutViewController>());
            break;
        case SideMenuActionKind::Share:
            ShareService::shared().shareAllButtonClickHandler(view(), AppDelegate::shared().sModel);
            break;
        case SideMenuActionKind::Scan:
            showInCentre(std::make_shared<HwReaderViewController>());
            break;
        case SideMenuActionKind::ClearCache: {
            // The weak copy lets a completion that arrives after destruction skip the refresh.
            // Otherwise the cache row is re-read once clearing ends.
            std::weak_ptr<char> alive = alive_;
            CacheService::shared().clearCache([alive, this] {
                if (!alive.expired()) getCacheSize();
            });
            break;
        }
        case SideMenuActionKind::OpenPage: {
            const auto& make = sideScreenLinks().makeDrawerPage;
            // The page hook may be unset or may return null. Either way a placeholder page for the
            // address is shown.
            std::shared_ptr<ViewController> page = make ? make(action.url) : nullptr;
            if (!page) page = makeAddressPlaceholder(action.url);
            showInCentre(std::move(page));
            break;
        }
        case SideMenuActionKind::None:
            break;
    }
}

void HwSideViewController::showInCentre(std::shared_ptr<ViewController> screen) {
    DrawerController* drawer = drawerController();
    // Falls back to the app's drawer when this controller is not inside one.
    if (!drawer) drawer = AppDelegate::shared().drawerController.get();
    if (!drawer) {
        g_warning("drawer menu: not in a drawer; the screen is not shown");
        return;
    }
    showInDrawerCentre(*drawer, std::move(screen));
}

void HwSideViewController::getCacheSize() {
    std::weak_ptr<char> alive = alive_;
    CacheService::shared().getCacheSizeCompletion([alive, this](float megabytes) {
        if (alive.expired()) return;
        // Rewrites the cache entry in strDataArray_ and returns its index, or nothing when no
        // entry changed.
        const auto changed =
            updateCacheRow(strDataArray_, localizedString("cache"), localizedString("clearCache"), megabytes);
        if (!changed) return;
        // The index comes from strDataArray_, so it is checked against rowWidgets_ before use.
        if (*changed < rowWidgets_.size() && rowWidgets_[*changed].label) {
            GtkWidget* label = rowWidgets_[*changed].label;
            gtk_label_set_text(GTK_LABEL(label), strDataArray_[*changed].c_str());
            // Screen readers say what the row shows now.
            for (GtkWidget* w = label; w; w = gtk_widget_get_parent(w)) {
                if (GTK_IS_LIST_BOX_ROW(w)) {
                    setAccessibleLabel(w, strDataArray_[*changed]);
                    break;
                }
            }
        }
    });
}

void HwSideViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The size is fetched again each time the drawer appears, so the row stays current.
    getCacheSize();
    sdk::sdks().analytics->beginLogPageView(kPageViewName);
}

void HwSideViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    sdk::sdks().analytics->endLogPageView(kPageViewName);
}

}  // namespace velmora
