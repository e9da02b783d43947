/*
 * Shows the "more" menu popover. A custom GTK widget, the dimming layer, covers the overlay,
 * paints a faint dim with the panel's background and line images, and places the scrolled row list
 * at the menu's frame. The free functions work out the rows, frames, separators, icon names and
 * cell layout, and the class uses them. showInView builds the rows only when they are stale,
 * reloads the icons, adds the layer to the overlay and fades it in with a tick callback; hide
 * fades it out and detaches it at the end. A shared alive_ flag lets each step see whether a
 * delegate callback destroyed the menu before it touches members again.
 */
#include "components/popover_menu.h"

#include "config/strings_xml.h"
#include "config/uxml.h"
#include "platform/text_values.h"
#include "platform/widget_style.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// The dimming layer: paints the dim, the panel's background image and the line
// image, and places the table at the menu's frame.
struct VelmoraMenuLayer {
    // Must stay first so the struct and a GtkWidget pointer can be cast to each other, as GObject
    // instance layout requires.
    GtkWidget parent_instance;
    // The scrolled window, parented to the layer with gtk_widget_set_parent; size_allocate and
    // snapshot reach it through this field, and dispose clears it.
    GtkWidget* table;
    // The menu frame in the layer's coordinates, copied from the frame at construction.
    double x, y, width, height;
    // Borrowed: the menu's shared pointers keep these images alive, and its destructor nulls both
    // before releasing them.
    const velmora::BundleImage* background;
    const velmora::BundleImage* line;
};
struct VelmoraMenuLayerClass {
    GtkWidgetClass parent_class;
};

// Generates velmora_menu_layer_get_type and the velmora_menu_layer_parent_class pointer that
// dispose chains up through.
G_DEFINE_TYPE(VelmoraMenuLayer, velmora_menu_layer, GTK_TYPE_WIDGET)

namespace velmora {
namespace {

// Frame-clock times are in microseconds, so this is the fade length in the same unit.
constexpr std::int64_t kFadeMicros = 100000;  // 0.1 s
constexpr double kRowFontSize = 15;

// Valid only for widgets created as this type; callers pass container_ or the widget handed to the
// layer's own vfuncs.
VelmoraMenuLayer* asLayer(GtkWidget* w) { return reinterpret_cast<VelmoraMenuLayer*>(w); }

Rect layerFrame(VelmoraMenuLayer* layer) { return {layer->x, layer->y, layer->width, layer->height}; }

}  // namespace

// ---------------------------------------------------------------------------
// Arithmetic

std::vector<std::string> menuPopoverRows(const std::vector<MyXmlBase>& items) {
    std::vector<std::string> rows;
    // Example: 7 items give first = 4 and rows for items 4, 5 and 6; with 5 items, first = 5 and
    // there are no rows.
    const std::size_t first = items.size() > 5 ? 4 : items.size();
    for (std::size_t i = first; i < items.size(); ++i) rows.push_back(items[i].name.value_or(""));
    return rows;
}

Rect menuPopoverFrame(double screenWidth, double pageHeight, std::size_t rowCount) {
    // Example: 3 rows give 132; 6 rows would give 264, so the height is capped at 220 and the list
    // scrolls.
    const double height = std::min(kMenuPopoverRowHeight * static_cast<double>(rowCount), kMenuPopoverMaxHeight);
    // Example: screen 375 wide, page 600 high, 3 rows gives {220, 453, 145, 132}.
    return {screenWidth - 155, pageHeight - height - 15, kMenuPopoverWidth, height};
}

Rect menuPopoverLineFrame(const Rect& menuFrame) { return {menuFrame.x, menuFrame.maxY(), 145, 4.5}; }

std::optional<Rect> menuPopoverSeparator(std::size_t row, std::size_t rowCount, double menuWidth) {
    // The separator's coordinates are row-local: y 43.7 plus 0.3 high fills the last strip of a
    // 44-high row.
    if (rowCount <= 1 || row + 1 >= rowCount) return std::nullopt;
    return Rect{0, 43.7, menuWidth, 0.3};
}

std::optional<std::pair<std::string, std::string>> menuPopoverRowIcons(std::size_t row, bool firstItemHasImage) {
    if (!firstItemHasImage) return std::nullopt;
    char image[32], active[32];
    // Example: row 0 gives "db_6" and "db_6a".
    std::snprintf(image, sizeof image, "db_%d", static_cast<int>(row + 6));
    std::snprintf(active, sizeof active, "db_%da", static_cast<int>(row + 6));
    return std::pair<std::string, std::string>{image, active};
}

MenuPopoverRowLayout menuPopoverRowLayout(double width, double height, double iconWidth, double iconHeight) {
    MenuPopoverRowLayout layout;
    double textX = 15;
    if (iconWidth > 0 && iconHeight > 0) {
        // The icon sits vertically centred and rounded to whole units. Example: height 44 and a
        // 24×24 icon give {15, 10, 24, 24}, so the text starts at 54.
        layout.icon = {15, std::round((height - iconHeight) / 2), iconWidth, iconHeight};
        textX = layout.icon.maxX() + 15;
    }
    // The width is clamped at 0, so a narrow row gets an empty text rect and drawRow skips the
    // text.
    layout.text = {textX, 0, std::max(0.0, width - textX - 15), height};
    return layout;
}

// ---------------------------------------------------------------------------
// The menu

WpzMenuPopover::WpzMenuPopover(const Rect& frame, std::vector<std::string> menuItems)
    : frame_(frame), menuItems_(std::move(menuItems)) {
    // The new widget's reference is floating; ref_sink turns it into the reference container_
    // holds until the destructor.
    container_ = GTK_WIDGET(g_object_new(velmora_menu_layer_get_type(), nullptr));
    g_object_ref_sink(container_);
    // Fill lets the overlay give the layer the whole page, which the dim and the outside-tap
    // dismissal both need.
    gtk_widget_set_halign(container_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(container_, GTK_ALIGN_FILL);
    VelmoraMenuLayer* layer = asLayer(container_);
    layer->x = frame.x;
    layer->y = frame.y;
    layer->width = frame.width;
    layer->height = frame.height;

    scroller_ = gtk_scrolled_window_new();
    // There is never horizontal scrolling; vertical scrolling appears once the rows exceed the
    // frame's height.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller_), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    // The scroller does not ask for the list's full height; its size comes only from the layer's
    // allocation at the frame.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller_), FALSE);
    list_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller_), list_);
    // A child added with set_parent must be unparented in the layer's dispose, which happens
    // there.
    gtk_widget_set_parent(scroller_, container_);
    layer->table = scroller_;

    // Decides outside-tap dismissal; each row's own gesture claims its taps on release.
    GtkGesture* click = gtk_gesture_click_new();
    g_signal_connect(click, "pressed", G_CALLBACK(onDimPressed), this);
    g_signal_connect(click, "released", G_CALLBACK(onDimReleased), this);
    gtk_widget_add_controller(container_, GTK_EVENT_CONTROLLER(click));
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer self) -> gboolean {
                         if (keyval != GDK_KEY_Escape) return FALSE;
                         static_cast<WpzMenuPopover*>(self)->dismissMenuPopover();
                         return TRUE;
                     }),
                     this);
    gtk_widget_add_controller(container_, keys);
    // While shown the menu keeps the keyboard: Tab and the arrow keys move
    // among its rows.
    keepKeyboardInside(container_);

    // The layer keeps raw pointers to these images, so these members are what keep them alive.
    background_ = BundleImage::named("popView_bg");
    line_ = BundleImage::named("popView_down_line");
    layer->background = background_.get();
    layer->line = line_.get();
}

WpzMenuPopover::~WpzMenuPopover() {
    *alive_ = false;
    // The tick callback's data is this, so it must be removed before the object dies.
    if (fadeTick_) gtk_widget_remove_tick_callback(container_, fadeTick_);
    fadeTick_ = 0;
    // Drops the weak pointer on the overlay, so GLib cannot later write into overlay_ after this
    // object is freed.
    detach();
    // Nothing of the widgets may call back into this object any more.
    GtkEventController* controller = nullptr;
    // Each item from the list model is a new reference, hence the unref. Disconnecting by this
    // covers the layer's click and key handlers.
    GListModel* controllers = gtk_widget_observe_controllers(container_);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        g_signal_handlers_disconnect_by_data(controller, this);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    for (auto& row : rows_) {
        // Cleared so any later draw of a row area finds no callback, and a row handler finds no
        // menu.
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(row->area), nullptr, nullptr, nullptr);
        row->menu = nullptr;
    }
    VelmoraMenuLayer* layer = asLayer(container_);
    layer->background = layer->line = nullptr;
    // Releases the reference taken with ref_sink.
    g_object_unref(container_);
}

void WpzMenuPopover::setMenuItems(std::vector<std::string> items) {
    menuItems_ = std::move(items);
    // Rows are rebuilt at the next showInView, not here.
    rowsStale_ = true;
}

bool WpzMenuPopover::rowHasIcon(std::size_t row) const { return row < rows_.size() && rows_[row]->icon != nullptr; }

void WpzMenuPopover::buildRows() {
    for (auto& row : rows_) {
        // Detached from the Row before removal, since the Row is freed by the clear below while
        // the area may still be referenced.
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(row->area), nullptr, nullptr, nullptr);
        row->menu = nullptr;
        gtk_box_remove(GTK_BOX(list_), row->area);
    }
    rows_.clear();
    // Rows take their colours from the configuration as it is when they are made.
    StringsXmlBase configuration = StringsXML::getStringXmlBase();
    textColour_ = colourOfText(configuration.bMenubarTextcolorNomal());
    rowColour_ = colourOfText(configuration.bottomMenuBarBackColor());
    for (std::size_t i = 0; i < menuItems_.size(); ++i) {
        auto row = std::make_unique<Row>();
        row->menu = this;
        row->index = i;
        row->area = newActivatableArea(GTK_ACCESSIBLE_ROLE_MENU_ITEM);
        // Each row asks for exactly the frame width and 44 high, so n rows make the list 44·n
        // high.
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(row->area), static_cast<int>(frame_.width));
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(row->area), static_cast<int>(kMenuPopoverRowHeight));
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(row->area), drawRow, row.get(), nullptr);
        GtkGesture* click = gtk_gesture_click_new();
        g_signal_connect(click, "pressed", G_CALLBACK(onRowPressed), row.get());
        g_signal_connect(click, "released", G_CALLBACK(onRowReleased), row.get());
        g_signal_connect(click, "cancel", G_CALLBACK(onRowCancelled), row.get());
        gtk_widget_add_controller(row->area, GTK_EVENT_CONTROLLER(click));
        std::weak_ptr<bool> alive = alive_;
        // Captures a weak flag with a raw this. The flag must be both unexpired and true, so
        // activation after destruction does nothing.
        auto choose = [alive, menu = this, index = static_cast<int>(i)] {
            if (!alive.expired() && *alive.lock()) menu->selectRow(index);
        };
        makeKeyboardControl(row->area, menuItems_[i], choose);
        setActivation(row->area, choose);
        gtk_box_append(GTK_BOX(list_), row->area);
        rows_.push_back(std::move(row));
    }
    rowsStale_ = false;
}

void WpzMenuPopover::refreshIcons() {
    // Judged by the first navigation item alone, read afresh.
    const auto items = UXml::shareUxml().jiexiXML("myxml", "daohang");
    bool firstHasImage = false;
    if (!items.empty()) {
        auto it = items.front().find("imgurl");
        // An item has an image only when "imgurl" is present and not empty.
        firstHasImage = it != items.front().end() && !it->second.empty();
    }
    for (auto& row : rows_) {
        // Reset on every show, so icons disappear when the first item loses its image.
        row->icon.reset();
        row->activeIcon.reset();
        if (auto names = menuPopoverRowIcons(row->index, firstHasImage)) {
            row->icon = BundleImage::named(names->first);
            row->activeIcon = BundleImage::named(names->second);
        }
        gtk_widget_queue_draw(row->area);
    }
}

void WpzMenuPopover::showInView(GtkOverlay* view) {
    // A second show while shown acts as a toggle and hides.
    if (isShow_) {
        hide();
        return;
    }
    if (!view) {
        g_warning("menu popover shown in no view; ignored");
        return;
    }
    isShow_ = true;
    auto alive = alive_;
    // The delegate may destroy the menu here; the local copy of alive_ keeps the flag readable
    // afterwards.
    if (delegate_) delegate_->nenuPopVerIsShow(true);
    if (!*alive) return;

    if (rowsStale_) buildRows();
    refreshIcons();
    // A show while the last hide is still fading out keeps the menu: the
    // pending removal is dropped with that fade.
    if (fadeTick_) gtk_widget_remove_tick_callback(container_, fadeTick_);
    fadeTick_ = 0;
    removeWhenDone_ = false;
    GtkWidget* parent = gtk_widget_get_parent(container_);
    // Shown in a different overlay: leave the old one first.
    if (parent && parent != GTK_WIDGET(view)) detach();
    if (!gtk_widget_get_parent(container_)) {
        gtk_overlay_add_overlay(view, container_);
        overlay_ = view;
        // The weak pointer nulls overlay_ if the overlay is destroyed, so detach never touches a
        // dead overlay.
        g_object_add_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
    }
    // Starts from 0, so the fade-in always runs the full 0.1 s.
    gtk_widget_set_opacity(container_, 0);
    fadeTo(1, false);
    // From the keyboard: the first row takes the focus, Escape closes, and
    // the focus goes back where it was when the menu goes.
    if (!focusReturn_.remembered()) focusReturn_.remember(GTK_WIDGET(view));
    if (!rows_.empty()) gtk_widget_grab_focus(rows_.front()->area);
}

void WpzMenuPopover::hide() {
    isShow_ = false;
    // Focus goes back before the delegate hears of the hide.
    focusReturn_.giveBack(container_);
    auto alive = alive_;
    if (delegate_) delegate_->nenuPopVerIsShow(false);
    if (!*alive) return;
    // Not in any overlay: nothing to fade or remove.
    if (!gtk_widget_get_parent(container_)) return;  // already out of sight
    fadeTo(0, true);
}

void WpzMenuPopover::selectRow(int row) {
    // Checked against the item list, so negative or out-of-range rows are ignored.
    if (row < 0 || static_cast<std::size_t>(row) >= menuItems_.size()) return;
    auto alive = alive_;
    // Hiding comes first, so the delegate sees a hidden menu; if hide's callback destroyed the
    // menu, the delegate is not called.
    hide();
    if (!*alive) return;
    if (delegate_) delegate_->menuPopoverDidSelectMenuItemAtIndex(*this, row);
}

void WpzMenuPopover::fadeTo(double opacity, bool removeWhenDone) {
    if (fadeTick_) gtk_widget_remove_tick_callback(container_, fadeTick_);
    fadeTick_ = 0;
    // Starting from the current opacity lets a reversed fade continue from where the last one
    // stopped.
    fadeFrom_ = gtk_widget_get_opacity(container_);
    fadeTo_ = opacity;
    // -1 tells the first tick to take its frame time as the start.
    fadeStart_ = -1;
    removeWhenDone_ = removeWhenDone;
    // Off screen there are no frames to animate with: finish at once.
    if (!gtk_widget_get_mapped(container_)) {
        finishFade();
        return;
    }
    fadeTick_ = gtk_widget_add_tick_callback(container_, onFadeTick, this, nullptr);
}

void WpzMenuPopover::finishFade() {
    gtk_widget_set_opacity(container_, fadeTo_);
    if (removeWhenDone_) {
        removeWhenDone_ = false;
        detach();
    }
}

gboolean WpzMenuPopover::onFadeTick(GtkWidget*, GdkFrameClock* clock, gpointer self) {
    auto* menu = static_cast<WpzMenuPopover*>(self);
    const std::int64_t now = gdk_frame_clock_get_frame_time(clock);
    // Example: 50000 µs after the first tick, t = 0.5, and a fade from 0 to 1 sets opacity 0.5.
    if (menu->fadeStart_ < 0) menu->fadeStart_ = now;
    const double t = std::clamp(static_cast<double>(now - menu->fadeStart_) / kFadeMicros, 0.0, 1.0);
    gtk_widget_set_opacity(menu->container_, menu->fadeFrom_ + (menu->fadeTo_ - menu->fadeFrom_) * t);
    if (t < 1) return G_SOURCE_CONTINUE;
    // Zeroed before finishFade, because returning G_SOURCE_REMOVE ends this callback and the id
    // must not be removed again.
    menu->fadeTick_ = 0;
    menu->finishFade();
    return G_SOURCE_REMOVE;
}

void WpzMenuPopover::detach() {
    GtkWidget* parent = gtk_widget_get_parent(container_);
    if (overlay_) {
        g_object_remove_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
        // The overlay is removed from only while it is still the parent; any other parent is
        // simply unparented below.
        if (parent == GTK_WIDGET(overlay_)) gtk_overlay_remove_overlay(overlay_, container_);
        overlay_ = nullptr;
    } else if (parent) {
        gtk_widget_unparent(container_);
    }
}

void WpzMenuPopover::drawRow(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* row = static_cast<Row*>(data);
    WpzMenuPopover* menu = row->menu;
    if (!menu) return;
    const Rgba& back = menu->rowColour_;
    cairo_set_source_rgba(cr, back.red, back.green, back.blue, back.alpha);
    cairo_paint(cr);

    // The active icon shows only while the row is pressed, and only if one exists.
    const BundleImage* icon = (row->highlighted && row->activeIcon) ? row->activeIcon.get() : row->icon.get();
    const MenuPopoverRowLayout layout =
        menuPopoverRowLayout(width, height, icon ? icon->width() : 0, icon ? icon->height() : 0);
    if (icon) icon->draw(cr, layout.icon);

    // An index past the items gives empty text, and nothing is written.
    const std::string& text = row->index < menu->menuItems_.size() ? menu->menuItems_[row->index] : std::string();
    if (!text.empty() && layout.text.width > 0) {
        PangoLayout* pl = pango_cairo_create_layout(cr);
        PangoFontDescription* font = pango_font_description_from_string("Sans");
        // An absolute size, so 15 means 15 device units regardless of point-size scaling.
        pango_font_description_set_absolute_size(font, kRowFontSize * PANGO_SCALE);
        pango_layout_set_font_description(pl, font);
        pango_font_description_free(font);
        pango_layout_set_single_paragraph_mode(pl, TRUE);
        // Bounding the width lets end-ellipsizing cut text longer than the text rect.
        pango_layout_set_width(pl, static_cast<int>(layout.text.width * PANGO_SCALE));
        pango_layout_set_ellipsize(pl, PANGO_ELLIPSIZE_END);
        pango_layout_set_text(pl, text.c_str(), -1);
        int tw = 0, th = 0;
        pango_layout_get_pixel_size(pl, &tw, &th);
        const Rgba& ink = menu->textColour_;
        cairo_set_source_rgba(cr, ink.red, ink.green, ink.blue, ink.alpha);
        // Centred vertically. Example: a 44-high row and 18-high text start at y 13.
        cairo_move_to(cr, layout.text.x, layout.text.y + (layout.text.height - th) / 2);
        pango_cairo_show_layout(cr, pl);
        g_object_unref(pl);
    }

    // Drawn last, over the text, in row coordinates.
    if (auto sep = menuPopoverSeparator(row->index, menu->menuItems_.size(), menu->frame_.width)) {
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        cairo_rectangle(cr, sep->x, sep->y, sep->width, sep->height);
        cairo_fill(cr);
    }
}

void WpzMenuPopover::onDimPressed(GtkGestureClick*, int, double x, double y, gpointer self) {
    auto* menu = static_cast<WpzMenuPopover*>(self);
    // Remembers whether the press began outside the panel; the frame and the press share the
    // layer's coordinates.
    menu->dimPressed_ = !menu->frame_.contains(x, y);
}

void WpzMenuPopover::onDimReleased(GtkGestureClick*, int, double x, double y, gpointer self) {
    auto* menu = static_cast<WpzMenuPopover*>(self);
    // Exchanging resets the flag, so each press can dismiss the menu at most once.
    const bool pressed = std::exchange(menu->dimPressed_, false);
    // Taps on the panel belong to its rows.
    if (!pressed || menu->frame_.contains(x, y)) return;
    const double w = gtk_widget_get_width(menu->container_), h = gtk_widget_get_height(menu->container_);
    // A release dragged outside the layer does not dismiss.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    menu->dismissMenuPopover();
}

void WpzMenuPopover::onRowPressed(GtkGestureClick*, int, double, double, gpointer data) {
    auto* row = static_cast<Row*>(data);
    row->highlighted = true;
    gtk_widget_queue_draw(row->area);
}

void WpzMenuPopover::onRowReleased(GtkGestureClick* gesture, int, double x, double y, gpointer data) {
    auto* row = static_cast<Row*>(data);
    row->highlighted = false;
    gtk_widget_queue_draw(row->area);
    const double w = gtk_widget_get_width(row->area), h = gtk_widget_get_height(row->area);
    // A release outside the row, or on a row detached from its menu, chooses nothing.
    if (!row->menu || x < 0 || y < 0 || x >= w || y >= h) return;
    // The choice is this tap's: the dimming layer must not take it as well.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    // The delegate may destroy the menu here, so nothing follows.
    row->menu->selectRow(static_cast<int>(row->index));
}

void WpzMenuPopover::onRowCancelled(GtkGesture*, GdkEventSequence*, gpointer data) {
    auto* row = static_cast<Row*>(data);
    // A cancelled press, for example one claimed elsewhere, drops the highlight.
    row->highlighted = false;
    gtk_widget_queue_draw(row->area);
}

}  // namespace velmora

// ---------------------------------------------------------------------------
// GObject plumbing of the dimming layer

static void velmora_menu_layer_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum,
                                       int* natural, int*, int*) {
    VelmoraMenuLayer* layer = velmora::asLayer(widget);
    if (layer->table) {
        int m = 0, n = 0;
        gtk_widget_measure(layer->table, orientation, -1, &m, &n, nullptr, nullptr);
    }
    // The layer takes whatever its parent gives it.
    *minimum = *natural = 0;
}

static void velmora_menu_layer_size_allocate(GtkWidget* widget, int, int, int) {
    VelmoraMenuLayer* layer = velmora::asLayer(widget);
    if (!layer->table) return;
    int m = 0, n = 0;
    // GTK expects a child to be measured before it is allocated, so both orientations are measured
    // and the results dropped.
    gtk_widget_measure(layer->table, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
    gtk_widget_measure(layer->table, GTK_ORIENTATION_VERTICAL, -1, &m, &n, nullptr, nullptr);
    // Example: x 220.4 becomes 220; negative sizes are clamped to 0.
    GtkAllocation a{static_cast<int>(std::lround(layer->x)), static_cast<int>(std::lround(layer->y)),
                    std::max(0, static_cast<int>(std::lround(layer->width))),
                    std::max(0, static_cast<int>(std::lround(layer->height)))};
    gtk_widget_size_allocate(layer->table, &a, -1);
}

static void velmora_menu_layer_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    VelmoraMenuLayer* layer = velmora::asLayer(widget);
    const float w = static_cast<float>(gtk_widget_get_width(widget));
    const float h = static_cast<float>(gtk_widget_get_height(widget));
    graphene_rect_t all;
    graphene_rect_init(&all, 0, 0, w, h);
    // A 10% black over the whole layer.
    const GdkRGBA dim{0, 0, 0, 0.1f};
    gtk_snapshot_append_color(snapshot, &dim, &all);

    const velmora::Rect frame = velmora::layerFrame(layer);
    const velmora::Rect lineFrame = velmora::menuPopoverLineFrame(frame);
    // A cairo node is added only when there is an image to draw.
    if (layer->line || layer->background) {
        cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &all);
        if (layer->line) layer->line->draw(cr, lineFrame);
        if (layer->background) layer->background->draw(cr, frame);
        cairo_destroy(cr);
    }
    // Snapshotted last, so the rows lie above the dim and the images.
    if (layer->table) gtk_widget_snapshot_child(widget, layer->table, snapshot);
}

static void velmora_menu_layer_dispose(GObject* object) {
    VelmoraMenuLayer* layer = velmora::asLayer(GTK_WIDGET(object));
    if (layer->table) {
        // Nulled, so a second dispose and any later measure or snapshot leave the table alone.
        gtk_widget_unparent(layer->table);
        layer->table = nullptr;
    }
    G_OBJECT_CLASS(velmora_menu_layer_parent_class)->dispose(object);
}

static void velmora_menu_layer_init(VelmoraMenuLayer* self) {
    self->table = nullptr;
    // With a zero frame, a layer drawn before the menu sets it shows only the dim.
    self->x = self->y = self->width = self->height = 0;
    self->background = nullptr;
    self->line = nullptr;
}

static void velmora_menu_layer_class_init(VelmoraMenuLayerClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = velmora_menu_layer_dispose;
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->measure = velmora_menu_layer_measure;
    widget_class->size_allocate = velmora_menu_layer_size_allocate;
    widget_class->snapshot = velmora_menu_layer_snapshot;
}
