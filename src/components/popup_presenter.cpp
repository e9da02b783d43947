/*
 * Stacks view controllers over a window's GtkOverlay, each inside its own layer widget that places
 * the controller's view at a unit offset of the window size and paints an opaque background under
 * it. present() builds a Presentation, parents the view into a new layer, registers the
 * controller, starts its appearance, adds the layer to the overlay and starts the entrance slide;
 * dismiss() marks it Leaving and starts the exit slide. Slides advance on the layer's frame-clock
 * tick and end through an idle that calls slideEnded, which either completes the appearance or
 * runs finishExit. finishExit takes the layer away, gives the keyboard back, unregisters the
 * controller, parks the presentation in a retired list freed on a later idle, and runs the
 * callbacks last. A process-wide registry maps presented root controllers to their presenter, and
 * a swipe recogniser on a layer can dismiss it.
 */
#include "components/popup_presenter.h"

#include "app/app_delegate.h"

#include <algorithm>
#include <unordered_map>

// ---------------------------------------------------------------------------
// The layer widget of one presentation: as large as the overlay, it places
// the presented controller's view (window-sized) at the presentation's offset,
// paints an opaque background under it, and takes every pointer event that
// falls on it, so nothing under a popup reacts while the popup is there.
// Every call into the presentation goes through `owner`, cleared when the
// presentation goes.

namespace {

// GObject instance layout: the GtkWidget part must come first so the reinterpret_casts from
// GtkWidget* reach `owner`, which stays null from init until present() sets it and is nulled again
// in the Presentation destructor.
struct VelmoraPopupLayer {
    GtkWidget parent_instance;
    velmora::PopupPresenter::Presentation* owner;
};
struct VelmoraPopupLayerClass {
    GtkWidgetClass parent_class;
};

}  // namespace

// Defines velmora_popup_layer_get_type() and velmora_popup_layer_parent_class (used in dispose);
// it needs the class_init and init functions below.
G_DEFINE_TYPE(VelmoraPopupLayer, velmora_popup_layer, GTK_TYPE_WIDGET)

namespace velmora {

// One entry on the presenter's stack. State runs Entering to Shown when the entrance slide ends,
// Entering or Shown to Leaving on dismiss, and Leaving to Gone in finishExit; the presenter's
// destructor sets Gone directly.
struct PopupPresenter::Presentation {
    enum class State { Entering, Shown, Leaving, Gone };

    PopupPresenter* presenter = nullptr;
    std::shared_ptr<ViewController> controller;
    GtkWidget* layer = nullptr;  // one reference of our own
    bool modal = false;
    popup::PopupAnimation entrance = popup::PopupAnimation::SlideUp;
    State state = State::Entering;

    // The slide under way.
    popup::UnitOffset offset;
    // Endpoints of the slide under way; `offset` is interpolated between them, and `from` is the
    // offset at the slide's start, so a reversed slide starts where the last one stood.
    popup::UnitOffset from;
    popup::UnitOffset to;
    popup::SlidePhase phase = popup::SlidePhase::Showing;
    // Negative until the first frame tick stamps it, so elapsed time counts from the first frame
    // drawn rather than from startSlide.
    double startSeconds = -1;
    double duration = 0;
    // Nonzero while a tick callback is installed; slideEndIdle is nonzero while the end-of-slide
    // idle is pending. Both zero means no slide is running.
    guint tickId = 0;
    guint slideEndIdle = 0;

    // Collected from each dismiss call, including calls made while already leaving; run in that
    // order, before onDismissed.
    std::vector<Completion> exitCompletions;
    Completion onDismissed;

    std::unique_ptr<SwipeRecognizer> swipe;
    // Asked at the moment a swipe is recognised, not when closeOnSwipe is called.
    std::function<popup::PopupAnimation()> swipeExit;

    // The widget that had the keyboard before, given it back on the way out.
    GWeakRef focusBefore;

    // The weak ref must be initialised before any g_weak_ref_set; the destructor clears it.
    Presentation() { g_weak_ref_init(&focusBefore, nullptr); }
    ~Presentation();
    void stopSlide();
    // The slide under way has come to its end.
    void slideEnded();
};

}  // namespace velmora

namespace {

using velmora::PopupPresenter;

// Only called with popup layers; returns null once the Presentation has been destroyed and cleared
// `owner`.
PopupPresenter::Presentation* ownerOf(GtkWidget* widget) {
    return widget ? reinterpret_cast<VelmoraPopupLayer*>(widget)->owner : nullptr;
}

// Null when there is no presentation or its view is not loaded, which makes layout and drawing of
// such a layer do nothing.
GtkWidget* presentedView(PopupPresenter::Presentation* p) {
    if (!p || !p->controller || !p->controller->isViewLoaded()) return nullptr;
    return p->controller->view();
}

}  // namespace

static void velmora_popup_layer_measure(GtkWidget*, GtkOrientation, int, int* minimum, int* natural,
                                        int* minimum_baseline, int* natural_baseline) {
    // The layer never asks for room: it takes whatever the overlay has.
    *minimum = *natural = 0;
    *minimum_baseline = *natural_baseline = -1;
}

// The child gets the full layer size, moved by offset times that size: offset {0, 0.5} in an
// 800x600 layer allocates 800x600 at (0, 300), with the lower half clipped by the layer's hidden
// overflow.
static void velmora_popup_layer_size_allocate(GtkWidget* widget, int width, int height, int) {
    auto* p = ownerOf(widget);
    GtkWidget* child = presentedView(p);
    // The view may have been reparented elsewhere; only a view still inside this layer is placed.
    if (!child || gtk_widget_get_parent(child) != widget) return;
    const velmora::popup::Frame frame = velmora::popup::popupFrame(p->offset, width, height);
    int m, n;
    // GTK expects a child to be measured before it is allocated; the results are discarded.
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &m, &n, nullptr, nullptr);
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &m, &n, nullptr, nullptr);
    graphene_point_t at = GRAPHENE_POINT_INIT(static_cast<float>(frame.x), static_cast<float>(frame.y));
    gtk_widget_allocate(child, width, height, -1, gsk_transform_translate(nullptr, &at));
}

static void velmora_popup_layer_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* p = ownerOf(widget);
    GtkWidget* child = presentedView(p);
    if (child && gtk_widget_get_parent(child) == widget) {
        // Pages draw on the view's own white: whatever they leave
        // transparent must not show the frame underneath.
        const velmora::popup::Frame frame =
            velmora::popup::popupFrame(p->offset, gtk_widget_get_width(widget), gtk_widget_get_height(widget));
        graphene_rect_t area = GRAPHENE_RECT_INIT(static_cast<float>(frame.x), static_cast<float>(frame.y),
                                                  static_cast<float>(frame.width), static_cast<float>(frame.height));
        const GdkRGBA white = {1, 1, 1, 1};
        gtk_snapshot_append_color(snapshot, &white, &area);
    }
    // Children are drawn after the background so they sit on top of it.
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        gtk_widget_snapshot_child(widget, c, snapshot);
}

// A custom GtkWidget must unparent its children itself; the loop re-reads the first child because
// each unparent removes it.
static void velmora_popup_layer_dispose(GObject* object) {
    GtkWidget* widget = GTK_WIDGET(object);
    while (GtkWidget* child = gtk_widget_get_first_child(widget)) gtk_widget_unparent(child);
    G_OBJECT_CLASS(velmora_popup_layer_parent_class)->dispose(object);
}

static void velmora_popup_layer_class_init(VelmoraPopupLayerClass* klass) {
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->measure = velmora_popup_layer_measure;
    widget_class->size_allocate = velmora_popup_layer_size_allocate;
    widget_class->snapshot = velmora_popup_layer_snapshot;
    G_OBJECT_CLASS(klass)->dispose = velmora_popup_layer_dispose;
    // Gives the layer the CSS node name "popuplayer" for style sheets.
    gtk_widget_class_set_css_name(widget_class, "popuplayer");
}

static void velmora_popup_layer_init(VelmoraPopupLayer* self) {
    self->owner = nullptr;
    GtkWidget* widget = GTK_WIDGET(self);
    // Hidden overflow clips the view while it stands partly outside the window; expand and fill
    // make the overlay hand the layer its whole area although it measures zero.
    gtk_widget_set_overflow(widget, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_widget_set_vexpand(widget, TRUE);
    gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
    gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
}

namespace velmora {

namespace {

// Which presenter shows which controller (only the presented roots).
std::unordered_map<const ViewController*, PopupPresenter*>& registry() {
    // Keys are raw controller pointers; entries are added in present() and erased in finishExit
    // and the presenter's destructor. Only roots are keys, so presenterOf walks up the parents.
    static std::unordered_map<const ViewController*, PopupPresenter*> map;
    return map;
}

// Seconds of the current event from its millisecond timestamp (1500 ms gives 1.5); without a
// controller or a current event, the monotonic clock in microseconds over 1e6.
double eventSeconds(GtkEventController* controller) {
    guint32 ms = controller ? gtk_event_controller_get_current_event_time(controller) : 0;
    return ms ? ms / 1000.0 : g_get_monotonic_time() / 1e6;
}

// ---- swipe gesture signals ---------------------------------------------------------
// Each reads the recogniser first and touches only the gesture afterwards:
// the recogniser's action may end the recogniser itself.

void onSwipeBegin(GtkGestureDrag* gesture, double, double, gpointer self) {
    // Begin's verdict is not applied: the gesture stays undecided until an update decides.
    static_cast<SwipeRecognizer*>(self)->begin(eventSeconds(GTK_EVENT_CONTROLLER(gesture)));
}

// Claiming takes the sequence from the widgets inside the layer; denying releases it to them;
// Possible leaves the gesture undecided.
void applyVerdict(GtkGestureDrag* gesture, popup::SwipeVerdict verdict) {
    if (verdict == popup::SwipeVerdict::Recognized)
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    else if (verdict == popup::SwipeVerdict::Failed)
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
}

void onSwipeUpdate(GtkGestureDrag* gesture, double dx, double dy, gpointer self) {
    const auto verdict =
        static_cast<SwipeRecognizer*>(self)->update(dx, dy, eventSeconds(GTK_EVENT_CONTROLLER(gesture)));
    applyVerdict(gesture, verdict);
}

// The stroke is over, so its final verdict is not applied to the gesture.
void onSwipeEnd(GtkGestureDrag* gesture, double dx, double dy, gpointer self) {
    static_cast<SwipeRecognizer*>(self)->end(dx, dy, eventSeconds(GTK_EVENT_CONTROLLER(gesture)));
}

// A cancelled stroke that was still Possible counts as Failed.
void onSwipeCancel(GtkGesture*, GdkEventSequence*, gpointer self) { static_cast<SwipeRecognizer*>(self)->cancel(); }

// ---- slides --------------------------------------------------------------------------

gboolean onLayerTick(GtkWidget* widget, GdkFrameClock* clock, gpointer);

void scheduleSlideEnd(PopupPresenter::Presentation& p);

// Stops any running slide first, so a dismiss during the entrance slide turns back from the
// current offset.
void startSlide(PopupPresenter::Presentation& p, popup::UnitOffset to, popup::SlidePhase phase, bool animated,
                double seconds) {
    p.stopSlide();
    p.from = p.offset;
    p.to = to;
    p.phase = phase;
    p.startSeconds = -1;
    p.duration = seconds;
    // Jumps straight to `to` when not animated, with no duration, with no layer or an unmapped one
    // (which would get no frame ticks, so the slide would never end), or when already there.
    const bool canAnimate = animated && seconds > 0 && p.layer && gtk_widget_get_mapped(p.layer) && p.from != to;
    if (!canAnimate) {
        p.offset = to;
        if (p.layer) gtk_widget_queue_allocate(p.layer);
        // Ends synchronously: an unanimated dismiss reaches finishExit before startSlide returns.
        p.slideEnded();
        return;
    }
    // No user data: the callback finds the presentation through the layer's owner, so a destroyed
    // presentation stops its own tick.
    p.tickId = gtk_widget_add_tick_callback(p.layer, onLayerTick, nullptr, nullptr);
}

// Eased interpolation per frame: with duration 0.3 and a Showing slide from {0, 1} to {0, 0},
// elapsed 0.15 gives t = 0.5, progress 1 - 0.5³ = 0.875 and offset dy = 0.125.
gboolean onLayerTick(GtkWidget* widget, GdkFrameClock* clock, gpointer) {
    auto* p = ownerOf(widget);
    // A tick after stopSlide or after the owner was cleared removes the callback.
    if (!p || !p->tickId) return G_SOURCE_REMOVE;
    const double now = gdk_frame_clock_get_frame_time(clock) / 1e6;
    if (p->startSeconds < 0) p->startSeconds = now;
    const double elapsed = now - p->startSeconds;
    p->offset = popup::offsetAt(p->from, p->to, popup::slideProgress(p->phase, elapsed, p->duration));
    gtk_widget_queue_allocate(widget);
    // On the last tick elapsed reaches the duration, progress is 1 and offset lands exactly on
    // `to`.
    if (elapsed < p->duration) return G_SOURCE_CONTINUE;
    p->tickId = 0;  // the callback goes when we answer so
    // The rest (appearance calls, taking the layer away, callbacks) runs
    // outside the frame clock's dispatch.
    scheduleSlideEnd(*p);
    return G_SOURCE_REMOVE;
}

void scheduleSlideEnd(PopupPresenter::Presentation& p) {
    // At most one pending idle; the raw pointer it carries stays valid because stopSlide, called
    // by the destructor, removes the idle.
    if (p.slideEndIdle) return;
    p.slideEndIdle = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* p = static_cast<PopupPresenter::Presentation*>(data);
            // Cleared before slideEnded so stopSlide, reached through finishExit, does not remove
            // this source while it is being dispatched.
            p->slideEndIdle = 0;
            p->slideEnded();
            return G_SOURCE_REMOVE;
        },
        &p);
}

// Keys go to the presented page, never to the page it covers: the focus
// moves to the first widget of the presentation that takes it, or nowhere.
void takeKeyboard(PopupPresenter::Presentation& p) {
    // Runs after the layer is added to the overlay; a layer with no root has no focus to take.
    GtkRoot* root = gtk_widget_get_root(p.layer);
    if (!root) return;
    GtkWidget* focus = gtk_root_get_focus(root);
    // GTK may still name a widget that has left this root; that one is not remembered.
    if (focus && gtk_widget_get_root(focus) != root) focus = nullptr;
    // The focus already inside the layer needs no move and must not be recorded as the one to give
    // back.
    if (focus && (focus == p.layer || gtk_widget_is_ancestor(focus, p.layer))) return;
    // Weak, so a widget destroyed while the popup is up comes back as null.
    g_weak_ref_set(&p.focusBefore, focus);
    // Moves the focus to the first focusable widget in the layer; with none, clears the focus so
    // keys do not reach the covered page.
    if (!gtk_widget_child_focus(p.layer, GTK_DIR_TAB_FORWARD)) gtk_root_set_focus(root, nullptr);
}

// After the presentation has left: the widget that had the keyboard before
// gets it back when it is still in the window and nothing else took it.
void giveKeyboardBack(PopupPresenter::Presentation& p, GtkRoot* root, GtkWidget* overlay) {
    // g_weak_ref_get returns a strong reference or null, released on every way out below.
    auto* before = static_cast<GtkWidget*>(g_weak_ref_get(&p.focusBefore));
    g_weak_ref_set(&p.focusBefore, nullptr);
    // No root means the layer was never in a window; nothing to restore.
    if (!root) {
        if (before) g_object_unref(before);
        return;
    }
    // The focus that left with the presentation falls back to nothing or to
    // a container of it (GTK may even still name the widget that has left
    // the window); anything else took the focus on purpose and keeps it.
    GtkWidget* now = gtk_root_get_focus(root);
    const bool left = now && gtk_widget_get_root(now) != root;
    const bool fellBack = !now || left || now == overlay || (overlay && gtk_widget_is_ancestor(overlay, now));
    // The earlier widget gets the focus back only if it is still in this window, sensitive and
    // mapped.
    if (fellBack && before && gtk_widget_get_root(before) == root && gtk_widget_is_sensitive(before) &&
        gtk_widget_get_mapped(before)) {
        gtk_widget_grab_focus(before);
    } else if (left) {
        // With no widget to take it, a focus that names a widget gone from the window is cleared.
        gtk_root_set_focus(root, nullptr);
    }
    if (before) g_object_unref(before);
}

}  // namespace

// Runs when the last shared_ptr goes, usually in the retire idle or the presenter's destructor.
// The slide is stopped first so no tick or idle reaches this object, and the swipe recogniser goes
// while its layer still exists.
PopupPresenter::Presentation::~Presentation() {
    stopSlide();
    swipe.reset();
    if (controller && controller->isViewLoaded() && layer && gtk_widget_get_parent(controller->view()) == layer)
        gtk_widget_unparent(controller->view());
    if (layer) {
        // Cleared before the layer's reference is dropped so layer callbacks that still arrive
        // find no presentation.
        reinterpret_cast<VelmoraPopupLayer*>(layer)->owner = nullptr;
        detachFromParent(layer);
        g_object_unref(layer);
    }
    g_weak_ref_clear(&focusBefore);
}

// Idempotent; leaves `offset` wherever the slide stood.
void PopupPresenter::Presentation::stopSlide() {
    if (tickId && layer) gtk_widget_remove_tick_callback(layer, tickId);
    tickId = 0;
    if (slideEndIdle) g_source_remove(slideEndIdle);
    slideEndIdle = 0;
}

// Nested in the presenter, the presentation may finish its exit there.
void PopupPresenter::Presentation::slideEnded() {
    // A Shown or Gone presentation ignores a late slide end.
    if (state == State::Entering) {
        state = State::Shown;
        controller->endAppearanceTransition();
    } else if (state == State::Leaving) {
        presenter->finishExit(*this);
    }
}

// ---- SwipeRecognizer ------------------------------------------------------------------

SwipeRecognizer::SwipeRecognizer(GtkWidget* widget, popup::SwipeDirection direction, std::function<void()> action)
    : tracker_(direction), action_(std::move(action)) {
    // Without a widget there is no gesture; strokes come only through direct begin/update/end
    // calls.
    if (!widget) return;
    GtkGesture* drag = gtk_gesture_drag_new();
    // Capture phase: the recogniser sees a stroke before the page under it
    // does, and takes it only once it is a swipe.
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    g_signal_connect(drag, "drag-begin", G_CALLBACK(onSwipeBegin), this);
    g_signal_connect(drag, "drag-update", G_CALLBACK(onSwipeUpdate), this);
    g_signal_connect(drag, "drag-end", G_CALLBACK(onSwipeEnd), this);
    g_signal_connect(drag, "cancel", G_CALLBACK(onSwipeCancel), this);
    gesture_ = GTK_EVENT_CONTROLLER(drag);
    // The weak pointer nulls gesture_ when the controller is finalised along with its widget.
    g_object_add_weak_pointer(G_OBJECT(gesture_), reinterpret_cast<gpointer*>(&gesture_));
    gtk_widget_add_controller(widget, gesture_);  // the widget owns it
}

// Disconnects the handlers first so the gesture can no longer call into this recogniser, then
// removes it from a widget still holding it.
SwipeRecognizer::~SwipeRecognizer() {
    if (!gesture_) return;
    GtkEventController* gesture = gesture_;
    g_object_remove_weak_pointer(G_OBJECT(gesture), reinterpret_cast<gpointer*>(&gesture_));
    g_signal_handlers_disconnect_by_data(gesture, this);
    if (GtkWidget* widget = gtk_event_controller_get_widget(gesture)) gtk_widget_remove_controller(widget, gesture);
}

popup::SwipeVerdict SwipeRecognizer::begin(double seconds) {
    // The tracker's begin sets the verdict to Possible, so this always answers Possible.
    tracker_.begin(seconds);
    return tracker_.verdict();
}

popup::SwipeVerdict SwipeRecognizer::update(double dx, double dy, double seconds) {
    const auto before = tracker_.verdict();
    // The verdict before the call lets settle spot the change into Recognized.
    return settle(before, tracker_.update(dx, dy, seconds));
}

popup::SwipeVerdict SwipeRecognizer::end(double dx, double dy, double seconds) {
    const auto before = tracker_.verdict();
    return settle(before, tracker_.end(dx, dy, seconds));
}

void SwipeRecognizer::cancel() { tracker_.cancel(); }

popup::SwipeVerdict SwipeRecognizer::settle(popup::SwipeVerdict before, popup::SwipeVerdict after) {
    // The action runs only on the change into Recognized, so once per stroke: the tracker stops
    // judging once the verdict leaves Possible. The local copy keeps the callable and its captures
    // alive if the action destroys this recogniser.
    if (before != popup::SwipeVerdict::Recognized && after == popup::SwipeVerdict::Recognized && action_) {
        auto action = action_;  // the action may end this recogniser
        action();
    }
    return after;
}

// ---- PopupPresenter -----------------------------------------------------------------------

PopupPresenter::PopupPresenter(GtkOverlay* windowOverlay)
    : overlay_(windowOverlay ? GTK_OVERLAY(g_object_ref(windowOverlay)) : nullptr) {
    // A presenter without an overlay refuses every presentation.
    if (!overlay_) g_warning("popup presenter: no overlay to present over");
}

PopupPresenter::~PopupPresenter() {
    // The retire idle carries `this`, so it is removed; retired presentations are released right
    // away.
    if (retireIdle_) g_source_remove(retireIdle_);
    retireIdle_ = 0;
    retired_.clear();
    // Top first, as they would have left.
    while (!presentations_.empty()) {
        std::shared_ptr<Presentation> p = std::move(presentations_.back());
        presentations_.pop_back();
        // No completion or dismissal callback runs here; only the appearance calls.
        p->stopSlide();
        p->swipe.reset();
        registry().erase(p->controller.get());
        // The view is told it disappears, unanimated, then the transition is closed only if the
        // controller reports Disappearing.
        if (p->controller->isOnScreen()) p->controller->beginAppearanceTransition(false, false);
        if (p->layer) detachFromParent(p->layer);
        if (p->controller->appearanceState() == ViewController::AppearanceState::Disappearing)
            p->controller->endAppearanceTransition();
        p->state = Presentation::State::Gone;
    }
    // Releases the reference taken in the constructor.
    if (overlay_) g_object_unref(overlay_);
}

bool PopupPresenter::presentPopup(std::shared_ptr<ViewController> controller, popup::PopupAnimation entrance,
                                  bool animated, Completion onDismissed) {
    return present(std::move(controller), entrance, false, animated, std::move(onDismissed));
}

bool PopupPresenter::presentModally(std::shared_ptr<ViewController> controller, bool animated,
                                    Completion onDismissed) {
    // Modal presentations always enter with SlideUp, so their default exit is SlideDown.
    return present(std::move(controller), popup::PopupAnimation::SlideUp, true, animated, std::move(onDismissed));
}

bool PopupPresenter::present(std::shared_ptr<ViewController> controller, popup::PopupAnimation entrance, bool modal,
                             bool animated, Completion onDismissed) {
    if (!overlay_) {
        g_warning("popup presenter: nothing to present over");
        return false;
    }
    if (!controller) {
        g_warning("popup presenter: no view controller to present");
        return false;
    }
    // The registry spans all presenters, so a controller shown by another presenter is refused
    // too.
    if (registry().count(controller.get())) {
        g_warning("popup presenter: the view controller is already presented");
        return false;
    }
    // Only root controllers are presented; a page inside a container reaches its presentation
    // through find's parent walk.
    if (controller->parentViewController()) {
        g_warning("popup presenter: the view controller sits in a container; present the container");
        return false;
    }

    auto p = std::make_shared<Presentation>();
    p->presenter = this;
    p->controller = std::move(controller);
    p->modal = modal;
    p->entrance = entrance;
    p->onDismissed = std::move(onDismissed);
    // Animated presentations start one window away: SlideUp starts at {0, 1}, a full height below;
    // unanimated ones start at rest.
    p->offset = animated ? popup::entryOffset(entrance) : popup::UnitOffset{};

    GtkWidget* view = p->controller->view();
    detachFromParent(view);
    // g_object_ref_sink turns the floating reference into the presentation's own, released in the
    // destructor.
    p->layer = GTK_WIDGET(g_object_ref_sink(g_object_new(velmora_popup_layer_get_type(), nullptr)));
    reinterpret_cast<VelmoraPopupLayer*>(p->layer)->owner = p.get();
    gtk_widget_set_parent(view, p->layer);

    presentations_.push_back(p);
    // Registered before the appearance call so the controller can find and dismiss its own
    // presentation from it.
    registry()[p->controller.get()] = this;

    p->controller->beginAppearanceTransition(true, animated);
    // A dismiss during the appearance call sets Leaving; its slide jumps because the layer is
    // unmapped, finishExit runs, and the layer is never added to the overlay.
    if (p->state != Presentation::State::Entering) return true;  // it closed itself on the way in
    gtk_overlay_add_overlay(overlay_, p->layer);
    takeKeyboard(*p);
    // Slides to rest at {0, 0}.
    startSlide(*p, {}, popup::SlidePhase::Showing, animated, slideSeconds_);
    return true;
}

PopupPresenter::Presentation* PopupPresenter::find(const ViewController* controller) const {
    // Walks from the controller up its parents, checking each against the stack from the bottom:
    // for page P inside presented container N, find(P) tries P, then N, and returns N's
    // presentation. Gone entries are skipped.
    for (const ViewController* c = controller; c; c = c->parentViewController()) {
        for (const auto& p : presentations_) {
            if (p->controller.get() == c && p->state != Presentation::State::Gone) return p.get();
        }
    }
    return nullptr;
}

bool PopupPresenter::dismiss(const ViewController* controller, popup::PopupAnimation exit, bool animated,
                             Completion completion) {
    Presentation* p = find(controller);
    if (!p) {
        g_message("popup presenter: nothing presented to dismiss");
        return false;
    }
    // The completion is kept even when the presentation is already leaving.
    if (completion) p->exitCompletions.push_back(std::move(completion));
    if (p->state == Presentation::State::Leaving) {
        // Already on its way out; a request without animation ends it now.
        if (!animated && (p->tickId || p->slideEndIdle)) {
            p->stopSlide();
            p->offset = p->to;
            p->slideEnded();
        }
        return true;
    }
    // Also taken while still Entering: startSlide stops the entrance and the exit begins from the
    // current offset.
    p->state = Presentation::State::Leaving;
    p->controller->beginAppearanceTransition(false, animated);
    startSlide(*p, popup::exitOffset(exit), popup::SlidePhase::Closing, animated, slideSeconds_);
    return true;
}

bool PopupPresenter::dismiss(const ViewController* controller, bool animated, Completion completion) {
    Presentation* p = find(controller);
    // SlideUp entrance gives a SlideDown exit, whose exitOffset is -{0, -1} = {0, 1}: it leaves
    // downwards. An unknown controller fails in the next find.
    const auto exit = p ? popup::reverseOf(p->entrance) : popup::PopupAnimation::SlideDown;
    return dismiss(controller, exit, animated, std::move(completion));
}

void PopupPresenter::finishExit(Presentation& p) {
    // Guards against finishing twice.
    if (p.state != Presentation::State::Leaving) return;
    p.state = Presentation::State::Gone;
    p.stopSlide();
    // Read before detaching: afterwards the layer has no root to give the focus back in.
    GtkRoot* root = p.layer ? gtk_widget_get_root(p.layer) : nullptr;
    if (p.layer) detachFromParent(p.layer);
    giveKeyboardBack(p, root, overlay_ ? GTK_WIDGET(overlay_) : nullptr);
    // Unregistered before the disappearance call, so the controller can be presented again from
    // it.
    registry().erase(p.controller.get());
    p.controller->endAppearanceTransition();

    std::vector<Completion> completions;
    // Callbacks are moved out before the presentation is retired, so they run without touching it.
    completions.swap(p.exitCompletions);
    Completion onDismissed = std::move(p.onDismissed);
    p.onDismissed = nullptr;

    auto it = std::find_if(presentations_.begin(), presentations_.end(),
                           [&](const std::shared_ptr<Presentation>& e) { return e.get() == &p; });
    if (it != presentations_.end()) {
        // The presentation is kept alive until a later idle because finishExit may be running
        // inside its own slideEnded or from the controller's code.
        retire(*it);
        presentations_.erase(it);
    }
    // Last: a callback may present again or even end the presenter.
    for (auto& done : completions) {
        if (done) done();
    }
    if (onDismissed) onDismissed();
}

void PopupPresenter::retire(const std::shared_ptr<Presentation>& presentation) {
    retired_.push_back(presentation);
    // One idle releases all presentations retired before it runs.
    if (retireIdle_) return;
    retireIdle_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<PopupPresenter*>(data);
            self->retireIdle_ = 0;
            // The list is moved out and the idle id cleared first, so a release that retires again
            // starts a new list and idle.
            auto retired = std::move(self->retired_);
            self->retired_.clear();
            retired.clear();  // controllers may go now
            return G_SOURCE_REMOVE;
        },
        this);
}

bool PopupPresenter::closeOnSwipe(const ViewController* controller, popup::SwipeDirection direction,
                                  std::function<popup::PopupAnimation()> exitAnimation) {
    Presentation* p = find(controller);
    // A presentation already leaving gets no recogniser.
    if (!p || p->state == Presentation::State::Leaving) return false;
    p->swipeExit = std::move(exitAnimation);
    const ViewController* presented = p->controller.get();
    // The old recogniser goes first, taking its gesture off the layer before the new one is added.
    p->swipe.reset();
    // Captures the raw presentation: the recogniser belongs to it and is destroyed with it or in
    // the presenter's destructor.
    p->swipe = std::make_unique<SwipeRecognizer>(p->layer, direction, [this, p, presented] {
        // A stroke recognised once the exit has begun does nothing.
        if (p->state == Presentation::State::Leaving || p->state == Presentation::State::Gone) return;
        const auto exit = p->swipeExit ? p->swipeExit() : popup::reverseOf(p->entrance);
        // Dismissed by the presented root controller, always animated.
        dismiss(presented, exit, true);
    });
    return true;
}

SwipeRecognizer* PopupPresenter::swipeRecognizerFor(const ViewController* controller) const {
    Presentation* p = find(controller);
    return p ? p->swipe.get() : nullptr;
}

// Leaving presentations count until finishExit removes them.
std::size_t PopupPresenter::presentationCount() const { return presentations_.size(); }

ViewController* PopupPresenter::topPresentedViewController() const {
    // The most recently pushed presentation, possibly one on its way out.
    return presentations_.empty() ? nullptr : presentations_.back()->controller.get();
}

bool PopupPresenter::isPresented(const ViewController* controller) const { return find(controller) != nullptr; }

bool PopupPresenter::isModal(const ViewController* controller) const {
    Presentation* p = find(controller);
    return p && p->modal;
}

bool PopupPresenter::isAnimating() const {
    return std::any_of(presentations_.begin(), presentations_.end(), [](const auto& p) {
        return p->state == Presentation::State::Entering || p->state == Presentation::State::Leaving;
    });
}

popup::UnitOffset PopupPresenter::offsetOf(const ViewController* controller) const {
    Presentation* p = find(controller);
    return p ? p->offset : popup::UnitOffset{};
}

GtkWidget* PopupPresenter::layerOf(const ViewController* controller) const {
    Presentation* p = find(controller);
    return p ? p->layer : nullptr;
}

// Zero, negative or NaN gives 0, which makes every slide jump to its end.
void PopupPresenter::setSlideSeconds(double seconds) { slideSeconds_ = seconds > 0 ? seconds : 0; }

PopupPresenter* PopupPresenter::presenterOf(const ViewController* controller) {
    const auto& map = registry();
    // Walks up the parents, because only presented roots are registry keys.
    for (const ViewController* c = controller; c; c = c->parentViewController()) {
        if (auto it = map.find(c); it != map.end()) return it->second;
    }
    return nullptr;
}

// The delegate only declares this: the presenter is a component, above the
// application state.
PopupPresenter* AppDelegate::popupPresenter() {
    static constexpr const char* kKey = "velmora-popup-presenter";
    if (!windowOverlay) return nullptr;
    // One presenter per overlay, stored as object data under kKey.
    if (auto* existing = static_cast<PopupPresenter*>(g_object_get_data(G_OBJECT(windowOverlay), kKey))) return existing;
    auto* presenter = new PopupPresenter(windowOverlay);
    // The destroy notify deletes the presenter when the key is replaced or the overlay is
    // finalised.
    g_object_set_data_full(G_OBJECT(windowOverlay), kKey, presenter,
                           [](gpointer p) { delete static_cast<PopupPresenter*>(p); });
    // The presenter holds the overlay, so the overlay alone never goes: the
    // window's end takes the presenter (and its presentations) away.
    GtkWidget* owner = window ? GTK_WIDGET(window) : GTK_WIDGET(windowOverlay);
    // Setting the key to null fires that destroy notify, deleting the presenter when the window
    // (or the overlay when there is no window) is destroyed; g_signal_connect_object drops the
    // handler if the overlay goes first.
    g_signal_connect_object(owner, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer overlay) {
                                g_object_set_data(G_OBJECT(overlay), kKey, nullptr);
                            }),
                            windowOverlay, G_CONNECT_DEFAULT);
    return presenter;
}

}  // namespace velmora
