/*
 * Builds the GTK side of pull-to-refresh: a small widget type whose children are positioned by a
 * stored callback, a spinning progress ring, the header widget that shows the header state
 * machine's arrow, ring and two labels, and the container that hosts the web view. The container
 * turns captured touchpad scrolls and touch drags into a pull distance and reports each change to
 * the header's state machine. On release it either leaves the state machine refreshing or springs
 * the pull back through a frame-clock animation. Positions are never stored: every allocation
 * reruns the placement callback from the current top inset and pull, so changing either only needs
 * a queued allocation.
 */
#include "components/zv_refresh_view.h"

#include "components/bundle_image.h"
#include "config/strings_xml.h"
#include "platform/localized_strings.h"
#include "platform/widget_style.h"

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------------------
// A widget whose children are placed by a callback: the refresh container
// and the header both lay out by the header's own arithmetic.

struct _VelmoraPlacedBox {
    GtkWidget parent_instance;
    // Held through a pointer because GObject allocates the instance struct without running C++
    // constructors. Init makes an empty function and finalize deletes it; while the function is
    // empty, allocation places nothing.
    std::function<void(int width, int height)>* place;
    GtkWidget* measured;  // the child whose size the box asks for (may be null)
    // Zero or less means the vertical request comes from the measured child like the horizontal
    // one.
    int fixedHeight;      // > 0: the box's height
};

// Declares and defines the type in this one file, so the VELMORA_PLACED_BOX cast and
// velmora_placed_box_parent_class are available to the functions below.
G_DECLARE_FINAL_TYPE(VelmoraPlacedBox, velmora_placed_box, VELMORA, PLACED_BOX, GtkWidget)
G_DEFINE_FINAL_TYPE(VelmoraPlacedBox, velmora_placed_box, GTK_TYPE_WIDGET)

static void velmora_placed_box_dispose(GObject* object) {
    // GTK widgets must unparent their own children on dispose. Taking the first child until none
    // is left detaches every child, whatever order it was added in.
    GtkWidget* child;
    while ((child = gtk_widget_get_first_child(GTK_WIDGET(object)))) gtk_widget_unparent(child);
    G_OBJECT_CLASS(velmora_placed_box_parent_class)->dispose(object);
}

static void velmora_placed_box_finalize(GObject* object) {
    // The function object lives outside the GObject instance memory, so it is freed here, after
    // dispose has already detached the children.
    delete VELMORA_PLACED_BOX(object)->place;
    G_OBJECT_CLASS(velmora_placed_box_parent_class)->finalize(object);
}

// Reports no baseline, and zero size unless something supplies one. The vertical request is the
// fixed height when one is set; otherwise both orientations copy the measured child's minimum and
// natural size. A box with neither asks for 0×0.
static void velmora_placed_box_measure(GtkWidget* widget, GtkOrientation orientation, int forSize, int* minimum,
                                       int* natural, int* minimumBaseline, int* naturalBaseline) {
    auto* box = VELMORA_PLACED_BOX(widget);
    *minimum = *natural = 0;
    *minimumBaseline = *naturalBaseline = -1;
    if (orientation == GTK_ORIENTATION_VERTICAL && box->fixedHeight > 0) {
        *minimum = *natural = box->fixedHeight;
        return;
    }
    // Only the measured child counts; other children, such as the header, are positioned by the
    // callback and never enlarge the box.
    if (box->measured) gtk_widget_measure(box->measured, orientation, forSize, minimum, natural, nullptr, nullptr);
}

// The baseline argument is ignored. Children are placed only by the stored callback, which gets
// the box's new width and height; a box whose callback is still empty leaves its children
// unallocated.
static void velmora_placed_box_size_allocate(GtkWidget* widget, int width, int height, int) {
    auto* box = VELMORA_PLACED_BOX(widget);
    if (box->place && *box->place) (*box->place)(width, height);
}

// Only measure and size_allocate are overridden, so drawing falls back to GtkWidget's default,
// which draws the children.
static void velmora_placed_box_class_init(VelmoraPlacedBoxClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = velmora_placed_box_dispose;
    G_OBJECT_CLASS(klass)->finalize = velmora_placed_box_finalize;
    GTK_WIDGET_CLASS(klass)->measure = velmora_placed_box_measure;
    GTK_WIDGET_CLASS(klass)->size_allocate = velmora_placed_box_size_allocate;
}

static void velmora_placed_box_init(VelmoraPlacedBox* box) {
    box->place = new std::function<void(int, int)>();
    box->measured = nullptr;
    box->fixedHeight = 0;
}

namespace velmora {

namespace {

// Allocates one child at an origin and size, rounding the size and raising it to the child's
// minimum so GTK gets no undersized allocation. Null or hidden children are skipped. Example: a
// label that needs 20 px of height, placed in a 15.4 px slot, gets 20; a width of 200.6 becomes
// 201.
void placeChild(GtkWidget* child, double x, double y, double width, double height) {
    if (!child || !gtk_widget_get_visible(child)) return;
    int minW = 0, minH = 0;
    // GTK warns when a child gets less than its minimum.
    gtk_widget_measure(child, GTK_ORIENTATION_HORIZONTAL, -1, &minW, nullptr, nullptr, nullptr);
    // The minimum height can depend on width, since a wrapping label needs more lines when
    // narrower. It is therefore measured for the width the child will get, never less than its own
    // minimum width.
    gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, std::max(minW, static_cast<int>(width)), &minH, nullptr,
                       nullptr, nullptr);
    const int w = std::max(minW, static_cast<int>(std::lround(width)));
    const int h = std::max(minH, static_cast<int>(std::lround(height)));
    const graphene_point_t origin = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    // gtk_widget_allocate takes ownership of the transform, so a fresh one is made for each call
    // and never freed here.
    GskTransform* at = gsk_transform_translate(nullptr, &origin);
    gtk_widget_allocate(child, w, h, -1, at);
}

// ---- The ring --------------------------------------------------------------

struct RingState {
    // The fraction passed to drawCircleView; the header sets it through setRingProgress.
    float progress = 0;
    double degrees = 0;  // the spin's current turn
    // Frame time of the spin's first frame in microseconds. It stays -1 until that frame arrives,
    // so the spin is timed from when it is first drawn rather than from when it was requested.
    gint64 spinStartUs = -1;
    // Id of the running tick callback, 0 when none. setRingSpinning removes any old one before
    // adding a new one, so at most one callback turns the ring.
    guint tickId = 0;
};

// Key under which each ring's drawing area carries its RingState. ringOf looks the state up there,
// so it only works on widgets made by circleViewNew.
constexpr const char* kRingKey = "velmora-ring";
constexpr double kRingSpinSeconds = 2.75;  // 11 quarter turns of 0.25 s
// 990 degrees over 2.75 s is 360 degrees per second, so a finished spin rests at 990 mod 360 = 270
// degrees.
constexpr double kRingSpinDegrees = 990.0;

RingState* ringOf(GtkWidget* circle) { return static_cast<RingState*>(g_object_get_data(G_OBJECT(circle), kRingKey)); }

// Rotates the drawing about the area's centre by the spin angle, then draws the ring in that
// rotated frame, so progress and spin stay independent of each other.
void drawRing(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    auto* ring = static_cast<RingState*>(data);
    cairo_translate(cr, width / 2.0, height / 2.0);
    cairo_rotate(cr, ring->degrees * G_PI / 180.0);
    cairo_translate(cr, -width / 2.0, -height / 2.0);
    drawCircleView(cr, width, height, ring->progress);
}

// Each frame maps elapsed time linearly onto the total turn. Example: 1.375 s in, t = 0.5, the
// turn is 495 degrees and is drawn as 135. From 2.75 s on, t is capped at 1 and the callback
// removes itself.
gboolean spinRing(GtkWidget* circle, GdkFrameClock* clock, gpointer) {
    RingState* ring = ringOf(circle);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (ring->spinStartUs < 0) ring->spinStartUs = now;
    const double t = std::min(1.0, static_cast<double>(now - ring->spinStartUs) / (kRingSpinSeconds * 1e6));
    ring->degrees = std::fmod(t * kRingSpinDegrees, 360.0);
    gtk_widget_queue_draw(circle);
    if (t >= 1.0) {
        // Clearing the id here tells setRingSpinning that no callback is left to remove.
        ring->tickId = 0;
        return G_SOURCE_REMOVE;  // rests where the turns ended
    }
    return G_SOURCE_CONTINUE;
}

// Both starting and stopping reset the angle to 0. A stopped ring is drawn upright, and a
// restarted spin begins a fresh 2.75 s run instead of resuming.
void setRingSpinning(GtkWidget* circle, bool spinning) {
    RingState* ring = ringOf(circle);
    if (ring->tickId) {
        gtk_widget_remove_tick_callback(circle, ring->tickId);
        ring->tickId = 0;
    }
    ring->spinStartUs = -1;
    ring->degrees = 0;
    if (spinning) ring->tickId = gtk_widget_add_tick_callback(circle, spinRing, nullptr, nullptr);
    gtk_widget_queue_draw(circle);
}

GtkWidget* placedBoxNew() { return GTK_WIDGET(g_object_new(velmora_placed_box_get_type(), nullptr)); }

// Replaces the layout callback and queues an allocation, so the new placement applies on the next
// frame even when the box's size has not changed.
void setPlacement(GtkWidget* box, std::function<void(int, int)> place) {
    *VELMORA_PLACED_BOX(box)->place = std::move(place);
    gtk_widget_queue_allocate(box);
}

// The kind of device the event being handled came from (GTK 4 events carry
// the physical device); nothing when no input event is being handled.
std::optional<GdkInputSource> currentEventSource(GtkEventController* controller) {
    // Outside an event handler there is no current event. The result is then nothing, and
    // scrollSourceMayPull lets such a scroll pull.
    GdkEvent* event = gtk_event_controller_get_current_event(controller);
    GdkDevice* device = event ? gdk_event_get_device(event) : nullptr;
    if (!device) return std::nullopt;
    GdkSeat* seat = gdk_device_get_seat(device);
    // When the event names the seat's logical pointer, the physical device is unknown, so every
    // pointing device on the seat is gathered for scrollSource to judge.
    const bool logical = seat && device == gdk_seat_get_pointer(seat);
    std::vector<GdkInputSource> seatDevices;
    if (logical) {
        GList* devices = gdk_seat_get_devices(seat, GDK_SEAT_CAPABILITY_ALL_POINTING);
        for (GList* l = devices; l; l = l->next) seatDevices.push_back(gdk_device_get_source(GDK_DEVICE(l->data)));
        // Only the list is freed, not the devices in it.
        g_list_free(devices);
    }
    return ZvRefreshScrollContainer::scrollSource(gdk_device_get_source(device), logical, seatDevices);
}

}  // namespace

// Makes a 30×30 drawing area carrying its own RingState. set_data_full deletes the state when the
// area is finalized, and the draw function receives the same pointer directly. The ring takes no
// pointer input, so events over it go to what lies beneath.
GtkWidget* circleViewNew() {
    GtkWidget* area = gtk_drawing_area_new();
    auto* ring = new RingState();
    g_object_set_data_full(G_OBJECT(area), kRingKey, ring, [](gpointer p) { delete static_cast<RingState*>(p); });
    gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(area), 30);
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(area), 30);
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), drawRing, ring, nullptr);
    gtk_widget_set_can_target(area, FALSE);
    return area;
}

void circleViewSetProgress(GtkWidget* circle, float progress) {
    ringOf(circle)->progress = progress;
    gtk_widget_queue_draw(circle);
}

// ---------------------------------------------------------------------------
// The header: arrow, ring and the two labels, drawn from the state machine.

class ZvRefreshHeaderWidget final : public ZvRefreshHeaderLook {
public:
    // Builds the box, the two labels, the state machine, then the arrow and ring. The overrides
    // below cache every value and skip widgets that are still null, because the state machine
    // exists before the arrow and ring. The calls that follow the ring's creation apply whatever
    // was cached in the meantime.
    ZvRefreshHeaderWidget(TimerSource& timers, std::function<void()> action) {
        widget_ = placedBoxNew();
        // The header keeps its own reference, so the widget survives being unparented from the
        // container and is released only in the destructor.
        g_object_ref_sink(widget_);
        VELMORA_PLACED_BOX(widget_)->fixedHeight = static_cast<int>(ZvRefreshViewHeight);
        gtk_widget_add_css_class(widget_, "zv-refresh-header");
        // Not targetable, so touches and pointer events over the header reach the container and
        // its controllers.
        gtk_widget_set_can_target(widget_, FALSE);
        // The lines are grey, darker on a light backdrop and lighter on a dark
        // one, whatever the theme: the backdrop is the page's colour.
        addDisplayCss(".zv-refresh-header .zv-refresh-label { color: rgb(51,51,51); }"
                      " .zv-refresh-header.zv-on-dark .zv-refresh-label { color: rgb(235,235,235); }");

        statusLabel_ = label(13);
        timeLabel_ = label(12);
        // The configuration is read once per header, when its arrow is built.
        const StringsXmlBase config = StringsXML::getStringXmlBase();
        // The arrow choice and the end-of-refresh text are fixed here; the arrow image loaded
        // below is the one the state machine names for that choice.
        state_ = std::make_unique<ZvRefreshHeaderView>(*this, timers, config.refresImageType(),
                                                       localizedString("endRefesh"));
        // The rest of the time line from the same table as "endRefesh".
        ZvTimeTexts timeTexts = zvTimeTexts(LocalizedStrings::shared());
        state_->setTimeTexts(std::move(timeTexts.today), std::move(timeTexts.separator));
        arrow_ = gtk_picture_new();
        const std::filesystem::path arrowFile = bundleImageFile(state_->arrowImageName());
        // An empty path means the bundle has no such image. The picture is then left empty, and
        // the header still lays out with a blank arrow slot.
        if (!arrowFile.empty()) gtk_picture_set_filename(GTK_PICTURE(arrow_), arrowFile.c_str());
        // FILL stretches the image to whatever size placement gives it, which is the state
        // machine's arrow width and height.
        gtk_picture_set_content_fit(GTK_PICTURE(arrow_), GTK_CONTENT_FIT_FILL);
        gtk_widget_set_parent(arrow_, widget_);
        gtk_widget_set_visible(arrow_, arrowVisible_);
        ring_ = circleViewNew();
        gtk_widget_set_parent(ring_, widget_);
        gtk_widget_set_visible(ring_, state_->showsRing());
        circleViewSetProgress(ring_, progress_);
        gtk_label_set_text(GTK_LABEL(statusLabel_), status_.c_str());
        gtk_label_set_text(GTK_LABEL(timeLabel_), lastUpdate_.c_str());
        state_->setBeginRefreshingAction(std::move(action));

        // Arrow and ring share a centre 100 left of the middle and vertically centred. The status
        // line fills the top half and the time line the bottom half, both at full width. Example:
        // width 400 and height 64 put the centre at (100, 32) and the ring's corner at (85, 17).
        setPlacement(widget_, [this](int width, int height) {
            const double cx = width * 0.5 - 100, cy = height * 0.5;
            placeChild(arrow_, cx - state_->arrowWidth() / 2, cy - state_->arrowHeight() / 2, state_->arrowWidth(),
                       state_->arrowHeight());
            placeChild(ring_, cx - 15, cy - 15, 30, 30);
            placeChild(statusLabel_, 0, 0, width, height * 0.5);
            placeChild(timeLabel_, 0, height * 0.5, width, height * 0.5);
        });
    }
    // Drops the state machine first, while the widgets it drives still exist. The widget then
    // leaves any parent, and the header's own reference is released.
    ~ZvRefreshHeaderWidget() override {
        state_.reset();
        if (GtkWidget* parent = gtk_widget_get_parent(widget_)) {
            (void)parent;
            gtk_widget_unparent(widget_);
        }
        g_object_unref(widget_);
    }

    GtkWidget* widget() const { return widget_; }
    ZvRefreshHeaderView& state() { return *state_; }
    // Toggles the class matched by the CSS added in the constructor, which switches both labels
    // between the dark and the light grey.
    void setOnDarkBackdrop(bool dark) {
        if (dark) gtk_widget_add_css_class(widget_, "zv-on-dark");
        else gtk_widget_remove_css_class(widget_, "zv-on-dark");
    }
    GtkWidget* ring() const { return ring_; }

    void setStatusText(const std::string& text) override {
        status_ = text;
        if (statusLabel_) gtk_label_set_text(GTK_LABEL(statusLabel_), text.c_str());
    }
    void setArrowVisible(bool visible) override {
        arrowVisible_ = visible;
        if (arrow_) gtk_widget_set_visible(arrow_, visible);
    }
    void setRingProgress(float progress) override {
        progress_ = progress;
        if (ring_) circleViewSetProgress(ring_, progress);
    }
    void setRingSpinning(bool spinning) override {
        if (ring_) velmora::setRingSpinning(ring_, spinning);
    }
    void setLastUpdateText(const std::string& text) override {
        lastUpdate_ = text;
        if (timeLabel_) gtk_label_set_text(GTK_LABEL(timeLabel_), text.c_str());
    }

private:
    // Each label carries its own CSS for size and weight, plus the shared class that the header's
    // display CSS colours. It is parented directly to the box, placed by the callback, and
    // ellipsized when too narrow.
    GtkWidget* label(int points) {
        GtkWidget* l = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(l), 0.5f);
        gtk_label_set_ellipsize(GTK_LABEL(l), PANGO_ELLIPSIZE_END);
        addWidgetCss(l, "label { font-weight: bold; font-size: " + std::to_string(points) +
                            "pt; background: transparent; }");
        gtk_widget_add_css_class(l, "zv-refresh-label");
        gtk_widget_set_parent(l, widget_);
        return l;
    }

    GtkWidget* widget_ = nullptr;
    GtkWidget* arrow_ = nullptr;
    GtkWidget* ring_ = nullptr;
    GtkWidget* statusLabel_ = nullptr;
    GtkWidget* timeLabel_ = nullptr;
    std::string status_, lastUpdate_;
    bool arrowVisible_ = true;
    float progress_ = 0;
    std::unique_ptr<ZvRefreshHeaderView> state_;
};

// ---------------------------------------------------------------------------
// ZvRefreshScrollContainer

ZvRefreshScrollContainer::ZvRefreshScrollContainer(GtkWidget* content, TimerSource& timers)
    : content_(content), timers_(timers) {
    // The container owns its box through a sunk reference that the destructor releases. Overflow
    // is clipped, so the header, placed above the top edge, stays hidden until it is pulled into
    // view.
    widget_ = placedBoxNew();
    g_object_ref_sink(widget_);
    gtk_widget_set_overflow(widget_, GTK_OVERFLOW_HIDDEN);
    gtk_widget_set_hexpand(widget_, TRUE);
    gtk_widget_set_vexpand(widget_, TRUE);
    // The container asks for the web view's size, so wrapping the web view does not change the
    // page's layout.
    VELMORA_PLACED_BOX(widget_)->measured = content_;
    gtk_widget_set_parent(content_, widget_);
    // Header and content move together by top inset plus pull, with the header directly above the
    // content. Example: inset 0 and pull 40 put the header at y = -24 and the content at y = 40,
    // which shows the header's lower 40 points.
    setPlacement(widget_, [this](int width, int height) {
        const double top = topInset_ + pull_;
        if (header_) placeChild(header_->widget(), 0, top - ZvRefreshViewHeight, width, ZvRefreshViewHeight);
        placeChild(content_, 0, top, width, height);
    });

    // Touchpads (and wheels, which are left to the page), seen before the web
    // view scrolls itself.
    GtkEventController* scroll = gtk_event_controller_scroll_new(GTK_EVENT_CONTROLLER_SCROLL_VERTICAL);
    // In the capture phase these handlers run before the web view sees the event, so a returned
    // true keeps the web view from scrolling at the same time.
    gtk_event_controller_set_propagation_phase(scroll, GTK_PHASE_CAPTURE);
    g_signal_connect(scroll, "scroll", G_CALLBACK(+[](GtkEventControllerScroll* c, double, double dy, gpointer data) {
                         auto* self = static_cast<ZvRefreshScrollContainer*>(data);
                         // Scrolls from a mouse wheel are returned unhandled, so the page scrolls
                         // them. Only touchpads, touch screens and scrolls with no event device
                         // reach scrolled().
                         if (!scrollSourceMayPull(currentEventSource(GTK_EVENT_CONTROLLER(c)))) return FALSE;
                         return static_cast<gboolean>(self->scrolled(dy, gtk_event_controller_scroll_get_unit(c)));
                     }),
                     this);
    g_signal_connect(scroll, "scroll-begin", G_CALLBACK(+[](GtkEventControllerScroll* c, gpointer data) {
                         if (!scrollSourceMayPull(currentEventSource(GTK_EVENT_CONTROLLER(c)))) return;
                         static_cast<ZvRefreshScrollContainer*>(data)->scrollBegan();
                     }),
                     this);
    // The end is not filtered by device: it only clears the continuous flag and lifts an active
    // pull, and a wheel never starts one.
    g_signal_connect(scroll, "scroll-end", G_CALLBACK(+[](GtkEventControllerScroll*, gpointer data) {
                         static_cast<ZvRefreshScrollContainer*>(data)->scrollEnded();
                     }),
                     this);
    gtk_widget_add_controller(widget_, scroll);

    // Touch screens.
    GtkGesture* drag = gtk_gesture_drag_new();
    // Touch only, so mouse-button drags reach the page instead of pulling.
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(drag), TRUE);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(drag), GTK_PHASE_CAPTURE);
    // y is the drag's total offset since the drag began, not a per-event delta.
    g_signal_connect(drag, "drag-update", G_CALLBACK(+[](GtkGestureDrag*, double, double y, gpointer data) {
                         static_cast<ZvRefreshScrollContainer*>(data)->touchDragged(y);
                     }),
                     this);
    g_signal_connect(drag, "drag-end", G_CALLBACK(+[](GtkGestureDrag*, double, double, gpointer data) {
                         static_cast<ZvRefreshScrollContainer*>(data)->touchEnded();
                     }),
                     this);
    gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(drag));
}

// Removes the animation tick, then every signal handler whose data is this container, on the box
// and on each of its controllers. The box, and its controllers with it, can outlive this object
// while a parent still holds the box. Then the header and the container's own reference go.
ZvRefreshScrollContainer::~ZvRefreshScrollContainer() {
    if (tickId_) gtk_widget_remove_tick_callback(widget_, tickId_);
    // Controllers hold `this`: they go with the widget's handlers.
    g_signal_handlers_disconnect_by_data(widget_, this);
    for (GListModel* list = gtk_widget_observe_controllers(widget_); list;) {
        const guint n = g_list_model_get_n_items(list);
        for (guint i = 0; i < n; ++i) {
            // g_list_model_get_item returns a new reference, which is released right after its
            // handlers are disconnected.
            auto* controller = static_cast<GObject*>(g_list_model_get_item(list, i));
            g_signal_handlers_disconnect_by_data(controller, this);
            g_object_unref(controller);
        }
        g_object_unref(list);
        list = nullptr;
    }
    header_.reset();
    g_object_unref(widget_);
}

// Each channel is clamped to 0…1 and linearised before weighting. Example: mid grey 0.5 linearises
// to about 0.214 per channel, giving a luminance of about 0.214. That is below 0.22, so the
// backdrop counts as dark and the labels turn light.
void ZvRefreshScrollContainer::setHeaderBackdrop(double red, double green, double blue) {
    // Relative luminance of the sRGB colour.
    auto channel = [](double c) {
        c = std::clamp(c, 0.0, 1.0);
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * channel(red) + 0.7152 * channel(green) + 0.0722 * channel(blue);
    // Below this the light text stands out more than the dark one.
    darkBackdrop_ = luminance < 0.22;
    // The value is stored as well as applied, so a header made later picks it up in
    // addHeaderWithTarget.
    if (header_) header_->setOnDarkBackdrop(darkBackdrop_);
}

ZvRefreshHeaderView* ZvRefreshScrollContainer::header() const { return header_ ? &header_->state() : nullptr; }


// A second call keeps the existing header and its state machine and replaces only the action. A
// new header is inserted before the content in child order, so the content is drawn over it where
// they meet.
void ZvRefreshScrollContainer::addHeaderWithTarget(std::function<void()> action) {
    if (header_) {
        header_->state().setBeginRefreshingAction(std::move(action));
        return;
    }
    header_ = std::make_unique<ZvRefreshHeaderWidget>(timers_, std::move(action));
    header_->setOnDarkBackdrop(darkBackdrop_);
    gtk_widget_insert_before(header_->widget(), widget_, content_);
    // The state machine is attached to this container as its scroll view only after the header's
    // widget is in place.
    header_->state().attachTo(this);
    gtk_widget_queue_allocate(widget_);
}

// Clears every pull state and jumps back to the inset with no pull at once, with zero seconds,
// since there is no header left to show.
void ZvRefreshScrollContainer::removeHeader() {
    if (!header_) return;
    header_.reset();
    wheelLift_.stop();
    dragging_ = false;
    continuousScroll_ = false;
    animateTo(topInset_, 0, 0);
}

void ZvRefreshScrollContainer::headerEndRefreshing() {
    if (header_) header_->state().endRefreshing();
}

bool ZvRefreshScrollContainer::isHeaderRefreshing() const { return header_ && header_->state().isRefreshing(); }

void ZvRefreshScrollContainer::setHeaderPullToRefreshText(const std::string& text) {
    if (header_) header_->state().setPullToRefreshText(text);
}

void ZvRefreshScrollContainer::setHeaderReleaseToRefreshText(const std::string& text) {
    if (header_) header_->state().setReleaseToRefreshText(text);
}

void ZvRefreshScrollContainer::setHeaderRefreshingText(const std::string& text) {
    if (header_) header_->state().setRefreshingText(text);
}

// A pull may start only with a header, with the page at its top, and while the header is neither
// refreshing nor ending a refresh.
bool ZvRefreshScrollContainer::canPull() const {
    if (!header_) return false;
    const ZvRefreshHeaderView& state = header_->state();
    return pageAtTop_ && !state.isRefreshing() && !state.endingRefresh();
}

// Direct input overrides any running animation; the tick then finds no animation and removes
// itself. Negative values clamp to 0, so pushing back past the rest position never moves the
// content upward.
void ZvRefreshScrollContainer::setPull(double pull) {
    animation_.reset();
    pull_ = std::max(0.0, pull);
    gtk_widget_queue_allocate(widget_);
}

// The state machine reads offset and dragging from this container, so it is told after every
// change to either.
void ZvRefreshScrollContainer::feed() {
    if (header_) header_->state().contentOffsetDidChange();
}

// Example: an event naming the logical pointer, on a seat with a mouse and a touchpad, yields
// touchpad; a seat with only mice yields mouse. An event naming a physical device yields that
// device's own kind.
GdkInputSource ZvRefreshScrollContainer::scrollSource(GdkInputSource eventDevice, bool logicalPointer,
                                                      const std::vector<GdkInputSource>& seatDevices) {
    if (!logicalPointer) return eventDevice;
    for (GdkInputSource source : seatDevices) {
        if (source == GDK_SOURCE_TOUCHPAD || source == GDK_SOURCE_TOUCHSCREEN) return source;
    }
    return GDK_SOURCE_MOUSE;
}

// No source means the scroll may pull. scrolled() still requires a scroll-begin before it pulls.
bool ZvRefreshScrollContainer::scrollSourceMayPull(std::optional<GdkInputSource> source) {
    if (!source) return true;
    return *source == GDK_SOURCE_TOUCHPAD || *source == GDK_SOURCE_TOUCHSCREEN;
}

// Example: at the page top after a scroll-begin, dy = -3 raises the pull by 3. While a pull shows,
// dy = +3 lowers it again; once the pull is 0, positive deltas go back to the page.
bool ZvRefreshScrollContainer::scrolled(double dy, GdkScrollUnit unit) {
    // Wheel notches (and smooth scrolling without a begin: mice with fine
    // wheels) scroll the page and never pull.
    if (!continuousScroll_ || !canPull()) return false;
    if (dy >= 0 && pull_ <= 0) return false;  // ordinary scrolling down the page
    // Setting dragging_ makes scroll-end or the lift timer release the pull.
    dragging_ = true;
    double step = dy;
    if (unit == GDK_SCROLL_UNIT_WHEEL) {
        // X11 touchpads: deltas in notch units and no end event.
        step = dy * kWheelNotchPull;
        // Each notch-unit event stores a fresh one-shot timer in wheelLift_. When it fires, the
        // scroll counts as ended and the pull is released.
        wheelLift_ = timers_.startOneShot(kWheelLiftDelay, [this] {
            continuousScroll_ = false;
            lift();
        });
    }
    setPull(pull_ - step);
    feed();
    return true;
}

// Marks the continuous scroll that scrolled() requires, and cancels any pending release left by an
// earlier notch-unit scroll.
void ZvRefreshScrollContainer::scrollBegan() {
    continuousScroll_ = true;
    wheelLift_.stop();
}

// Lifts only when a pull actually began; a plain page scroll ends without touching the pull.
void ZvRefreshScrollContainer::scrollEnded() {
    continuousScroll_ = false;
    wheelLift_.stop();
    if (dragging_) lift();
}

// A drag starts pulling only on its first downward movement while a pull is allowed. From then on
// the pull follows the drag's offset from the pull it began with, both up and down. Example: from
// pull 0, offset 50 gives pull 50; moving back to offset -10 clamps the pull to 0.
void ZvRefreshScrollContainer::touchDragged(double offsetY) {
    if (!dragging_) {
        if (!canPull() || offsetY <= 0) return;
        dragging_ = true;
        touchStartPull_ = pull_;
    }
    setPull(touchStartPull_ + offsetY);
    feed();
}

void ZvRefreshScrollContainer::touchEnded() {
    if (dragging_) lift();
}

// The state machine sees the released state first, so it can start a refresh. A pull that did not
// become a refresh then animates back to the inset with no pull.
void ZvRefreshScrollContainer::lift() {
    dragging_ = false;
    feed();
    // A pull that did not start a refresh springs back.
    if (header_ && !header_->state().isRefreshing() && pull_ > 0) animateTo(topInset_, 0, ZvRefreshFastAnimationDuration);
}

// Example: inset 64 with offset -100 gives a pull of 36. Without an offset the target pull is 0,
// and a negative inset is raised to 0.
void ZvRefreshScrollContainer::animateInset(double topInset, std::optional<double> offsetY, double seconds) {
    // The offset is −(inset + pull): an offset given with the inset fixes the
    // pull; without one the content stays where it is on the screen.
    const double pull = offsetY ? std::max(0.0, -*offsetY - topInset) : 0.0;
    animateTo(std::max(0.0, topInset), pull, seconds);
}

// Zero seconds, or a box that is not mapped, applies the values at once, since an unmapped widget
// gets no frame ticks to animate. Otherwise the animation runs from the current inset and pull,
// and a tick callback that is already running picks up the replaced animation.
void ZvRefreshScrollContainer::animateTo(double topInset, double pull, double seconds) {
    if (seconds <= 0 || !gtk_widget_get_mapped(widget_)) {
        animation_.reset();
        topInset_ = topInset;
        pull_ = pull;
        gtk_widget_queue_allocate(widget_);
        return;
    }
    animation_ = Animation{topInset_, topInset, pull_, pull, seconds};
    if (!tickId_) tickId_ = gtk_widget_add_tick_callback(widget_, tick, this, nullptr);
}

// Each frame eases both values along t(2 - t), fast at first and slow at the end. Example: half
// way through, t = 0.5 covers 0.75 of the distance. startUs is -1 until the first frame sets it,
// so timing starts from that frame.
gboolean ZvRefreshScrollContainer::tick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<ZvRefreshScrollContainer*>(data);
    // An animation cancelled by setPull leaves nothing to do. Clearing tickId_ lets animateTo add
    // a new callback later.
    if (!self->animation_) {
        self->tickId_ = 0;
        return G_SOURCE_REMOVE;
    }
    Animation& a = *self->animation_;
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (a.startUs < 0) a.startUs = now;
    const double t = std::min(1.0, static_cast<double>(now - a.startUs) / (a.seconds * 1e6));
    const double eased = t * (2 - t);
    self->topInset_ = a.fromInset + (a.toInset - a.fromInset) * eased;
    self->pull_ = a.fromPull + (a.toPull - a.fromPull) * eased;
    gtk_widget_queue_allocate(self->widget_);
    if (t >= 1.0) {
        self->animation_.reset();
        self->tickId_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace velmora
