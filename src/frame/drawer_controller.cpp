#include "frame/drawer_controller.h"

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
}

void onUnmap(GtkWidget* widget, gpointer) {
    if (auto* owner = ownerOf(widget)) owner->disappear(false);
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
    if (!owner || owner->openFraction() <= 0) return FALSE;
    owner->closeDrawer(true);
    return TRUE;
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
    if (drawer_) {
        GtkWidget* w = drawer_->view();
        detachFromParent(w);
        gtk_widget_insert_after(w, container, nullptr);
        gtk_widget_set_child_visible(w, fraction_ > 0);
    }
    attachCentreWidget();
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
        if (drawer_ && drawer_->isViewLoaded()) gtk_widget_set_child_visible(drawer_->view(), shown);
        if (shield_) gtk_widget_set_child_visible(shield_, shown);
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

bool DrawerController::reloadOnScreen() {
    if (!centre_ || !centre_->isViewLoaded()) return false;
    GtkWidget* page = drawableWithClass(centre_->view(), drawer::kPageStyleClass);
    return page && gtk_widget_activate_action(page, drawer::kPageReloadAction, nullptr);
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
