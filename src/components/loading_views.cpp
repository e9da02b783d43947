/*
 * GTK views behind the page's loading indicators. `ProgressBarView` is a thin drawing area whose
 * fill moves towards a target with an eased animation driven by frame-clock ticks, then fades out
 * once it reaches 1. `WindowTextOverlay` and `AnimatedFramesOverlay` are kept one per window
 * overlay, so every page on that window shares them. `LoadingViews` sends the indicator calls to
 * these widgets, holds the page and window overlays through weak pointers, and builds the reminder
 * alert the first time it is shown. `captureView` renders a rectangle of a mapped widget into a
 * texture.
 */
#include "components/loading_views.h"
#include "platform/widget_style.h"

#include "components/clock_view.h"
#include "components/view_controller.h"
#include "platform/app_folders.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>

namespace velmora {
namespace {

// Styles for the HUD boxes and the reminder alert; each constructor that draws one of them adds
// them to the display first.
constexpr const char* kStyles = R"css(
.velmora-hud {
  background-color: rgba(0, 0, 0, 0.72);
  border-radius: 10px;
  padding: 16px 20px;
}
.velmora-hud label { color: #ffffff; }
.velmora-hud spinner { color: #ffffff; }
.velmora-alert-backdrop { background-color: rgba(0, 0, 0, 0.35); }
.velmora-alert {
  background-color: #f7f7f7;
  border-radius: 12px;
  min-width: 260px;
}
.velmora-alert .velmora-alert-title { font-weight: bold; padding: 18px 16px 4px 16px; color: #000000; }
.velmora-alert .velmora-alert-message { padding: 0 16px 16px 16px; color: #000000; }
.velmora-alert .velmora-alert-buttons { border-top: 1px solid rgba(0, 0, 0, 0.15); }
.velmora-alert .velmora-alert-buttons button {
  background: none;
  border: none;
  border-radius: 0;
  box-shadow: none;
  color: #1a73e8;
  padding: 10px;
}
.velmora-alert .velmora-alert-buttons button.velmora-alert-cancel { font-weight: bold; }
)css";


// Puts `child` on top of `overlay`, moving it out of any other overlay; a
// child already on top stays as it is.
void putOnTop(GtkOverlay* overlay, GtkWidget* child) {
    GtkWidget* parent = gtk_widget_get_parent(child);
    // A child that is already the last overlay of this overlay is already on top, so it is not
    // removed and added again.
    if (parent == GTK_WIDGET(overlay) && gtk_widget_get_next_sibling(child) == nullptr) return;
    detachFromParent(child);
    gtk_overlay_add_overlay(overlay, child);
}

// Sinks the floating reference so the caller holds a strong one, which keeps the widget alive
// while it is detached; each widget made this way is unreferenced in its owner's destructor.
GtkWidget* ownedWidget(GtkWidget* floating) { return GTK_WIDGET(g_object_ref_sink(floating)); }

template <typename T>
T& perOverlay(GtkOverlay* overlay, const char* key, T* (*make)(GtkOverlay*)) {
    // One instance per overlay, stored on the overlay under `key`; `g_object_set_data_full`
    // deletes it when the overlay is finalized or the key is replaced.
    auto* existing = static_cast<T*>(g_object_get_data(G_OBJECT(overlay), key));
    if (existing) return *existing;
    T* made = make(overlay);
    g_object_set_data_full(G_OBJECT(overlay), key, made, [](gpointer p) { delete static_cast<T*>(p); });
    return *made;
}

// Starts fast and ends slow: f = 0.5 gives 0.75.
double easeOut(double f) { return 1.0 - (1.0 - f) * (1.0 - f); }

}  // namespace

// ---- ProgressBarView -------------------------------------------------------

ProgressBarView::ProgressBarView(const ProgressBarLook& look) : look_(look) {
    widget_ = ownedWidget(gtk_drawing_area_new());
    gtk_widget_set_name(widget_, "progress-view");
    gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(widget_), static_cast<int>(kProgressBarHeight));
    gtk_widget_set_halign(widget_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(widget_, GTK_ALIGN_START);
    // A negative `top` is clamped to 0, and the value is rounded to whole pixels: 20.4 becomes a
    // margin of 20.
    gtk_widget_set_margin_top(widget_, static_cast<int>(std::lround(std::max(0.0, look_.top))));
    // The bar takes no pointer input, so taps reach the page underneath.
    gtk_widget_set_can_target(widget_, FALSE);
    // The draw function gets a raw `this`; the destructor clears it before the view is freed.
    gtk_drawing_area_set_draw_func(
        GTK_DRAWING_AREA(widget_),
        [](GtkDrawingArea*, cairo_t* cr, int w, int h, gpointer self) { static_cast<ProgressBarView*>(self)->draw(cr, w, h); },
        this, nullptr);
}

ProgressBarView::~ProgressBarView() {
    // The tick and draw callbacks both point at this object, so they are removed before the widget
    // is detached and released.
    stopAnimation();
    gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(widget_), nullptr, nullptr, nullptr);
    detachFromParent(widget_);
    g_object_unref(widget_);
}

void ProgressBarView::attach(GtkOverlay* pageOverlay) {
    if (!pageOverlay) return;
    putOnTop(pageOverlay, widget_);
}

void ProgressBarView::detach() { detachFromParent(widget_); }

bool ProgressBarView::isAttached() const { return gtk_widget_get_parent(widget_) != nullptr; }

void ProgressBarView::draw(cairo_t* cr, int width, int height) const {
    // An empty bar, or one that has faded out completely, draws nothing.
    if (displayed_ <= 0 || opacity_ <= 0) return;
    cairo_set_source_rgba(cr, look_.colour.red, look_.colour.green, look_.colour.blue, opacity_);
    // The fill covers a share of the width: at 400 px and progress 0.3 it is 120 px wide.
    cairo_rectangle(cr, 0, 0, width * std::clamp(displayed_, 0.0, 1.0), height);
    cairo_fill(cr);
}

void ProgressBarView::setProgress(double progress, bool animated) {
    // NaN and infinities count as no progress.
    if (!std::isfinite(progress)) progress = 0;
    target_ = std::clamp(progress, 0.0, 1.0);
    // Any progress below 1 makes the bar fully opaque again, which also cuts a running fade short.
    if (target_ < 1) opacity_ = 1;
    // Only forward moves on a mapped widget are animated, because tick callbacks need the frame
    // clock. Moving backwards, or updating while unmapped, jumps straight to the target.
    const bool canAnimate = animated && gtk_widget_get_mapped(widget_) && target_ > displayed_;
    if (canAnimate) {
        fromProgress_ = displayed_;
        // -1 tells the next tick to use its own frame time as the start of the animation.
        animationStart_ = -1;
        startAnimation();
    } else {
        stopAnimation();
        displayed_ = target_;
        // Reaching 1 with no animation hides the bar at once instead of fading it.
        if (target_ >= 1) {
            // Finished without an animation to show: the bar is simply gone.
            displayed_ = 0;
            opacity_ = 0;
        }
    }
    gtk_widget_queue_draw(widget_);
}

void ProgressBarView::startAnimation() {
    // Only one tick callback runs at a time. A new target during an animation reuses it, and the
    // animation restarts from the progress shown at that moment.
    if (tickId_ == 0) tickId_ = gtk_widget_add_tick_callback(widget_, &ProgressBarView::onTick, this, nullptr);
}

void ProgressBarView::stopAnimation() {
    if (tickId_ != 0) {
        gtk_widget_remove_tick_callback(widget_, tickId_);
        tickId_ = 0;
    }
}

gboolean ProgressBarView::onTick(GtkWidget*, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<ProgressBarView*>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (self->animationStart_ < 0) self->animationStart_ = now;
    // Frame times are in microseconds, so dividing by 1e6 gives seconds since the animation
    // started.
    const double t = static_cast<double>(now - self->animationStart_) / 1e6;
    const double f = std::min(1.0, t / kFillSeconds);
    // Example: going from 0.2 to 0.6, halfway through the fill (f = 0.5) the bar shows 0.2 + 0.4 ×
    // 0.75 = 0.5.
    self->displayed_ = self->fromProgress_ + (self->target_ - self->fromProgress_) * easeOut(f);
    // Below 1 the animation ends as soon as the fill is done. At 1 it goes on to fade out.
    bool done = f >= 1 && self->target_ < 1;
    if (f >= 1 && self->target_ >= 1) {
        const double fade = t - kFillSeconds - kFadeDelaySeconds;
        // Opacity stays at 1 for `kFadeDelaySeconds` after the fill, then falls linearly to 0 over
        // `kFadeSeconds`.
        self->opacity_ = fade <= 0 ? 1.0 : std::max(0.0, 1.0 - fade / kFadeSeconds);
        if (self->opacity_ <= 0) {
            // Emptying the bar once it is invisible means a later `setProgress` starts its
            // animation from 0.
            self->displayed_ = 0;
            done = true;
        }
    }
    gtk_widget_queue_draw(self->widget_);
    if (done) {
        // Returning `G_SOURCE_REMOVE` removes the callback, so the id is cleared to keep
        // `stopAnimation` from removing a stale id.
        self->tickId_ = 0;
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// ---- WindowTextOverlay -----------------------------------------------------

WindowTextOverlay& WindowTextOverlay::on(GtkOverlay* windowOverlay) {
    return perOverlay<WindowTextOverlay>(windowOverlay, "velmora-window-text-overlay",
                                         [](GtkOverlay* o) { return new WindowTextOverlay(o); });
}

WindowTextOverlay::WindowTextOverlay(GtkOverlay* windowOverlay) : overlay_(windowOverlay) {
    addDisplayCss(kStyles);
    // Only the box is held with a strong reference. The spinner and label belong to it, so they
    // live as long as it does.
    box_ = ownedWidget(gtk_box_new(GTK_ORIENTATION_VERTICAL, 10));
    gtk_widget_set_name(box_, "window-text-overlay");
    gtk_widget_add_css_class(box_, "velmora-hud");
    gtk_widget_set_halign(box_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box_, GTK_ALIGN_CENTER);
    gtk_widget_set_can_target(box_, FALSE);
    spinner_ = gtk_spinner_new();
    gtk_widget_set_size_request(spinner_, 28, 28);
    label_ = gtk_label_new(nullptr);
    gtk_box_append(GTK_BOX(box_), spinner_);
    gtk_box_append(GTK_BOX(box_), label_);
}

WindowTextOverlay::~WindowTextOverlay() { g_object_unref(box_); }

void WindowTextOverlay::show(const std::string& text) {
    gtk_label_set_text(GTK_LABEL(label_), text.c_str());
    // With empty text the label is hidden and only the spinner shows.
    gtk_widget_set_visible(label_, !text.empty());
    gtk_spinner_start(GTK_SPINNER(spinner_));
    // A second `show` while the overlay is up updates the text and raises it to the top again.
    putOnTop(overlay_, box_);
}

void WindowTextOverlay::hide() {
    gtk_spinner_stop(GTK_SPINNER(spinner_));
    // Hiding only detaches the box; the object's own reference keeps it alive for the next `show`.
    detachFromParent(box_);
}

bool WindowTextOverlay::isShown() const { return gtk_widget_get_parent(box_) != nullptr; }

std::string WindowTextOverlay::text() const { return gtk_label_get_text(GTK_LABEL(label_)); }

// ---- AnimatedFramesOverlay -------------------------------------------------

std::string bundleImagePath(const std::string& name) {
    // Tries the suffixes in order and returns the first regular file: "gifhuds01" gives
    // `<bundle>/gifhuds01.png` if that exists, else the `@2x.png` file, and so on. An empty name,
    // or no match, gives an empty string.
    if (name.empty()) return {};
    const std::filesystem::path bundle = appFolders().bundle;
    for (const char* suffix : {".png", "@2x.png", "@3x.png", ".gif", ".jpg"}) {
        std::filesystem::path p = bundle / (name + suffix);
        std::error_code ec;
        // The `error_code` overload makes an unreadable path count as missing instead of throwing.
        if (std::filesystem::is_regular_file(p, ec)) return p.string();
    }
    return {};
}

AnimatedFramesOverlay& AnimatedFramesOverlay::on(GtkOverlay* windowOverlay) {
    return perOverlay<AnimatedFramesOverlay>(windowOverlay, "velmora-animated-frames-overlay",
                                             [](GtkOverlay* o) { return new AnimatedFramesOverlay(o); });
}

AnimatedFramesOverlay::AnimatedFramesOverlay(GtkOverlay* windowOverlay) : overlay_(windowOverlay) {
    addDisplayCss(kStyles);
    box_ = ownedWidget(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_set_name(box_, "animated-frames-overlay");
    gtk_widget_set_halign(box_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box_, GTK_ALIGN_CENTER);
    gtk_widget_set_can_target(box_, FALSE);
    picture_ = gtk_picture_new();
    gtk_picture_set_can_shrink(GTK_PICTURE(picture_), FALSE);
    spinner_ = gtk_spinner_new();
    gtk_widget_set_size_request(spinner_, 36, 36);
    gtk_box_append(GTK_BOX(box_), picture_);
    gtk_box_append(GTK_BOX(box_), spinner_);
}

AnimatedFramesOverlay::~AnimatedFramesOverlay() {
    frameTimer_.stop();
    g_object_unref(box_);
}

void AnimatedFramesOverlay::show(const std::vector<std::string>& imageNames) {
    // Every `show` starts over: the old timer stops, the old frames are dropped, and the first
    // frame is shown.
    frameTimer_.stop();
    frames_.clear();
    current_ = 0;
    for (const std::string& name : imageNames) {
        const std::string path = bundleImagePath(name);
        // Missing or unreadable images are skipped, and the frames that remain still show in the
        // order given.
        if (path.empty()) continue;
        GError* error = nullptr;
        GdkTexture* texture = gdk_texture_new_from_filename(path.c_str(), &error);
        if (!texture) {
            g_warning("cannot read the loading image %s: %s", path.c_str(), error ? error->message : "?");
            g_clear_error(&error);
            continue;
        }
        frames_.emplace_back(texture);
    }
    // With no usable frame the overlay falls back to a spinner on the dark HUD box. Real frames
    // are shown without that background.
    const bool haveFrames = !frames_.empty();
    gtk_picture_set_paintable(GTK_PICTURE(picture_), haveFrames ? GDK_PAINTABLE(frames_.front().get()) : nullptr);
    gtk_widget_set_visible(picture_, haveFrames);
    gtk_widget_set_visible(spinner_, !haveFrames);
    gtk_widget_remove_css_class(box_, "velmora-hud");
    if (haveFrames) {
        gtk_spinner_stop(GTK_SPINNER(spinner_));
        // Only more than one frame needs a timer. The callback captures `this`, and both `dismiss`
        // and the destructor stop the timer.
        if (frames_.size() > 1) frameTimer_ = TimerSource::mainLoop().startRepeating(kFrameSeconds, [this] { nextFrame(); });
    } else {
        gtk_widget_add_css_class(box_, "velmora-hud");
        gtk_spinner_start(GTK_SPINNER(spinner_));
    }
    putOnTop(overlay_, box_);
}

void AnimatedFramesOverlay::nextFrame() {
    if (frames_.empty()) return;
    // The index wraps around: with 4 frames, frame 3 is followed by frame 0.
    current_ = (current_ + 1) % frames_.size();
    gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(frames_[current_].get()));
}

void AnimatedFramesOverlay::dismiss() {
    frameTimer_.stop();
    gtk_spinner_stop(GTK_SPINNER(spinner_));
    detachFromParent(box_);
}

bool AnimatedFramesOverlay::isShown() const { return gtk_widget_get_parent(box_) != nullptr; }

bool AnimatedFramesOverlay::showsSpinner() const { return gtk_widget_get_visible(spinner_); }

// ---- LoadingViews ----------------------------------------------------------

LoadingViews::LoadingViews(GtkOverlay* pageOverlay, GtkOverlay* windowOverlay)
    : pageOverlay_(pageOverlay), windowOverlay_(windowOverlay) {
    // GLib sets these fields to null when an overlay is finalized, so later calls find null and
    // return without doing anything.
    if (pageOverlay_) g_object_add_weak_pointer(G_OBJECT(pageOverlay_), reinterpret_cast<gpointer*>(&pageOverlay_));
    if (windowOverlay_) g_object_add_weak_pointer(G_OBJECT(windowOverlay_), reinterpret_cast<gpointer*>(&windowOverlay_));
}

LoadingViews::~LoadingViews() {
    // The callback is dropped before the alert is torn down, so teardown cannot deliver an answer.
    onChoice_ = nullptr;
    if (alert_) {
        detachFromParent(alert_);
        g_object_unref(alert_);
    }
    progressView_.reset();
    // Weak pointers are removed only from overlays that are still alive; GLib has already cleared
    // the field of an overlay that is gone.
    if (pageOverlay_) g_object_remove_weak_pointer(G_OBJECT(pageOverlay_), reinterpret_cast<gpointer*>(&pageOverlay_));
    if (windowOverlay_) g_object_remove_weak_pointer(G_OBJECT(windowOverlay_), reinterpret_cast<gpointer*>(&windowOverlay_));
}

void LoadingViews::showClock() {
    if (!windowOverlay_) {
        g_warning("loading clock: the window is gone");
        return;
    }
    ClockView::show(windowOverlay_);
}

void LoadingViews::dismissClock() { ClockView::dismiss(); }

void LoadingViews::showTextOverlay(const std::string& text) {
    // The shared per-window overlay is created the first time it is used.
    if (windowOverlay_) WindowTextOverlay::on(windowOverlay_).show(text);
}

void LoadingViews::hideTextOverlay() {
    if (windowOverlay_) WindowTextOverlay::on(windowOverlay_).hide();
}

void LoadingViews::showAnimatedFrames(const std::vector<std::string>& imageNames) {
    if (windowOverlay_) AnimatedFramesOverlay::on(windowOverlay_).show(imageNames);
}

void LoadingViews::dismissAnimatedFrames() {
    if (windowOverlay_) AnimatedFramesOverlay::on(windowOverlay_).dismiss();
}

void LoadingViews::buildProgressBar(const ProgressBarLook& look) {
    // Only the first look counts; later calls keep the bar that already exists.
    if (!progressView_) progressView_ = std::make_unique<ProgressBarView>(look);
}

void LoadingViews::attachProgressBar() {
    // Without a page overlay, or before `buildProgressBar`, this does nothing.
    if (progressView_ && pageOverlay_) progressView_->attach(pageOverlay_);
}

void LoadingViews::detachProgressBar() {
    if (progressView_) progressView_->detach();
}

void LoadingViews::setProgress(double progress, bool animated) {
    if (progressView_) progressView_->setProgress(progress, animated);
}

// Built once, on the first `showReminderAlert`. The backdrop fills the window overlay, with the
// card centred on it and kept 40 px from each side.
void LoadingViews::buildAlert() {
    addDisplayCss(kStyles);
    alert_ = ownedWidget(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
    gtk_widget_set_name(alert_, "reminder-alert");
    gtk_widget_add_css_class(alert_, "velmora-alert-backdrop");
    gtk_widget_set_halign(alert_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(alert_, GTK_ALIGN_FILL);
    gtk_widget_set_hexpand(alert_, TRUE);
    gtk_widget_set_vexpand(alert_, TRUE);

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(card, "velmora-alert");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(card, TRUE);
    gtk_widget_set_margin_start(card, 40);
    gtk_widget_set_margin_end(card, 40);

    alertTitle_ = gtk_label_new(nullptr);
    gtk_widget_add_css_class(alertTitle_, "velmora-alert-title");
    gtk_label_set_wrap(GTK_LABEL(alertTitle_), TRUE);
    gtk_label_set_justify(GTK_LABEL(alertTitle_), GTK_JUSTIFY_CENTER);
    alertMessage_ = gtk_label_new(nullptr);
    gtk_widget_add_css_class(alertMessage_, "velmora-alert-message");
    gtk_label_set_wrap(GTK_LABEL(alertMessage_), TRUE);
    gtk_label_set_justify(GTK_LABEL(alertMessage_), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(alertMessage_), 28);

    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
    gtk_widget_add_css_class(buttons, "velmora-alert-buttons");
    alertCancel_ = gtk_button_new();
    // The button names match the keys of their texts.
    gtk_widget_set_name(alertCancel_, "try_again");
    gtk_widget_add_css_class(alertCancel_, "velmora-alert-cancel");
    alertOther_ = gtk_button_new();
    gtk_widget_set_name(alertOther_, "continueWait");
    gtk_box_append(GTK_BOX(buttons), alertCancel_);
    gtk_box_append(GTK_BOX(buttons), alertOther_);

    gtk_box_append(GTK_BOX(card), alertTitle_);
    gtk_box_append(GTK_BOX(card), alertMessage_);
    gtk_box_append(GTK_BOX(card), buttons);
    gtk_box_append(GTK_BOX(alert_), card);

    // The unary `+` turns the captureless lambda into a function pointer for `G_CALLBACK`. The
    // handler receives `this` as user data.
    g_signal_connect(alertCancel_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         static_cast<LoadingViews*>(self)->answerReminderAlert(ReminderChoice::tryAgain);
                     }),
                     this);
    g_signal_connect(alertOther_, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                         static_cast<LoadingViews*>(self)->answerReminderAlert(ReminderChoice::continueWait);
                     }),
                     this);
}

void LoadingViews::showReminderAlert(const ReminderAlertTexts& texts, std::function<void(ReminderChoice)> onChoice) {
    if (!windowOverlay_) {
        g_warning("slow-load reminder: the window is gone");
        return;
    }
    // The alert is reused, so showing it again only replaces its texts and callback; the earlier
    // callback is never called.
    if (!alert_) buildAlert();
    gtk_label_set_text(GTK_LABEL(alertTitle_), texts.title.c_str());
    gtk_label_set_text(GTK_LABEL(alertMessage_), texts.message.c_str());
    gtk_button_set_label(GTK_BUTTON(alertCancel_), texts.cancelButton.c_str());
    gtk_button_set_label(GTK_BUTTON(alertOther_), texts.otherButton.c_str());
    onChoice_ = std::move(onChoice);
    putOnTop(windowOverlay_, alert_);
    // Keyboard focus starts on the "continue waiting" button.
    gtk_widget_grab_focus(alertOther_);
}

bool LoadingViews::reminderAlertShown() const { return alert_ && gtk_widget_get_parent(alert_) != nullptr; }

void LoadingViews::closeAlert() { detachFromParent(alert_); }

void LoadingViews::answerReminderAlert(ReminderChoice choice) {
    // A click that arrives after the alert has closed is ignored.
    if (!reminderAlertShown()) return;
    // The callback is taken out and the alert closed before it runs. That way the callback can
    // show the alert again with a new callback without that callback being cleared afterwards.
    auto onChoice = std::move(onChoice_);
    onChoice_ = nullptr;
    closeAlert();
    if (!onChoice) return;
    // Exceptions from the answer are logged here, so they do not pass into GTK's signal emission.
    try {
        onChoice(choice);
    } catch (const std::exception& e) {
        g_warning("slow-load reminder: the answer failed: %s", e.what());
    } catch (...) {
        g_warning("slow-load reminder: the answer failed");
    }
}

// ---- captureView -----------------------------------------------------------

GObjectPtr<GdkTexture> captureView(GtkWidget* view, const graphene_rect_t& frame) {
    // A null, unmapped or zero-sized view, or one with no renderer, gives an empty result.
    if (!view) return {};
    const int width = gtk_widget_get_width(view);
    const int height = gtk_widget_get_height(view);
    GtkNative* native = gtk_widget_get_native(view);
    GskRenderer* renderer = native ? gtk_native_get_renderer(native) : nullptr;
    if (width <= 0 || height <= 0 || !renderer || !gtk_widget_get_mapped(view)) {
        g_warning("captureView: the view is not on screen");
        return {};
    }
    // The part of the rectangle inside the view, on whole points.
    graphene_rect_t viewRect = GRAPHENE_RECT_INIT(0.f, 0.f, static_cast<float>(width), static_cast<float>(height));
    graphene_rect_t cut;
    // Only the part of `frame` inside the view is kept: in a 300×200 view, the rectangle (250,
    // 150, 100, 100) becomes (250, 150, 50, 50).
    if (!graphene_rect_intersection(&viewRect, &frame, &cut)) {
        g_warning("captureView: the rectangle lies outside the view");
        return {};
    }
    // The edges are widened outwards to whole points: x from 10.2 to 15.7 becomes 10 to 16.
    graphene_rect_round_extents(&cut, &cut);
    if (cut.size.width < 1 || cut.size.height < 1) {
        g_warning("captureView: the rectangle lies outside the view");
        return {};
    }

    GdkPaintable* paintable = gtk_widget_paintable_new(view);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // A transparent base, so an empty view still gives an image of the size asked.
    const GdkRGBA clear{0, 0, 0, 0};
    gtk_snapshot_append_color(snapshot, &clear, &viewRect);
    // The widget is painted into the snapshot at its full size, on top of the transparent base.
    gdk_paintable_snapshot(paintable, snapshot, width, height);
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    if (!node) return {};
    // Only the cut rectangle is rendered into the texture.
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &cut);
    gsk_render_node_unref(node);
    return GObjectPtr<GdkTexture>(texture);
}

}  // namespace velmora
