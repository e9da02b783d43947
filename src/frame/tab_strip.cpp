// The tab strip's widget: layout, taps, the keyboard and screen-reader
// controls, the animations' clock, and the tab container's view. The cairo
// drawing is in tab_strip_drawing.cpp.
#include "frame/tab_strip.h"
#include "frame/tab_strip_drawing.h"

#include "config/strings_xml.h"
#include "platform/localized_strings.h"
#include "platform/widget_style.h"

#include <algorithm>
#include <cmath>
#include <vector>

// ---------------------------------------------------------------------------
// The widgets behind QxTabBar and QxTabBarView.

namespace velmora {
// Declared here so VelmoraTabBarView can hold a pointer to it; it is defined further down with the
// view's code.
struct TabBarViewState;
}

// The strip's GObject instance. owner is set by the QxTabBar constructor and cleared by its
// destructor. The widget is reference-counted and can stay in a parent after its QxTabBar is gone,
// so the snapshot and size_allocate handlers check owner for null first.
struct VelmoraTabStrip {
    GtkWidget parent_instance;
    velmora::QxTabBar* owner;
    // The height is fixed at construction; measure reports it as the strip's vertical size, and
    // the view uses it to size its content.
    double height;
};
struct VelmoraTabStripClass {
    GtkWidgetClass parent_class;
};

struct VelmoraTabBarView {
    GtkWidget parent_instance;
    // Allocated in velmora_tab_bar_view_init and deleted in finalize, so it exists for the
    // widget's whole life.
    velmora::TabBarViewState* state;
};
struct VelmoraTabBarViewClass {
    GtkWidgetClass parent_class;
};

// Defines the get_type functions and the parent_class pointers that the dispose and finalize
// handlers chain up to.
G_DEFINE_TYPE(VelmoraTabStrip, velmora_tab_strip, GTK_TYPE_WIDGET)
G_DEFINE_TYPE(VelmoraTabBarView, velmora_tab_bar_view, GTK_TYPE_WIDGET)

namespace velmora {
namespace {

// Heap data for one tab control's "clicked" handler. alive lets the handler skip the call once the
// QxTabBar is destroyed, and the closure's destroy notify deletes the struct.
struct TabControlTarget {
    std::weak_ptr<bool> alive;
    QxTabBar* bar;
    int index;
};

// Badges stand up to 5 points above the strip; the strip's drawing reaches
// that far up so they are not cut off.
constexpr double kBadgeOverflow = 8;

// Each struct's first member is its parent instance, so a pointer to the widget is also a pointer
// to the struct.
VelmoraTabStrip* asStrip(GtkWidget* w) { return reinterpret_cast<VelmoraTabStrip*>(w); }
VelmoraTabBarView* asView(GtkWidget* w) { return reinterpret_cast<VelmoraTabBarView*>(w); }

// Quadratic ease-in-out: t 0.25 gives 0.125, t 0.5 gives 0.5, and t 0.75 gives 1 − 0.5²/2 = 0.875.
double easeInOut(double t) { return t < 0.5 ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2) / 2; }

}  // namespace

std::string tabListName() {
    LocalizedStrings& strings = LocalizedStrings::shared();
    return strings.has("tabBar") ? strings.text("tabBar") : "Tabs";
}

// ---------------------------------------------------------------------------
// QxTabAppearance

QxTabAppearance QxTabAppearance::fromConfiguration(const StringsXmlBase& configuration) {
    // The fixed values set here can be overridden only through the members that fromConfiguration
    // leaves alone; the colours come from the configuration's texts.
    QxTabAppearance a;
    a.minimumHeightToDisplayTitle = 30;
    a.textFont = TabFont::system(13);
    a.selectedIconColors = ColourPair{Rgba::clear(), Rgba::clear()};
    a.topEdgeColor = colourOfText(configuration.menuBarLineColor());
    a.tabColors = ColourPair{Rgba{0.502, 0, 0, 1}, Rgba{0.4, 1.0, 0.4, 1}};
    const Rgba back = colourOfText(configuration.bottomMenuBarBackColor());
    // Both background images get the same colour, so the selected tab differs from the others only
    // through the members that are set separately.
    a.backgroundImage = BundleImage::filledWithColour(back);
    a.selectedBackgroundImage = BundleImage::filledWithColour(back);
    a.tabEdgeColor = Rgba::clear();
    a.tabStrokeColor = Rgba::clear();
    a.selectedIconOuterGlowColor = Rgba::clear();
    a.iconGlossyIsHidden = true;
    a.textColor = colourOfText(configuration.bMenubarTextcolorNomal());
    a.selectedTextColor = colourOfText(configuration.bMenubarTextcolorActive());
    return a;
}

QxTabBarLook QxTabAppearance::stripLook() const {
    QxTabBarLook look;
    look.tabColors = tabColors;
    look.edgeColor = tabEdgeColor;
    look.topEdgeColor = topEdgeColor;
    look.isGradient = isGradient;
    look.tabWidth = tabWidth;
    return look;
}

// Background precedence: the per-tab image name first, then the appearance's image name, then the
// appearance's own image.
QxTab QxTabAppearance::makeTab(const TabItemModel& item, double tabBarHeight,
                               const std::optional<std::string>& tabBackgroundImageName) const {
    QxTab tab;
    tab.backgroundColor = backgroundColor;
    tab.tabImageWithName = item.imageName;
    tab.activeImageWithName = item.activeImageName;
    if (tabBackgroundImageName) tab.backgroundImage = BundleImage::named(*tabBackgroundImageName);
    else if (backgroundImageName) tab.backgroundImage = BundleImage::named(*backgroundImageName);
    else tab.backgroundImage = backgroundImage;
    tab.selectedBackgroundImage =
        selectedBackgroundImageName ? BundleImage::named(*selectedBackgroundImageName) : selectedBackgroundImage;
    tab.backgroundImageCapInsets = backgroundImageCapInsets;
    tab.tabIconColorsSelected = selectedIconColors;
    tab.tabIconOuterGlowColorSelected = selectedIconOuterGlowColor;
    tab.tabSelectedColors = selectedTabColors;
    tab.edgeColor = tabEdgeColor;
    tab.topEdgeColor = topEdgeColor;
    tab.tabIconPreRendered = tabIconPreRendered;
    tab.glossyIsHidden = iconGlossyIsHidden;
    tab.strokeColor = tabStrokeColor;
    tab.innerStrokeColor = tabInnerStrokeColor;
    tab.textColor = textColor;
    tab.selectedTextColor = selectedTextColor;
    tab.tabTitleFont = textFont;
    tab.isFillBackgroundNoisePattern = isFillBackgroundNoisePattern;
    tab.tabBarHeight = tabBarHeight;
    tab.tabTitle = item.title;
    // Only a non-zero minimum is copied, so 0 leaves the QxTab's own value in place.
    if (minimumHeightToDisplayTitle != 0) tab.minimumHeightToDisplayTitle = minimumHeightToDisplayTitle;
    // This can only set the flag, never clear it.
    if (tabTitleIsHidden) tab.titleIsHidden = true;
    return tab;
}

// ---------------------------------------------------------------------------
// QxTabBar

QxTabBar::QxTabBar(unsigned tabBarHeight) : height_(tabBarHeight) {
    widget_ = GTK_WIDGET(g_object_new(velmora_tab_strip_get_type(), nullptr));
    // This takes ownership of the floating reference; the destructor releases it, and any parent
    // holds a reference of its own.
    g_object_ref_sink(widget_);
    asStrip(widget_)->owner = this;
    asStrip(widget_)->height = tabBarHeight;
    gtk_widget_add_css_class(widget_, kTabStripStyleClass);
    // Screen readers name the list by what it is for, not by its type.
    setAccessibleLabel(widget_, tabListName());
    click_ = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click_), GDK_BUTTON_PRIMARY);
    // The handlers receive this as data, which is how the destructor finds and disconnects them.
    g_signal_connect(click_, "pressed", G_CALLBACK(onPressed), this);
    g_signal_connect(click_, "released", G_CALLBACK(onReleased), this);
    gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(click_));
    // Arrow keys move the focus from tab to tab (Enter or Space then selects).
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed", G_CALLBACK(onKeyPressed), this);
    gtk_widget_add_controller(widget_, keys);
}

// The order matters. Clearing alive first makes pending control clicks do nothing. The tick
// callback is removed because its data is this. Every handler that has this as data is then
// disconnected, and owner is cleared so later snapshots draw nothing.
QxTabBar::~QxTabBar() {
    *alive_ = false;
    removeTabControls();
    if (tick_) gtk_widget_remove_tick_callback(widget_, tick_);
    g_signal_handlers_disconnect_by_data(click_, this);
    // The list model and each item it returns are new references, hence the unrefs in the loop and
    // after it.
    GListModel* controllers = gtk_widget_observe_controllers(widget_);
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        g_signal_handlers_disconnect_by_data(controller, this);
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    asStrip(widget_)->owner = nullptr;
    // The redraw lets a parent that still shows the widget repaint it as an empty strip.
    gtk_widget_queue_draw(widget_);
    g_object_unref(widget_);
}

void QxTabBar::setLook(const QxTabBarLook& look) {
    look_ = look;
    gtk_widget_queue_draw(widget_);
}

void QxTabBar::setTabs(std::vector<QxTab> tabs) {
    tabs_.clear();
    tabs_.reserve(tabs.size());
    for (auto& tab : tabs) {
        TabState state;
        state.tab = std::move(tab);
        // The tab counts as having an icon once it names one, even when the
        // bundle has no such image (it then shows none).
        state.isTabIconPresent = state.tab.tabImageWithName.has_value();
        if (state.tab.tabImageWithName) state.image = BundleImage::named(*state.tab.tabImageWithName);
        if (state.tab.activeImageWithName) state.activeImage = BundleImage::named(*state.tab.activeImageWithName);
        tabs_.push_back(std::move(state));
    }
    // The selection and the pressed tab do not carry over into the new tabs; a caller must call
    // setSelectedIndex afterwards.
    selected_ = -1;
    pressed_ = -1;
    // A fresh TabBadges drops all old badges before it is sized to the new tab count.
    badges_ = TabBadges();
    badges_.setTabCount(tabs_.size());
    buildTabControls();
    gtk_widget_queue_resize(widget_);
    gtk_widget_queue_draw(widget_);
}

void QxTabBar::setSelectedIndex(int index) {
    // −1 is accepted and means no tab is selected.
    if (index < -1 || index >= static_cast<int>(tabs_.size())) {
        g_debug("tab %d cannot be selected: there are %zu tabs", index, tabs_.size());
        return;
    }
    if (index == selected_) return;
    selected_ = index;
    updateTabControlStates();
    gtk_widget_queue_draw(widget_);
}

// ---- Keyboard and screen readers ----------------------------------------------
// The strip is one drawing; each tab also has a control of its own over its
// frame, drawn only as a focus ring, which takes the keyboard focus and gives
// screen readers a tab with the tab's title.

void QxTabBar::removeTabControls() {
    // Unparenting releases the strip's reference on each control; the controls' click handlers and
    // their targets go with them.
    for (GtkWidget* control : tabControls_) gtk_widget_unparent(control);
    tabControls_.clear();
}

void QxTabBar::buildTabControls() {
    removeTabControls();
    // The CSS removes all button chrome from the tab controls, so only the keyboard-focus outline
    // is ever visible.
    addDisplayCss("button.velmora-tab { background: none; border: none; box-shadow: none; padding: 0;"
                  " min-width: 0; min-height: 0; border-radius: 0; }"
                  "button.velmora-tab:focus-visible { outline: 2px solid #3584e4; outline-offset: -3px; }");
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        // A button: Enter and Space press it, and screen readers get its
        // "click" action, as they do for every button of the frame.
        GtkWidget* control =
            GTK_WIDGET(g_object_new(GTK_TYPE_BUTTON, "accessible-role", GTK_ACCESSIBLE_ROLE_TAB, nullptr));
        gtk_widget_add_css_class(control, "velmora-tab");
        // Pointer input stays the strip's (taps, the press highlight).
        gtk_widget_set_can_target(control, FALSE);
        // Tapping therefore does not move keyboard focus onto a tab's control.
        gtk_widget_set_focus_on_click(control, FALSE);
        const auto& title = tabs_[i].tab.tabTitle;
        // A missing or empty title falls back to "Tab N", numbered from 1.
        const std::string label = title && !title->empty() ? *title : "Tab " + std::to_string(i + 1);
        setAccessibleLabel(control, label);
        auto* target = new TabControlTarget{alive_, this, static_cast<int>(i)};
        g_signal_connect_data(
            control, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                auto* t = static_cast<TabControlTarget*>(data);
                // The weak pointer covers the bar's storage being gone; the bool covers the window
                // in which the destructor has started but the controls still exist.
                if (auto a = t->alive.lock(); a && *a) t->bar->tapTab(t->index);
            }),
            target, [](gpointer data, GClosure*) { delete static_cast<TabControlTarget*>(data); }, GConnectFlags(0));
        // As children of the strip, the controls are positioned by allocateTabControls and drawn
        // by the strip's snapshot loop.
        gtk_widget_set_parent(control, widget_);
        tabControls_.push_back(control);
    }
    updateTabControlStates();
}

void QxTabBar::updateTabControlStates() {
    for (std::size_t i = 0; i < tabControls_.size(); ++i) {
        const bool selected = static_cast<int>(i) == selected_;
        // The trailing −1 ends the variadic list of states.
        gtk_accessible_update_state(GTK_ACCESSIBLE(tabControls_[i]), GTK_ACCESSIBLE_STATE_SELECTED, selected, -1);
        if (selected) gtk_widget_add_css_class(tabControls_[i], kSelectedTabStyleClass);
        else gtk_widget_remove_css_class(tabControls_[i], kSelectedTabStyleClass);
    }
}

void QxTabBar::allocateTabControls(int width, int height) {
    // The controls use the same layout as the drawing, with origin 0 and the look's fixed tab
    // width, so each one covers its tab.
    const auto frames = layoutTabFrames(width, tabs_.size(), look_.tabWidth);
    for (std::size_t i = 0; i < tabControls_.size() && i < frames.size(); ++i) {
        const TabFrame& f = frames[i];
        const graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(f.x), 0.f);
        int minW = 0, minH = 0;
        gtk_widget_measure(tabControls_[i], GTK_ORIENTATION_HORIZONTAL, -1, &minW, nullptr, nullptr, nullptr);
        gtk_widget_measure(tabControls_[i], GTK_ORIENTATION_VERTICAL, -1, &minH, nullptr, nullptr, nullptr);
        // Each control is measured before allocation, as GTK requires. The size is never below the
        // control's minimum. The new translation transform passes to gtk_widget_allocate.
        gtk_widget_allocate(tabControls_[i], std::max(minW, static_cast<int>(f.width)), std::max(minH, height), -1,
                            gsk_transform_translate(nullptr, &at));
    }
}

int QxTabBar::focusedTab() const {
    for (std::size_t i = 0; i < tabControls_.size(); ++i)
        if (gtk_widget_has_focus(tabControls_[i])) return static_cast<int>(i);
    return -1;
}

gboolean QxTabBar::onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType state, gpointer self) {
    auto* bar = static_cast<QxTabBar*>(self);
    // Shortcuts that use Ctrl or Alt pass through to other handlers.
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) return FALSE;
    const int count = static_cast<int>(bar->tabControls_.size());
    const int focused = bar->focusedTab();
    // Arrow keys are handled only while one of the tab controls has focus.
    if (count == 0 || focused < 0) return FALSE;
    int next = focused;
    switch (keyval) {
    case GDK_KEY_Left:
    // Movement wraps around: with 5 tabs, Left from tab 0 goes to tab 4 and Right from tab 4 goes
    // to tab 0.
    case GDK_KEY_KP_Left: next = (focused + count - 1) % count; break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: next = (focused + 1) % count; break;
    case GDK_KEY_Home: next = 0; break;
    case GDK_KEY_End: next = count - 1; break;
    default: return FALSE;
    }
    gtk_widget_grab_focus(bar->tabControls_[static_cast<std::size_t>(next)]);
    // Returning TRUE stops the key from moving focus out of the strip as well.
    return TRUE;
}

void QxTabBar::setBadgeValue(const std::optional<std::string>& value, int index) {
    // Any result other than None means badges_ accepted the index, so indexing tabs_ below stays
    // within range.
    auto change = badges_.setBadgeValue(value, index);
    if (change == TabBadges::Change::None) return;
    auto& state = tabs_[static_cast<std::size_t>(index)];
    // Only a newly added badge starts the pop animation. An updated badge just redraws, and a
    // removed one ends any pop still running.
    if (change == TabBadges::Change::Added) {
        state.badgePopping = true;
        state.badgeStart = now();
        ensureTicking();
    } else if (change == TabBadges::Change::Removed) {
        state.badgePopping = false;
    }
    gtk_widget_queue_draw(widget_);
}

// Returns an empty rectangle for a bad index or a tab without a badge. Otherwise the tab-relative
// frame is moved into strip coordinates by the tab's x.
Rect QxTabBar::badgeFrameInStrip(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= tabs_.size()) return {};
    const auto& value = badges_.value(static_cast<std::size_t>(index));
    if (!value) return {};
    auto frames = tabFrames();
    auto [w, h] = badgeSize(*value);
    Rect frame = badgeFrame(frames[static_cast<std::size_t>(index)].width, w, h);
    frame.x += frames[static_cast<std::size_t>(index)].x;
    return frame;
}

void QxTabBar::setHidden(bool hidden) { gtk_widget_set_visible(widget_, !hidden); }

bool QxTabBar::isHidden() const { return !gtk_widget_get_visible(widget_); }


// Before the widget is allocated its width is 0, so every frame is 0 wide, placed at x 0, 1, 2 and
// so on.
std::vector<TabFrame> QxTabBar::tabFrames() const {
    return layoutTabFrames(gtk_widget_get_width(widget_), tabs_.size(), look_.tabWidth);
}

bool QxTabBar::tabShowsTitleNow(std::size_t index) const {
    const auto& tab = tabs_.at(index).tab;
    // The strip's height serves as the tab height, while each tab keeps its own minimum and bar
    // height.
    return tabShowsTitle(tab.titleIsHidden, height_,
                         effectiveMinimumHeightToDisplayTitle(tab.minimumHeightToDisplayTitle, tab.tabBarHeight),
                         tabs_.at(index).isTabIconPresent);
}

TabContentGeometry QxTabBar::tabGeometry(std::size_t index) const {
    const auto& state = tabs_.at(index);
    const auto frames = tabFrames();
    const double width = frames.at(index).width;
    const bool selected = static_cast<int>(index) == selected_;
    // The selected tab is measured with its active image when it has one, so the layout matches
    // the image that is drawn.
    const BundleImage* image = (selected && state.activeImage) ? state.activeImage.get() : state.image.get();
    const double iw = image ? image->width() : 0, ih = image ? image->height() : 0;
    return tabContentGeometry(width, height_, iw, ih, titleHeight(state, width), tabShowsTitleNow(index));
}

// The delegate may destroy the bar or replace its tabs. alive is copied beforehand and the index
// is checked again afterwards, and wasSelected is read before the delegate can change the
// selection.
void QxTabBar::tapTab(int index) {
    if (index < 0 || index >= static_cast<int>(tabs_.size())) return;
    gtk_widget_queue_draw(widget_);
    const bool wasSelected = selected_ == index;
    auto alive = alive_;
    if (delegate_) delegate_->tabBarDidSelectTabAtIndex(*this, index);
    if (!*alive || index >= static_cast<int>(tabs_.size())) return;
    auto& state = tabs_[static_cast<std::size_t>(index)];
    // The fade starts whether or not the delegate changed the selection.
    state.fading = true;
    state.fadeFromSelected = wasSelected;
    state.fadeStart = now();
    ensureTicking();
}

void QxTabBar::onPressed(GtkGestureClick*, int, double x, double y, gpointer self) {
    auto* bar = static_cast<QxTabBar*>(self);
    // The drawing reaches above the strip for badges, so presses outside 0 ≤ y < height are
    // ignored.
    bar->pressed_ = (y >= 0 && y < bar->height_) ? tabIndexAt(bar->tabFrames(), x) : -1;
}

void QxTabBar::onReleased(GtkGestureClick*, int, double x, double y, gpointer self) {
    auto* bar = static_cast<QxTabBar*>(self);
    // Each release consumes the pressed tab, so a release without a matching press does nothing.
    const int pressed = std::exchange(bar->pressed_, -1);
    if (pressed < 0 || y < 0 || y >= bar->height_) return;
    // A tap counts only if the release lands on the same tab as the press; sliding to another tab
    // cancels it.
    if (tabIndexAt(bar->tabFrames(), x) != pressed) return;
    bar->tapTab(pressed);
}

std::int64_t QxTabBar::tabFadeStart(std::size_t index) const {
    return index < tabs_.size() && tabs_[index].fading ? tabs_[index].fadeStart : 0;
}

std::int64_t QxTabBar::now() const {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget_);
    // Without a frame clock (an unrealized widget), the monotonic time is used; both are in
    // microseconds.
    return clock ? gdk_frame_clock_get_frame_time(clock) : g_get_monotonic_time();
}

bool QxTabBar::animating(std::int64_t frameTime) const {
    // The snapshot passes 0 when it has no frame clock, which counts as not animating.
    if (frameTime == 0) return false;
    for (const auto& t : tabs_) {
        if (t.fading && frameTime - t.fadeStart < kTabFadeMicros) return true;
        if (t.badgePopping && frameTime - t.badgeStart < kBadgePopMicros) return true;
    }
    return false;
}

void QxTabBar::ensureTicking() {
    // At most one tick callback runs at a time; fades and badge pops share it.
    if (tick_) return;
    tick_ = gtk_widget_add_tick_callback(widget_, onTick, this, nullptr);
}

gboolean QxTabBar::onTick(GtkWidget* widget, GdkFrameClock* clock, gpointer self) {
    auto* bar = static_cast<QxTabBar*>(self);
    gtk_widget_queue_draw(widget);
    if (bar->animating(gdk_frame_clock_get_frame_time(clock))) return G_SOURCE_CONTINUE;
    // Once every animation has expired, the flags are cleared and tick_ is reset, so a later
    // ensureTicking installs a new callback.
    for (auto& t : bar->tabs_) t.fading = t.badgePopping = false;
    bar->tick_ = 0;
    return G_SOURCE_REMOVE;
}

// ---------------------------------------------------------------------------
// QxTabBarView

struct TabBarViewState {
    GtkWidget* content = nullptr;
    GtkWidget* strip = nullptr;
    // When set, the content takes the whole height and the strip is drawn over its lower edge.
    bool hidding = false;
    // The strip's horizontal shift, used as its x.
    double offset = 0;
    // The running slide.
    guint tick = 0;
    double from = 0, to = 0, seconds = 0;
    // −1 means the slide has not seen a frame yet; the first tick takes its own frame time as the
    // start.
    std::int64_t start = -1;
    std::function<void()> done;
};

namespace {

double stripHeightOf(TabBarViewState* s) { return s->strip ? asStrip(s->strip)->height : 0; }

// Any pending completion callback is dropped without being called.
void stopSlide(GtkWidget* widget, TabBarViewState* s) {
    if (s->tick) gtk_widget_remove_tick_callback(widget, s->tick);
    s->tick = 0;
    s->done = nullptr;
}

gboolean slideTick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
    TabBarViewState* s = asView(widget)->state;
    const std::int64_t now = gdk_frame_clock_get_frame_time(clock);
    if (s->start < 0) s->start = now;
    // For example, a 0.3-second slide that is 150 000 µs in gives t 0.5, which eases to 0.5, so
    // the offset is halfway from from to to.
    const double t = std::clamp((now - s->start) / (s->seconds * 1e6), 0.0, 1.0);
    s->offset = s->from + (s->to - s->from) * easeInOut(t);
    gtk_widget_queue_allocate(widget);
    if (t < 1) return G_SOURCE_CONTINUE;
    s->tick = 0;
    // done is moved out before it is called, so a done that starts a new slide does not have its
    // own callback cleared here.
    auto done = std::move(s->done);
    s->done = nullptr;
    if (done) done();
    return G_SOURCE_REMOVE;
}

}  // namespace

QxTabBarView::QxTabBarView() {
    widget_ = GTK_WIDGET(g_object_new(velmora_tab_bar_view_get_type(), nullptr));
    g_object_ref_sink(widget_);
}

QxTabBarView::~QxTabBarView() {
    stopSlide(widget_, asView(widget_)->state);
    g_object_unref(widget_);
}

void QxTabBarView::setTabBar(QxTabBar* tabBar) {
    TabBarViewState* s = asView(widget_)->state;
    GtkWidget* strip = tabBar ? tabBar->widget() : nullptr;
    // Passing the strip that is already set changes nothing.
    if (strip == s->strip) return;
    if (s->strip) gtk_widget_unparent(s->strip);
    s->strip = strip;
    if (strip) {
        if (gtk_widget_get_parent(strip)) g_warning("the tab strip already has a parent; not added");
        else gtk_widget_insert_before(strip, widget_, nullptr);  // last child: above the content
        // A strip that had another parent is not added, and the view is left with no strip; the
        // previous strip has already been unparented.
        if (gtk_widget_get_parent(strip) != widget_) s->strip = nullptr;
    }
    gtk_widget_queue_resize(widget_);
}

QxTabBar* QxTabBarView::tabBar() const {
    TabBarViewState* s = asView(widget_)->state;
    return s->strip ? asStrip(s->strip)->owner : nullptr;
}

void QxTabBarView::setContentView(GtkWidget* content) {
    TabBarViewState* s = asView(widget_)->state;
    if (content == s->content) return;
    if (s->content) gtk_widget_unparent(s->content);
    s->content = nullptr;
    if (content) {
        if (gtk_widget_get_parent(content)) {
            g_warning("the tab content already has a parent; not shown");
        } else {
            // The content stays behind the strip, which is inserted as the last child.
            gtk_widget_insert_after(content, widget_, nullptr);  // first child: behind everything
            s->content = content;
        }
    }
    gtk_widget_queue_resize(widget_);
}

GtkWidget* QxTabBarView::contentView() const { return asView(widget_)->state->content; }

// This affects only the content's frame; the strip keeps its place at the bottom.
void QxTabBarView::setTabBarHidding(bool hidding) {
    asView(widget_)->state->hidding = hidding;
    gtk_widget_queue_allocate(widget_);
}

bool QxTabBarView::isTabBarHidding() const { return asView(widget_)->state->hidding; }

void QxTabBarView::setTabBarOffset(double offset) {
    asView(widget_)->state->offset = offset;
    gtk_widget_queue_allocate(widget_);
}

double QxTabBarView::tabBarOffset() const { return asView(widget_)->state->offset; }

void QxTabBarView::slideTabBar(double from, double to, double seconds, std::function<void()> done) {
    TabBarViewState* s = asView(widget_)->state;
    stopSlide(widget_, s);
    // Zero, negative or NaN durations jump straight to to and call done before returning.
    if (!(seconds > 0)) {
        s->offset = to;
        gtk_widget_queue_allocate(widget_);
        if (done) done();
        return;
    }
    s->from = from;
    s->to = to;
    s->seconds = seconds;
    s->start = -1;
    s->offset = from;
    s->done = std::move(done);
    // No data is passed; slideTick finds the state through the widget.
    s->tick = gtk_widget_add_tick_callback(widget_, slideTick, nullptr, nullptr);
    gtk_widget_queue_allocate(widget_);
}

Rect QxTabBarView::contentFrame(double width, double height, double stripHeight, bool hidding) {
    // For example, a view 400 high with a 49-high strip gives the content 351 (400 when hidding);
    // the clamp keeps short views at 0.
    return {0, 0, width, hidding ? height : std::max(0.0, height - stripHeight)};
}

Rect QxTabBarView::tabBarFrame(double width, double height, double stripHeight, double offset) {
    // An offset equal to minus the width, such as −320 for a 320-wide view, moves the strip fully
    // off to the left.
    return {offset, height - stripHeight, width, stripHeight};
}

}  // namespace velmora

// ---------------------------------------------------------------------------
// GObject plumbing

static void velmora_tab_strip_measure(GtkWidget* widget, GtkOrientation orientation, int, int* minimum, int* natural,
                                      int*, int*) {
    // The strip asks for no width of its own, so it takes whatever width its parent allocates.
    const int size = orientation == GTK_ORIENTATION_VERTICAL ? static_cast<int>(velmora::asStrip(widget)->height) : 0;
    *minimum = *natural = size;
}

static void velmora_tab_strip_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* strip = velmora::asStrip(widget);
    if (!strip->owner) return;
    const double width = gtk_widget_get_width(widget);
    const double height = strip->height;
    if (width <= 0) return;
    graphene_rect_t bounds;
    // The cairo area reaches kBadgeOverflow above the widget so badges drawn above the strip are
    // not clipped.
    graphene_rect_init(&bounds, 0, static_cast<float>(-velmora::kBadgeOverflow), static_cast<float>(width),
                       static_cast<float>(height + velmora::kBadgeOverflow));
    cairo_t* cr = gtk_snapshot_append_cairo(snapshot, &bounds);
    GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
    strip->owner->draw(cr, width, clock ? gdk_frame_clock_get_frame_time(clock) : 0);
    cairo_destroy(cr);
    // The tabs' own controls draw nothing but their focus ring.
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        gtk_widget_snapshot_child(widget, c, snapshot);
}

// The tab controls are re-laid out on every allocation, so they follow width changes.
static void velmora_tab_strip_size_allocate(GtkWidget* widget, int width, int height, int) {
    if (auto* owner = velmora::asStrip(widget)->owner) owner->allocateTabControls(width, height);
}

// Unparenting every child in a loop also handles dispose running more than once.
static void velmora_tab_strip_dispose(GObject* object) {
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(object))) gtk_widget_unparent(child);
    G_OBJECT_CLASS(velmora_tab_strip_parent_class)->dispose(object);
}

static void velmora_tab_strip_init(VelmoraTabStrip* self) {
    self->owner = nullptr;
    self->height = 0;
}

static void velmora_tab_strip_class_init(VelmoraTabStripClass* klass) {
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->measure = velmora_tab_strip_measure;
    widget_class->snapshot = velmora_tab_strip_snapshot;
    widget_class->size_allocate = velmora_tab_strip_size_allocate;
    G_OBJECT_CLASS(klass)->dispose = velmora_tab_strip_dispose;
    // The strip reports itself as a tab list, and each tab control reports itself as a tab.
    gtk_widget_class_set_accessible_role(widget_class, GTK_ACCESSIBLE_ROLE_TAB_LIST);
}

static void velmora_tab_bar_view_measure(GtkWidget* widget, GtkOrientation orientation, int for_size, int* minimum,
                                         int* natural, int*, int*) {
    velmora::TabBarViewState* s = velmora::asView(widget)->state;
    int cmin = 0, cnat = 0;
    // The content's minimum and natural sizes are measured without a for_size; the strip's height
    // is added only vertically.
    if (s->content) gtk_widget_measure(s->content, orientation, -1, &cmin, &cnat, nullptr, nullptr);
    if (orientation == GTK_ORIENTATION_VERTICAL) {
        const int strip = static_cast<int>(velmora::stripHeightOf(s));
        *minimum = cmin + strip;
        *natural = cnat + strip;
    } else {
        *minimum = cmin;
        *natural = cnat;
    }
}

// The content is allocated first and the strip last. Each is measured before allocation as GTK
// requires, and the measured values are not used.
static void velmora_tab_bar_view_size_allocate(GtkWidget* widget, int width, int height, int) {
    velmora::TabBarViewState* s = velmora::asView(widget)->state;
    const double stripHeight = velmora::stripHeightOf(s);
    if (s->content) {
        velmora::Rect f = velmora::QxTabBarView::contentFrame(width, height, stripHeight, s->hidding);
        int m = 0, n = 0;
        gtk_widget_measure(s->content, GTK_ORIENTATION_VERTICAL, -1, &m, &n, nullptr, nullptr);
        gtk_widget_measure(s->content, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
        GtkAllocation a{static_cast<int>(f.x), static_cast<int>(f.y), static_cast<int>(f.width),
                        static_cast<int>(f.height)};
        gtk_widget_size_allocate(s->content, &a, -1);
    }
    if (s->strip) {
        velmora::Rect f = velmora::QxTabBarView::tabBarFrame(width, height, stripHeight, s->offset);
        int m = 0, n = 0;
        gtk_widget_measure(s->strip, GTK_ORIENTATION_VERTICAL, -1, &m, &n, nullptr, nullptr);
        gtk_widget_measure(s->strip, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
        // The offset is rounded to whole pixels so a slide moves the strip by whole pixels.
        GtkAllocation a{static_cast<int>(std::lround(f.x)), static_cast<int>(f.y), static_cast<int>(f.width),
                        static_cast<int>(f.height)};
        gtk_widget_size_allocate(s->strip, &a, -1);
    }
}

static void velmora_tab_bar_view_dispose(GObject* object) {
    GtkWidget* widget = GTK_WIDGET(object);
    velmora::TabBarViewState* s = velmora::asView(widget)->state;
    // finalize nulls state, and dispose can run more than once, hence the check.
    if (s) {
        velmora::stopSlide(widget, s);
        if (s->content) gtk_widget_unparent(s->content);
        if (s->strip) gtk_widget_unparent(s->strip);
        s->content = s->strip = nullptr;
    }
    G_OBJECT_CLASS(velmora_tab_bar_view_parent_class)->dispose(object);
}

static void velmora_tab_bar_view_finalize(GObject* object) {
    auto* view = velmora::asView(GTK_WIDGET(object));
    // The state is deleted only at finalize, after dispose has released the children.
    delete view->state;
    view->state = nullptr;
    G_OBJECT_CLASS(velmora_tab_bar_view_parent_class)->finalize(object);
}

static void velmora_tab_bar_view_init(VelmoraTabBarView* self) { self->state = new velmora::TabBarViewState(); }

static void velmora_tab_bar_view_class_init(VelmoraTabBarViewClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    object_class->dispose = velmora_tab_bar_view_dispose;
    object_class->finalize = velmora_tab_bar_view_finalize;
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->measure = velmora_tab_bar_view_measure;
    widget_class->size_allocate = velmora_tab_bar_view_size_allocate;
}
