#include "frame/drawer_controller.h"

#include "frame/tab_strip.h"

#include <algorithm>

// ---------------------------------------------------------------------------
// The container widget: the drawer's view at the bottom, the centre above it
// and, while the drawer shows, a shield above the centre that takes the input
// meant for the centre's content. Every call into the controller goes through
// `owner`, which the controller clears when it goes.

namespace {

struct VelmoraDrawerWidget {
    GtkWidget parent_instance;
    velmora::DrawerController* owner;
};
struct VelmoraDrawerWidgetClass {
    GtkWidgetClass parent_class;
};

struct VelmoraDrawerShield {
    GtkWidget parent_instance;
};
struct VelmoraDrawerShieldClass {
    GtkWidgetClass parent_class;
};

}  // namespace

G_DEFINE_TYPE(VelmoraDrawerWidget, velmora_drawer_widget, GTK_TYPE_WIDGET)
G_DEFINE_TYPE(VelmoraDrawerShield, velmora_drawer_shield, GTK_TYPE_WIDGET)

namespace {

velmora::DrawerController* ownerOf(gpointer widget) {
    return widget ? reinterpret_cast<VelmoraDrawerWidget*>(widget)->owner : nullptr;
}

}  // namespace

static void velmora_drawer_widget_measure(GtkWidget* widget, GtkOrientation orientation, int for_size,
                                          int* minimum, int* natural, int* minimum_baseline,
                                          int* natural_baseline) {
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
    if (auto* owner = ownerOf(widget)) owner->measureChildren(orientation, for_size, minimum, natural);
}

static void velmora_drawer_widget_size_allocate(GtkWidget* widget, int width, int height, int) {
    if (auto* owner = ownerOf(widget)) owner->allocateChildren(width, height);
}

static void velmora_drawer_widget_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    if (auto* owner = ownerOf(widget)) {
        owner->snapshotChildren(snapshot);
    } else {
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
            gtk_widget_snapshot_child(widget, c, snapshot);
    }
}

static void velmora_drawer_widget_dispose(GObject* object) {
    GtkWidget* widget = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(velmora_drawer_widget_parent_class)->dispose(object);
}

static void velmora_drawer_widget_class_init(VelmoraDrawerWidgetClass* klass) {
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->measure = velmora_drawer_widget_measure;
    widget_class->size_allocate = velmora_drawer_widget_size_allocate;
    widget_class->snapshot = velmora_drawer_widget_snapshot;
    G_OBJECT_CLASS(klass)->dispose = velmora_drawer_widget_dispose;
    gtk_widget_class_set_css_name(widget_class, "drawercontainer");
}

static void velmora_drawer_widget_init(VelmoraDrawerWidget* self) {
    self->owner = nullptr;
    gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
}

// The shield leaves the centre's navigation bars to the centre, so their
// buttons (the menu button among them) keep working while the drawer shows.
static gboolean velmora_drawer_shield_contains(GtkWidget* widget, double x, double y) {
    GtkWidget* container = gtk_widget_get_parent(widget);
    velmora::DrawerController* owner = ownerOf(container);
    if (owner) {
        double cx = 0, cy = 0;
        if (gtk_widget_translate_coordinates(widget, container, x, y, &cx, &cy) &&
            owner->isOnNavigationBar(cx, cy))
            return FALSE;
    }
    return GTK_WIDGET_CLASS(velmora_drawer_shield_parent_class)->contains(widget, x, y);
}

static void velmora_drawer_shield_class_init(VelmoraDrawerShieldClass* klass) {
    GTK_WIDGET_CLASS(klass)->contains = velmora_drawer_shield_contains;
    gtk_widget_class_set_css_name(GTK_WIDGET_CLASS(klass), "drawershield");
}

static void velmora_drawer_shield_init(VelmoraDrawerShield*) {}

namespace velmora {

namespace {

double eventSeconds(GtkEventController* controller) {
    guint32 ms = controller ? gtk_event_controller_get_current_event_time(controller) : 0;
    return ms ? ms / 1000.0 : g_get_monotonic_time() / 1e6;
}

void onDragBegin(GtkGestureDrag* gesture, double x, double y, gpointer widget) {
    auto* owner = ownerOf(widget);
    if (!owner || !owner->beginPan(x, y)) gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
}

void onDragUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer widget) {
    auto* owner = ownerOf(widget);
    if (!owner || !owner->isPanning()) return;
    switch (owner->updatePan(dx, dy, eventSeconds(GTK_EVENT_CONTROLLER(gesture)))) {
    case drawer::PanAxis::Horizontal:
        // From here on the pan belongs to the drawer: the page under it stops
        // seeing it.
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
        break;
    case drawer::PanAxis::Vertical:
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
        break;
    case drawer::PanAxis::Undecided:
        break;
    }
}

void onDragEnd(GtkGestureDrag* gesture, double, double, gpointer widget) {
    if (auto* owner = ownerOf(widget); owner && owner->isPanning())
        owner->endPan(std::nullopt, eventSeconds(GTK_EVENT_CONTROLLER(gesture)));
}

void onDragCancel(GtkGesture*, GdkEventSequence*, gpointer widget) {
    if (auto* owner = ownerOf(widget)) owner->cancelPan();
}

void onClickReleased(GtkGestureClick* gesture, int, double x, double y, gpointer widget) {
    const guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button != 0 && button != GDK_BUTTON_PRIMARY) return;  // a tap is the primary button's (or a touch)
    auto* owner = ownerOf(widget);
    if (owner && owner->tapCentre(x, y))
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

gboolean onTickCallback(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
    auto* owner = ownerOf(widget);
    if (!owner) return G_SOURCE_REMOVE;
    return owner->onTick(gdk_frame_clock_get_frame_time(clock) / 1e6) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void onMap(GtkWidget* widget, gpointer) {
    if (auto* owner = ownerOf(widget)) owner->appear(false);
    if (auto* owner = ownerOf(widget)) owner->watchWindowFocus(true);
}

void onUnmap(GtkWidget* widget, gpointer) {
    if (auto* owner = ownerOf(widget)) owner->disappear(false);
    if (auto* owner = ownerOf(widget)) owner->watchWindowFocus(false);
}

gboolean onFocusKey(GtkEventControllerKey* keys, guint keyval, guint, GdkModifierType state, gpointer) {
    auto* owner = ownerOf(gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(keys)));
    return owner && owner->handleFocusKey(keyval, state,
                                          gtk_event_controller_get_current_event(GTK_EVENT_CONTROLLER(keys)));
}

// The first widget under `root` in drawing order that is on screen and
// carries `styleClass`.
GtkWidget* drawableWithClass(GtkWidget* root, const char* styleClass) {
    if (!root || !gtk_widget_is_drawable(root) || !gtk_widget_get_child_visible(root)) return nullptr;
    if (gtk_widget_has_css_class(root, styleClass)) return root;
    for (GtkWidget* c = gtk_widget_get_last_child(root); c; c = gtk_widget_get_prev_sibling(c)) {
        if (GtkWidget* found = drawableWithClass(c, styleClass)) return found;
    }
    return nullptr;
}

gboolean onBackKey(GtkWidget* widget, GVariant*, gpointer) {
    auto* owner = ownerOf(widget);
    return owner && owner->goBackOnScreen();
}

gboolean onReloadKey(GtkWidget* widget, GVariant*, gpointer) {
    auto* owner = ownerOf(widget);
    return owner && owner->reloadOnScreen();
}

gboolean onEscapeKey(GtkWidget* widget, GVariant*, gpointer) {
    auto* owner = ownerOf(widget);
    return owner && owner->escapeOnScreen();
}

// The mouse's back button (8) goes back as the back button on screen does.
void onClickPressed(GtkGestureClick* gesture, int, double, double, gpointer widget) {
    if (gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture)) != 8) return;
    if (auto* owner = ownerOf(widget); owner && owner->goBackOnScreen())
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
}

void addShortcut(GtkEventController* controller, const char* trigger, GtkShortcutFunc callback) {
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(controller),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string(trigger), gtk_callback_action_new(callback, nullptr, nullptr)));
}

bool carriesNavigationBarClass(GtkWidget* w, GtkWidget* stopAt) {
    for (; w; w = gtk_widget_get_parent(w)) {
        if (gtk_widget_has_css_class(w, drawer::kNavigationBarStyleClass)) return true;
        if (w == stopAt) break;
    }
    return false;
}

}  // namespace

DrawerController::DrawerController(std::shared_ptr<ViewController> centre,
                                   std::shared_ptr<ViewController> rightDrawer)
    : centre_(std::move(centre)), drawer_(std::move(rightDrawer)) {
    if (centre_) centre_->setParentViewController(this);
    if (drawer_) drawer_->setParentViewController(this);
}

DrawerController::~DrawerController() {
    stopTick();
    watchWindowFocus(false);
    for (GdkEvent* e : pageTabEvents_) gdk_event_unref(e);
    if (focusIdle_) g_source_remove(focusIdle_);
    focusIdle_ = 0;
    completions_.clear();  // nobody waits on a container that is gone
    if (isViewLoaded()) {
        GtkWidget* container = view();
        reinterpret_cast<VelmoraDrawerWidget*>(container)->owner = nullptr;
        if (mapHandler_) g_signal_handler_disconnect(container, mapHandler_);
        if (unmapHandler_) g_signal_handler_disconnect(container, unmapHandler_);
        detachWidget(centre_.get());
        detachWidget(drawer_.get());
    }
    if (centre_ && centre_->parentViewController() == this) centre_->setParentViewController(nullptr);
    if (drawer_ && drawer_->parentViewController() == this) drawer_->setParentViewController(nullptr);
}

GtkWidget* DrawerController::loadView() {
    GtkWidget* container = GTK_WIDGET(g_object_new(velmora_drawer_widget_get_type(), nullptr));
    reinterpret_cast<VelmoraDrawerWidget*>(container)->owner = this;
    gtk_widget_set_hexpand(container, TRUE);
    gtk_widget_set_vexpand(container, TRUE);
    return container;
}

void DrawerController::viewDidLoad() {
    GtkWidget* container = view();
    // The centre first: making it starts the first page's load, which should
    // not wait for a menu that stays closed until it is asked for. The
    // drawer still goes below it.
    attachCentreWidget();
    if (drawer_) {
        GtkWidget* w = drawer_->view();
        detachFromParent(w);
        gtk_widget_insert_after(w, container, nullptr);
        gtk_widget_set_child_visible(w, fraction_ > 0);
        gtk_accessible_update_state(GTK_ACCESSIBLE(w), GTK_ACCESSIBLE_STATE_HIDDEN, fraction_ <= 0, -1);
    }
    shield_ = GTK_WIDGET(g_object_new(velmora_drawer_shield_get_type(), nullptr));
    gtk_widget_insert_before(shield_, container, nullptr);  // topmost
    gtk_widget_set_child_visible(shield_, fraction_ > 0);

    // Capture phase: the container sees a pan before the page under it does,
    // and takes it only once it is a horizontal pan the drawer answers to.
    GtkGesture* drag = gtk_gesture_drag_new();
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(onDragBegin), container);
    g_signal_connect(drag, "drag-update", G_CALLBACK(onDragUpdate), container);
    g_signal_connect(drag, "drag-end", G_CALLBACK(onDragEnd), container);
    g_signal_connect(drag, "cancel", G_CALLBACK(onDragCancel), container);
    gtk_widget_add_controller(container, GTK_EVENT_CONTROLLER(drag));

    GtkGesture* click = gtk_gesture_click_new();
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);  // taps, and the mouse's back button
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
    g_signal_connect(click, "pressed", G_CALLBACK(onClickPressed), container);
    g_signal_connect(click, "released", G_CALLBACK(onClickReleased), container);
    gtk_widget_add_controller(container, GTK_EVENT_CONTROLLER(click));

    // The desktop's usual keys for what the frame does, wherever the focus
    // is in the window: Alt+Left and the mouse's back button press the back
    // button on screen, F5 and Ctrl+R reload the page on screen, Escape
    // closes the drawer (after anything focused inside, a sheet for one, had
    // its say).
    // The back and reload keys are the frame's before the page's (a web view
    // keeps some of them, Alt+Left for one): seen on the way down to the
    // focus, and from the window when nothing inside has the focus.
    for (GtkShortcutScope scope : {GTK_SHORTCUT_SCOPE_LOCAL, GTK_SHORTCUT_SCOPE_GLOBAL}) {
        GtkEventController* keys = gtk_shortcut_controller_new();
        gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), scope);
        if (scope == GTK_SHORTCUT_SCOPE_LOCAL) gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
        addShortcut(keys, "<Alt>Left", onBackKey);
        addShortcut(keys, "Back", onBackKey);
        addShortcut(keys, "F5", onReloadKey);
        addShortcut(keys, "<Control>r", onReloadKey);
        addShortcut(keys, "Reload", onReloadKey);
        if (scope == GTK_SHORTCUT_SCOPE_GLOBAL) addShortcut(keys, "Escape", onEscapeKey);
        gtk_widget_add_controller(container, keys);
    }
    // Tab, Shift+Tab and F6 go round the window's parts before anything
    // inside sees them (a web view would keep Tab for ever).
    GtkEventController* focusKeys = gtk_event_controller_key_new();
    gtk_event_controller_set_propagation_phase(focusKeys, GTK_PHASE_CAPTURE);
    g_signal_connect(focusKeys, "key-pressed", G_CALLBACK(onFocusKey), nullptr);
    gtk_widget_add_controller(container, focusKeys);

    mapHandler_ = g_signal_connect(container, "map", G_CALLBACK(onMap), nullptr);
    unmapHandler_ = g_signal_connect(container, "unmap", G_CALLBACK(onUnmap), nullptr);
}

void DrawerController::attachCentreWidget() {
    if (!centre_ || !isViewLoaded()) return;
    GtkWidget* container = view();
    GtkWidget* w = centre_->view();
    if (gtk_widget_get_parent(w) == container) return;
    detachFromParent(w);
    // Above the drawer, below the shield.
    GtkWidget* drawerWidget = drawer_ && drawer_->isViewLoaded() ? drawer_->view() : nullptr;
    if (drawerWidget && gtk_widget_get_parent(drawerWidget) != container) drawerWidget = nullptr;
    gtk_widget_insert_after(w, container, drawerWidget);
}

void DrawerController::detachWidget(ViewController* child) {
    if (!child || !child->isViewLoaded() || !isViewLoaded()) return;
    GtkWidget* w = child->view();
    if (gtk_widget_get_parent(w) == view()) gtk_widget_unparent(w);
}

// ---- settings --------------------------------------------------------------

void DrawerController::setMaximumRightDrawerWidth(double width) {
    maximumWidth_ = std::max(0.0, width);
    if (isViewLoaded()) gtk_widget_queue_allocate(view());
}

void DrawerController::setShowsShadow(bool shows) {
    showsShadow_ = shows;
    if (isViewLoaded()) gtk_widget_queue_draw(view());
}

void DrawerController::setGestureMasks(const drawer::GestureMasks& masks) {
    openMask_ = masks.open;
    if (masks.close) closeMask_ = *masks.close;
}

void DrawerController::setDrawerVisualStateCallback(VisualStateCallback callback) {
    visualState_ = std::move(callback);
    if (isViewLoaded()) gtk_widget_queue_allocate(view());
}

DrawerController::VisualStateCallback DrawerController::parallaxVisualState(double factor) {
    return [factor](DrawerController& container, DrawerSide, double fraction) {
        return drawer::parallaxTransform(factor, fraction, container.currentDrawerWidth());
    };
}

double DrawerController::containerWidth() const {
    if (allocatedWidth_ >= 0) return allocatedWidth_;
    return isViewLoaded() ? gtk_widget_get_width(const_cast<DrawerController*>(this)->view()) : 0;
}

double DrawerController::currentDrawerWidth() const {
    if (allocatedWidth_ < 0) return maximumWidth_;
    return drawer::drawerWidth(maximumWidth_, allocatedWidth_);
}

// ---- layout ----------------------------------------------------------------

void DrawerController::measureChildren(GtkOrientation orientation, int forSize, int* minimum, int* natural) {
    if (centre_ && centre_->isViewLoaded()) {
        gtk_widget_measure(centre_->view(), orientation, forSize, minimum, natural, nullptr, nullptr);
    }
    if (drawer_ && drawer_->isViewLoaded()) {
        int dmin = 0, dnat = 0;
        gtk_widget_measure(drawer_->view(), orientation, -1, &dmin, &dnat, nullptr, nullptr);
        *minimum = std::max(*minimum, dmin);
        *natural = std::max(*natural, dnat);
    }
}

void DrawerController::allocateChildren(int width, int height) {
    allocatedWidth_ = width;
    const double w = currentDrawerWidth();
    const float centreX = static_cast<float>(drawer::centreOffset(fraction_, w));
    auto place = [&](GtkWidget* child, int childWidth, GskTransform* transform) {
        int m, n;
        gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
        gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, childWidth, &m, &n, nullptr, nullptr);
        gtk_widget_allocate(child, childWidth, height, -1, transform);
    };
    if (centre_ && centre_->isViewLoaded() && gtk_widget_get_parent(centre_->view()) == view()) {
        graphene_point_t at = GRAPHENE_POINT_INIT(centreX, 0.f);
        place(centre_->view(), width, gsk_transform_translate(nullptr, &at));
    }
    if (shield_ && gtk_widget_get_child_visible(shield_)) {
        graphene_point_t at = GRAPHENE_POINT_INIT(centreX, 0.f);
        place(shield_, width, gsk_transform_translate(nullptr, &at));
    }
    if (drawer_ && drawer_->isViewLoaded() && gtk_widget_get_child_visible(drawer_->view())) {
        drawer::DrawerTransform t;
        if (visualState_) t = visualState_(*this, DrawerSide::Right, fraction_);
        graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(width - w + t.translateX), 0.f);
        GskTransform* transform = gsk_transform_translate(nullptr, &at);
        if (t.scaleX != 1) transform = gsk_transform_scale(transform, static_cast<float>(t.scaleX), 1.f);
        place(drawer_->view(), static_cast<int>(w), transform);
    }
}

void DrawerController::snapshotChildren(GtkSnapshot* snapshot) {
    GtkWidget* container = view();
    GtkWidget* drawerWidget = drawer_ && drawer_->isViewLoaded() ? drawer_->view() : nullptr;
    if (drawerWidget && gtk_widget_get_parent(drawerWidget) == container)
        gtk_widget_snapshot_child(container, drawerWidget, snapshot);
    if (showsShadow_ && fraction_ > 0 && allocatedWidth_ > 0) {
        const double offset = drawer::centreOffset(fraction_, currentDrawerWidth());
        GskRoundedRect outline;
        graphene_rect_t bounds = GRAPHENE_RECT_INIT(static_cast<float>(offset), 0.f,
                                                    static_cast<float>(allocatedWidth_),
                                                    static_cast<float>(gtk_widget_get_height(container)));
        gsk_rounded_rect_init_from_rect(&outline, &bounds, 0.f);
        GdkRGBA shade = {0, 0, 0, 0.5f};
        gtk_snapshot_append_outset_shadow(snapshot, &outline, &shade, 0.f, 0.f, 0.f, 8.f);
    }
    // The centre covers the drawer even where its own widgets draw no
    // background, so the drawer shows only beside it.
    if (fraction_ > 0 && allocatedWidth_ > 0) {
        const double offset = drawer::centreOffset(fraction_, currentDrawerWidth());
        graphene_rect_t area = GRAPHENE_RECT_INIT(static_cast<float>(offset), 0.f,
                                                  static_cast<float>(allocatedWidth_),
                                                  static_cast<float>(gtk_widget_get_height(container)));
        const GdkRGBA white = {1, 1, 1, 1};
        gtk_snapshot_append_color(snapshot, &white, &area);
    }
    for (GtkWidget* c = gtk_widget_get_first_child(container); c; c = gtk_widget_get_next_sibling(c)) {
        if (c != drawerWidget) gtk_widget_snapshot_child(container, c, snapshot);
    }
}

bool DrawerController::isOnNavigationBar(double x, double y) const {
    if (!centre_ || !centre_->isViewLoaded() || !isViewLoaded()) return false;
    GtkWidget* centreWidget = centre_->view();
    const double cx = x - drawer::centreOffset(fraction_, currentDrawerWidth());
    GtkWidget* hit = gtk_widget_pick(centreWidget, cx, y,
                                     static_cast<GtkPickFlags>(GTK_PICK_INSENSITIVE | GTK_PICK_NON_TARGETABLE));
    return hit && carriesNavigationBarClass(hit, centreWidget);
}

// ---- movement --------------------------------------------------------------

void DrawerController::setFraction(double fraction) {
    const bool wasShown = fraction_ > 0;
    fraction_ = std::max(0.0, fraction);
    if (!isViewLoaded()) return;
    const bool shown = fraction_ > 0;
    if (shown != wasShown) {
        // The focus leaves the drawer before it hides.
        if (!shown) drawerShown(false);
        if (drawer_ && drawer_->isViewLoaded()) {
            gtk_widget_set_child_visible(drawer_->view(), shown);
            // Screen readers see the drawer's rows only while it shows.
            gtk_accessible_update_state(GTK_ACCESSIBLE(drawer_->view()), GTK_ACCESSIBLE_STATE_HIDDEN, !shown, -1);
        }
        if (shield_) gtk_widget_set_child_visible(shield_, shown);
        if (shown) drawerShown(true);
    }
    gtk_widget_queue_allocate(view());
}

void DrawerController::beginDrawerAppearance(double target, bool animated) {
    if (!drawer_ || !isOnScreen()) return;
    drawer_->beginAppearanceTransition(target > 0, animated);
}

void DrawerController::endDrawerAppearance() {
    if (!drawer_ || !isOnScreen()) return;
    auto state = drawer_->appearanceState();
    if ((fraction_ > 0 && state == AppearanceState::Appearing) ||
        (fraction_ <= 0 && state == AppearanceState::Disappearing))
        drawer_->endAppearanceTransition();
}

void DrawerController::stopTick() {
    if (tickId_ && isViewLoaded()) gtk_widget_remove_tick_callback(view(), tickId_);
    tickId_ = 0;
}

void DrawerController::finishAnimation(bool finished) {
    stopTick();
    animating_ = false;
    // An interrupted movement leaves the drawer's appearance to the next one.
    if (finished) endDrawerAppearance();
    std::vector<Completion> done;
    done.swap(completions_);
    for (auto& completion : done) {
        if (completion) completion(finished);
    }
}

void DrawerController::moveTo(double target, bool animated, double velocityX, Completion completion) {
    if (panning_) panning_ = panMoving_ = false;
    if (animating_) {
        if (animated && animTo_ == target) {
            completions_.push_back(std::move(completion));
            return;
        }
        finishAnimation(false);
    }
    beginDrawerAppearance(target, animated);
    const bool canAnimate = animated && isViewLoaded() && gtk_widget_get_mapped(view());
    const double seconds = drawer::animationSeconds(fraction_, target, currentDrawerWidth(), velocityX);
    if (!canAnimate || seconds <= 0) {
        setFraction(target);
        endDrawerAppearance();
        if (completion) completion(true);
        return;
    }
    animFrom_ = fraction_;
    animTo_ = target;
    animSeconds_ = seconds;
    animStart_ = -1;
    animating_ = true;
    completions_.push_back(std::move(completion));
    tickId_ = gtk_widget_add_tick_callback(view(), onTickCallback, nullptr, nullptr);
}

bool DrawerController::onTick(double frameSeconds) {
    if (!animating_) {
        tickId_ = 0;
        return false;
    }
    if (animStart_ < 0) animStart_ = frameSeconds;
    const double elapsed = frameSeconds - animStart_;
    setFraction(drawer::animatedFraction(animFrom_, animTo_, elapsed, animSeconds_));
    if (elapsed < animSeconds_) return true;
    tickId_ = 0;  // the callback goes when we answer false
    finishAnimation(true);
    return false;
}

void DrawerController::openRightDrawer(bool animated, Completion completion) {
    moveTo(1, animated, 0, std::move(completion));
}

void DrawerController::closeDrawer(bool animated, Completion completion) {
    moveTo(0, animated, 0, std::move(completion));
}

void DrawerController::toggleRightDrawer(bool animated, Completion completion) {
    const bool openOrOpening = animating_ ? animTo_ > 0 : fraction_ > 0;
    moveTo(openOrOpening ? 0 : 1, animated, 0, std::move(completion));
}

void DrawerController::setCenterViewController(std::shared_ptr<ViewController> centre, bool withCloseAnimation,
                                               Completion completion) {
    if (!centre) {
        g_warning("drawer: refusing an empty centre");
        return;
    }
    if (centre != centre_) {
        std::shared_ptr<ViewController> old = centre_;
        const bool onScreen = isOnScreen();
        if (onScreen) {
            if (old) old->beginAppearanceTransition(false, false);
            centre->beginAppearanceTransition(true, false);
        }
        detachWidget(old.get());
        if (old && old->parentViewController() == this) old->setParentViewController(nullptr);
        centre_ = std::move(centre);
        centre_->setParentViewController(this);
        attachCentreWidget();
        if (isViewLoaded()) gtk_widget_queue_resize(view());
        if (onScreen) {
            if (old) old->endAppearanceTransition();
            centre_->endAppearanceTransition();
        }
    }
    const bool openOrOpening = animating_ ? animTo_ > 0 : fraction_ > 0;
    if (openOrOpening || animating_) {
        closeDrawer(withCloseAnimation, std::move(completion));
    } else if (completion) {
        completion(true);
    }
}

// ---- gestures ----------------------------------------------------------------

bool DrawerController::beginPan(double x, double y) {
    if (panning_) cancelPan();
    const double width = containerWidth();
    const double visible = fraction_ * currentDrawerWidth();
    const bool onBar = isOnNavigationBar(x, y);
    const bool closed = fraction_ <= 0 && !animating_;
    const bool accepted = closed ? drawer::opensByPan(openMask_, x, width, onBar)
                                 : drawer::closesByPan(closeMask_, x, width, visible, onBar);
    if (!accepted) return false;
    if (animating_) finishAnimation(false);  // the finger catches the drawer where it is
    panning_ = true;
    panMoving_ = false;
    panStartX_ = x;
    panStartY_ = y;
    panStartFraction_ = fraction_;
    velocity_.reset();
    lastSampleSeconds_ = 0;
    return true;
}

drawer::PanAxis DrawerController::updatePan(double dx, double dy, double timeSeconds) {
    if (!panning_) return drawer::PanAxis::Undecided;
    velocity_.add(timeSeconds, dx);
    lastSampleSeconds_ = timeSeconds;
    if (!panMoving_) {
        const auto axis = drawer::classifyPan(dx, dy);
        if (axis == drawer::PanAxis::Undecided) return axis;
        if (axis == drawer::PanAxis::Vertical) {
            cancelPan();
            return axis;
        }
        panMoving_ = true;
    }
    const double next = drawer::fractionForPan(panStartFraction_, dx, currentDrawerWidth());
    if (next > 0) beginDrawerAppearance(next, true);
    setFraction(next);
    return drawer::PanAxis::Horizontal;
}

void DrawerController::endPan(std::optional<double> velocityX, double timeSeconds) {
    if (!panning_) return;
    const bool moved = panMoving_;
    panning_ = panMoving_ = false;
    // A press and release that never moved is a tap, whichever of the
    // container's gestures hears the release first.
    if (!moved && !velocityX && tapCentre(panStartX_, panStartY_)) return;
    double v = 0;
    if (velocityX) {
        v = *velocityX;
    } else if (moved) {
        v = velocity_.velocityAt(timeSeconds >= 0 ? timeSeconds : lastSampleSeconds_);
    }
    moveTo(drawer::settlesOpen(fraction_, v) ? 1 : 0, true, v, {});
}

void DrawerController::cancelPan() {
    if (!panning_) return;
    panning_ = panMoving_ = false;
    moveTo(drawer::settlesOpen(fraction_, 0) ? 1 : 0, true, 0, {});
}

bool DrawerController::tapCentre(double x, double y) {
    // The press of a tap also starts a pan (the drag gesture sees it first):
    // one that has not moved yet is the tap's own.
    if (fraction_ <= 0 || panMoving_) return false;
    if (panning_) panning_ = false;
    const double visible = fraction_ * currentDrawerWidth();
    if (!drawer::closesByTap(closeMask_, x, containerWidth(), visible, isOnNavigationBar(x, y))) return false;
    closeDrawer(true);
    return true;
}

// ---- desktop keys --------------------------------------------------------------

bool DrawerController::goBackOnScreen() {
    if (!centre_ || !centre_->isViewLoaded() || fraction_ > 0) return false;
    GtkWidget* button = drawableWithClass(centre_->view(), drawer::kBackButtonStyleClass);
    if (!button || !gtk_widget_is_sensitive(button)) return false;
    g_signal_emit_by_name(button, "clicked");
    return true;
}

bool DrawerController::escapeOnScreen() {
    if (fraction_ > 0) {
        closeDrawer(true);
        return true;
    }
    if (!centre_ || !centre_->isViewLoaded()) return false;
    GtkWidget* button = drawableWithClass(centre_->view(), drawer::kEscapeBackStyleClass);
    if (!button || !gtk_widget_is_sensitive(button)) return false;
    g_signal_emit_by_name(button, "clicked");
    return true;
}

bool DrawerController::reloadOnScreen() {
    if (!centre_ || !centre_->isViewLoaded()) return false;
    GtkWidget* page = drawableWithClass(centre_->view(), drawer::kPageStyleClass);
    return page && gtk_widget_activate_action(page, drawer::kPageReloadAction, nullptr);
}

// ---- the keyboard's way round ------------------------------------------------------

GtkWidget* DrawerController::windowFocus() const {
    if (!isViewLoaded()) return nullptr;
    GtkRoot* root = gtk_widget_get_root(const_cast<DrawerController*>(this)->view());
    return root ? gtk_root_get_focus(root) : nullptr;
}

std::vector<GtkWidget*> DrawerController::barStops() const {
    if (!centre_ || !centre_->isViewLoaded()) return {};
    return focusableControlsIn(drawableWithClass(centre_->view(), drawer::kNavigationBarStyleClass));
}

GtkWidget* DrawerController::pageStop() const {
    if (!centre_ || !centre_->isViewLoaded()) return nullptr;
    GtkWidget* page = drawableWithClass(centre_->view(), drawer::kPageStyleClass);
    if (!page) return nullptr;
    // The page's web view (which takes the focus without calling itself
    // focusable, and holds focusable helpers of its own inside); a page
    // without one, its first control that takes the focus.
    // (Looked up each time: the type exists once WebKit has made a view.)
    const GType webView = g_type_from_name("WebKitWebViewBase");
    GtkWidget* firstFocusable = nullptr;
    std::vector<GtkWidget*> pending{page};
    while (!pending.empty()) {
        GtkWidget* w = pending.front();
        pending.erase(pending.begin());
        if (!gtk_widget_is_drawable(w)) continue;
        if (webView && G_TYPE_CHECK_INSTANCE_TYPE(w, webView)) return w;
        if (!firstFocusable && w != page && gtk_widget_get_focusable(w) && gtk_widget_is_sensitive(w))
            firstFocusable = w;
        std::vector<GtkWidget*> children;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) children.push_back(c);
        pending.insert(pending.begin(), children.begin(), children.end());
    }
    return firstFocusable;
}

GtkWidget* DrawerController::stripStop() const {
    if (!centre_ || !centre_->isViewLoaded()) return nullptr;
    GtkWidget* strip = drawableWithClass(centre_->view(), kTabStripStyleClass);
    if (!strip) return nullptr;
    std::vector<GtkWidget*> tabs = focusableControlsIn(strip);
    for (GtkWidget* tab : tabs)
        if (gtk_widget_has_css_class(tab, kSelectedTabStyleClass)) return tab;
    return tabs.empty() ? nullptr : tabs.front();
}

DrawerController::FocusPart DrawerController::partOf(GtkWidget* focus) const {
    if (!focus || !centre_ || !centre_->isViewLoaded()) return FocusPart::None;
    auto inside = [focus](GtkWidget* part) { return part && (focus == part || gtk_widget_is_ancestor(focus, part)); };
    GtkWidget* centreView = centre_->view();
    if (inside(drawableWithClass(centreView, drawer::kNavigationBarStyleClass))) return FocusPart::Bar;
    if (inside(drawableWithClass(centreView, drawer::kPageStyleClass))) return FocusPart::Page;
    if (inside(drawableWithClass(centreView, kTabStripStyleClass))) return FocusPart::Strip;
    return FocusPart::None;
}

bool DrawerController::enterPart(FocusPart part, bool forward) {
    switch (part) {
    case FocusPart::Bar: {
        const auto stops = barStops();
        return !stops.empty() && gtk_widget_grab_focus(forward ? stops.front() : stops.back());
    }
    case FocusPart::Page: {
        GtkWidget* page = pageStop();
        return page && gtk_widget_grab_focus(page);
    }
    case FocusPart::Strip: {
        GtkWidget* tab = stripStop();
        return tab && gtk_widget_grab_focus(tab);
    }
    case FocusPart::None: break;
    }
    return false;
}

bool DrawerController::moveToNextPart(FocusPart from, bool forward) {
    static constexpr FocusPart kOrder[] = {FocusPart::Bar, FocusPart::Page, FocusPart::Strip};
    constexpr int count = 3;
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (kOrder[i] == from) at = i;
    // From nowhere: the first part going forward, the last going back.
    int start = at < 0 ? (forward ? 0 : count - 1) : (forward ? at + 1 : at - 1);
    for (int step = 0; step < count; ++step) {
        const int i = ((start + (forward ? step : -step)) % count + count) % count;
        if (enterPart(kOrder[i], forward)) return true;
    }
    return false;
}

bool DrawerController::isPageGiveBack(GdkEvent* event) const {
    if (!event) return false;
    for (GdkEvent* sent : pageTabEvents_) {
        if (event == sent) return true;
        // A copy of it.
        if (gdk_event_get_time(event) == gdk_event_get_time(sent) &&
            gdk_event_get_event_type(event) == gdk_event_get_event_type(sent) &&
            gdk_key_event_get_keyval(event) == gdk_key_event_get_keyval(sent))
            return true;
    }
    return false;
}

bool DrawerController::handleFocusKey(guint keyval, GdkModifierType state, GdkEvent* event) {
    if (state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) return false;
    const bool shift = state & GDK_SHIFT_MASK;
    const bool tab = keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
    const bool f6 = keyval == GDK_KEY_F6;
    const bool upDown = keyval == GDK_KEY_Up || keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Up ||
                        keyval == GDK_KEY_KP_Down;
    const bool forward = keyval == GDK_KEY_ISO_Left_Tab ? false
                         : upDown                       ? (keyval == GDK_KEY_Down || keyval == GDK_KEY_KP_Down)
                                                        : !shift;
    // Modifier keys on their own move nothing.
    if ((keyval >= GDK_KEY_Shift_L && keyval <= GDK_KEY_Hyper_R) ||
        (keyval >= GDK_KEY_ISO_Lock && keyval <= GDK_KEY_ISO_Last_Group_Lock))
        return false;
    // The page gives back the key events it did not use (the same events, or
    // copies of them): a Tab it had no link left for comes back after the page has
    // handed the focus on. The step out of the page happens once, whichever
    // of the two comes first.
    if (isPageGiveBack(event)) {
        if (!tab) return false;
        if (!pageHandedOn_) {
            pageHandedOn_ = true;
            moveToNextPart(FocusPart::Page, forward);
        }
        return true;
    }
    // Any other key: the page's Tab (if any) is over; its keys may still
    // come back, but no hand-off is waited for any more.
    pageHandedOn_ = true;
    GtkWidget* focus = windowFocus();

    // The drawer takes the keyboard while it shows: the keys stay among its
    // rows.
    if (fraction_ > 0) {
        if (!tab && !upDown && !f6) return false;
        if (f6 || !drawer_ || !drawer_->isViewLoaded()) return true;
        moveFocusAmong(focusableControlsIn(drawer_->view()), focus, forward);
        return true;
    }
    if (!tab && !f6) return false;
    // A layer over the page that keeps the keyboard (the "more" popover)
    // handles its own keys.
    if (isInKeyboardLayer(focus)) return f6;
    const FocusPart part = partOf(focus);
    if (f6) return moveToNextPart(part, forward);
    switch (part) {
    case FocusPart::Page: {
        // The page walks its own links; it hands the focus on after the last.
        GtkWidget* stop = pageStop();
        if (focus == stop) {
            pageTab_ = true;
            pageHandedOn_ = false;
            pageTabForward_ = forward;
            if (event) {
                pageTabEvents_.push_back(gdk_event_ref(event));
                if (pageTabEvents_.size() > 8) {
                    gdk_event_unref(pageTabEvents_.front());
                    pageTabEvents_.erase(pageTabEvents_.begin());
                }
            }
            return false;
        }
        // A helper inside the web view has the focus: the page has already
        // handed it on.
        if (stop && gtk_widget_is_ancestor(focus, stop)) return moveToNextPart(part, forward);
        // Something of the page's own over it (a dialog) keeps its keys.
        return false;
    }
    case FocusPart::Bar: {
        const auto stops = barStops();
        auto it = std::find_if(stops.begin(), stops.end(),
                               [focus](GtkWidget* w) { return focus == w || gtk_widget_is_ancestor(focus, w); });
        if (it != stops.end()) {
            if (forward && it + 1 != stops.end()) return gtk_widget_grab_focus(*(it + 1)), true;
            if (!forward && it != stops.begin()) return gtk_widget_grab_focus(*(it - 1)), true;
        }
        return moveToNextPart(part, forward);
    }
    case FocusPart::Strip: return moveToNextPart(part, forward);
    case FocusPart::None:
        // Controls of a screen of its own (a chat's entry and button) go by
        // the toolkit's order; from nowhere, the first part takes the focus.
        if (focus && centre_ && centre_->isViewLoaded() && gtk_widget_is_ancestor(focus, centre_->view()))
            return false;
        return moveToNextPart(part, forward);
    }
    return false;
}

void DrawerController::focusMoved() {
    if (!pageTab_ || pageHandedOn_) return;
    GtkWidget* focus = windowFocus();
    if (focus && focus == pageStop()) return;
    // The page handed the focus on after its last (or before its first)
    // link, wherever the toolkit put it: the next part of the window takes
    // it (unless the page's own key press does so first).
    if (focusIdle_) return;
    focusIdle_ = g_idle_add(
        [](gpointer self) -> gboolean {
            auto* owner = static_cast<DrawerController*>(self);
            owner->focusIdle_ = 0;
            if (!owner->pageTab_ || owner->pageHandedOn_) return G_SOURCE_REMOVE;
            owner->pageHandedOn_ = true;
            if (owner->fraction_ <= 0) owner->moveToNextPart(FocusPart::Page, owner->pageTabForward_);
            return G_SOURCE_REMOVE;
        },
        this);
}

void DrawerController::watchWindowFocus(bool watch) {
    if (focusWindow_) {
        if (focusHandler_) g_signal_handler_disconnect(focusWindow_, focusHandler_);
        g_object_remove_weak_pointer(G_OBJECT(focusWindow_), reinterpret_cast<gpointer*>(&focusWindow_));
    }
    focusWindow_ = nullptr;
    focusHandler_ = 0;
    if (!watch || !isViewLoaded()) return;
    GtkRoot* root = gtk_widget_get_root(view());
    if (!root || !GTK_IS_WINDOW(root)) return;
    focusWindow_ = GTK_WINDOW(root);
    g_object_add_weak_pointer(G_OBJECT(focusWindow_), reinterpret_cast<gpointer*>(&focusWindow_));
    focusHandler_ = g_signal_connect(focusWindow_, "notify::focus-widget",
                                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                                         static_cast<DrawerController*>(self)->focusMoved();
                                     }),
                                     this);
}

void DrawerController::drawerShown(bool shown) {
    if (!drawer_ || !drawer_->isViewLoaded() || !isViewLoaded()) return;
    GtkWidget* drawerView = drawer_->view();
    if (shown) {
        // The drawer takes the keyboard: its first row gets the focus.
        drawerFocusReturn_.remember(view());
        const auto rows = focusableControlsIn(drawerView);
        if (!rows.empty()) gtk_widget_grab_focus(rows.front());
        return;
    }
    // Back where it was (the menu button); when that has gone with a new
    // centre, to the new centre's first bar button.
    const auto bar = barStops();
    drawerFocusReturn_.giveBack(drawerView, bar.empty() ? nullptr : bar.front());
}

// ---- appearance --------------------------------------------------------------

void DrawerController::viewWillAppear(bool animated) {
    if (centre_) centre_->beginAppearanceTransition(true, animated);
    if (drawer_ && fraction_ > 0) drawer_->beginAppearanceTransition(true, animated);
}

void DrawerController::viewDidAppear(bool) {
    if (centre_) centre_->endAppearanceTransition();
    if (drawer_ && fraction_ > 0) drawer_->endAppearanceTransition();
}

void DrawerController::viewWillDisappear(bool animated) {
    if (centre_) centre_->beginAppearanceTransition(false, animated);
    if (drawer_) drawer_->beginAppearanceTransition(false, animated);
}

void DrawerController::viewDidDisappear(bool) {
    if (centre_) centre_->endAppearanceTransition();
    if (drawer_) drawer_->endAppearanceTransition();
}

// Defined with the container it finds, so the view-controller base needs
// no frame header.
DrawerController* ViewController::drawerController() const {
    for (ViewController* p = parent_; p; p = p->parentViewController()) {
        if (auto* drawer = dynamic_cast<DrawerController*>(p)) return drawer;
    }
    return nullptr;
}

}  // namespace velmora
