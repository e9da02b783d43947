/*
 * Puts two full-window covers over the app's window overlay at launch: an advertisement picture
 * with a countdown skip button and a tap-to-open link, and a preload screen with a bundle picture
 * plus a spinner or a turning image. Each cover is removed by its own one-shot timer from timers_.
 * Both views are owned through ref_sink, so they outlive detaching and are released on replacement
 * or in the destructor. AppDelegate::isHideHud is kept true while either cover has a parent. One
 * shared instance lives in a static slot; resetShared destroys it, which stops its timers and
 * rotation.
 */
#include "frame/launch_covers.h"

#include "components/keyboard_access.h"

#include "app/app_delegate.h"
#include "app/notification_center.h"
#include "components/bundle_image.h"
#include "components/view_controller.h"
#include "config/strings_xml.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "services/launch_image_refresh.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace velmora {

namespace {

// A function-local static, created on first use; shared() fills it lazily.
std::unique_ptr<LaunchCovers>& sharedSlot() {
    static std::unique_ptr<LaunchCovers> slot;
    return slot;
}

// The window's size in points (its default size before it is laid out).
std::pair<int, int> windowSize() {
    AppDelegate& app = AppDelegate::shared();
    // Widget sizes are 0 before layout, hence the fallbacks below.
    int width = app.windowOverlay ? gtk_widget_get_width(GTK_WIDGET(app.windowOverlay)) : 0;
    int height = app.windowOverlay ? gtk_widget_get_height(GTK_WIDGET(app.windowOverlay)) : 0;
    if ((width <= 0 || height <= 0) && app.window) gtk_window_get_default_size(app.window, &width, &height);
    // A fixed 390 by 844 when neither the overlay nor the window knows its size.
    if (width <= 0 || height <= 0) return {390, 844};
    return {width, height};
}

// The picture in `file` scaled once to the window's size: drawing a
// full-size launch picture scaled on every frame costs more than the page's
// own first paint. Null when the file does not decode.
GdkTexture* windowSizedTexture(const std::filesystem::path& file, GError** error, bool keepAspect = false) {
    auto [width, height] = windowSize();
    if (keepAspect) {
        // Big enough to cover the window in both directions once shown.
        int w = 0, h = 0;
        if (gdk_pixbuf_get_file_info(file.c_str(), &w, &h) && w > 0 && h > 0) {
            // The larger ratio makes both sides cover the window. For a 1000x1000 picture in a
            // 390x844 window, the ratios are 0.39 and 0.844, giving 844x844: full height, cut at
            // the sides.
            const double scale = std::max(static_cast<double>(width) / w, static_cast<double>(height) / h);
            width = std::max(1, static_cast<int>(w * scale + 0.5));
            height = std::max(1, static_cast<int>(h * scale + 0.5));
        }
    }
    // keepAspect is passed as preserve-aspect-ratio; without it the picture is stretched to
    // exactly the window's size.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_scale(file.c_str(), width, height, keepAspect, error);
    if (!pixbuf) return nullptr;
    // gdk_texture_new_for_pixbuf is deprecated, so its warning is silenced around this one call.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GdkTexture* texture = gdk_texture_new_for_pixbuf(pixbuf);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(pixbuf);
    return texture;
}

// A picture filling the window, whatever its own aspect.
GtkWidget* fillingPicture(GdkPaintable* paintable) {
    GtkWidget* picture = gtk_picture_new_for_paintable(paintable);
    // FILL stretches, but the textures come pre-sized to the window, so nothing is distorted while
    // the window keeps that size.
    gtk_picture_set_content_fit(GTK_PICTURE(picture), GTK_CONTENT_FIT_FILL);
    gtk_picture_set_can_shrink(GTK_PICTURE(picture), TRUE);
    gtk_widget_set_hexpand(picture, TRUE);
    gtk_widget_set_vexpand(picture, TRUE);
    hideFromScreenReaders(picture);  // a cover, nothing to read
    return picture;
}

// The display time of the advertisement: the stored "remark" when it is a
// non-empty text (its integer value; not a number gives 0), otherwise 3 s.
int displaySeconds() {
    auto remark = UserDefaults::standard().stringForKey("remark");
    // A remark of "5" gives 5 seconds.
    if (remark && !remark->empty()) return textIntValue(std::string_view(*remark));
    return 3;
}

}  // namespace

LaunchCovers& LaunchCovers::shared() {
    auto& slot = sharedSlot();
    if (!slot) slot = std::make_unique<LaunchCovers>();
    return *slot;
}

void LaunchCovers::resetShared() { sharedSlot().reset(); }

LaunchCovers::LaunchCovers(TimerSource& timers) : timers_(timers) {}

LaunchCovers::~LaunchCovers() {
    // The timers and the tick callback are stopped first, so none fires into a half-destroyed
    // object. Then each view is detached and the reference taken by ref_sink is dropped.
    launchTimer_.stop();
    preloadTimer_.stop();
    stopRotation();
    skipButton_.reset();
    for (GtkWidget* view : {launchImgView_, prepLoadingImgView_}) {
        if (!view) continue;
        detachFromParent(view);
        g_object_unref(view);
    }
}

// Shown means attached. launchImgViewRemove only detaches, so the view can exist without being
// shown.
bool LaunchCovers::advertisementShown() const { return launchImgView_ && gtk_widget_get_parent(launchImgView_); }

bool LaunchCovers::preloadShown() const { return prepLoadingImgView_ && gtk_widget_get_parent(prepLoadingImgView_); }

// The HUD stays hidden while either cover is up.
void LaunchCovers::recomputeHideHud() { AppDelegate::shared().isHideHud = advertisementShown() || preloadShown(); }

// ---- Launch advertisement ---------------------------------------------------

void LaunchCovers::launchImageAd() {
    AppDelegate& app = AppDelegate::shared();
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    // With no appsid, an empty id is passed.
    const std::filesystem::path file = launchImageFile(config.appsid().value_or(""));
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    // A missing or empty file, or no window overlay, means no advertisement; the server refresh
    // below still runs.
    if (!ec && size > 0 && app.windowOverlay) {
        GError* error = nullptr;
        GdkTexture* texture = windowSizedTexture(file, &error);
        if (!texture) {
            // A blank cover with a countdown helps nobody: no advertisement.
            g_warning("launch advertisement: %s does not decode (%s); none shown", file.c_str(),
                      error ? error->message : "unknown");
            g_clear_error(&error);
        } else {
            app.isHideHud = true;
            // A second call replaces the earlier cover and drops its reference.
            if (launchImgView_) {
                detachFromParent(launchImgView_);
                g_object_unref(launchImgView_);
            }
            launchImgView_ = gtk_overlay_new();
            // Sinks the floating reference, so this object owns the view even after it is
            // detached.
            g_object_ref_sink(launchImgView_);
            gtk_widget_add_css_class(launchImgView_, "velmora-launch-ad");
            gtk_overlay_set_child(GTK_OVERLAY(launchImgView_), fillingPicture(GDK_PAINTABLE(texture)));
            g_object_unref(texture);
            GtkGesture* tap = gtk_gesture_click_new();
            std::weak_ptr<int> alive = alive_;
            // A release anywhere on the cover calls openAdLink.
            g_signal_connect_data(tap, "released",
                                  G_CALLBACK(+[](GtkGestureClick*, int, double, double, gpointer data) {
                                      auto* self = static_cast<LaunchCovers*>(data);
                                      self->openAdLink();
                                  }),
                                  this, nullptr, GConnectFlags(0));
            gtk_widget_add_controller(launchImgView_, GTK_EVENT_CONTROLLER(tap));
            gtk_widget_set_can_target(launchImgView_, TRUE);
            gtk_overlay_add_overlay(app.windowOverlay, launchImgView_);

            const int seconds = displaySeconds();
            // Both this timer and the skip button end the advertisement through
            // launchImgViewRemove.
            launchTimer_ = timers_.startOneShot(seconds, [this] { launchImgViewRemove(); });
            const int width = windowSize().first;
            // A 70x35 button with its right edge 15 points from the window's edge, 20 from the
            // top. For a width of 390, x is 305.
            const graphene_rect_t frame = GRAPHENE_RECT_INIT(static_cast<float>(width - 85), 20, 70, 35);
            skipButton_ = CustomDoneBtn::initWithFrame(frame, seconds, timers_);
            skipButton_->setCompletionHandler([this] { launchImgViewRemove(); });
            gtk_overlay_add_overlay(GTK_OVERLAY(launchImgView_), skipButton_->widget());
        }
    }
    // Runs whether or not an advertisement was shown.
    loadLaunchImageFromServer();
}

void LaunchCovers::launchImgViewRemove() {
    AppDelegate& app = AppDelegate::shared();
    app.isHideHud = false;
    detachFromParent(launchImgView_);
    // The HUD is cleared, then hidden again if the preload screen is still up.
    if (preloadShown()) app.isHideHud = true;
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    // In landscape mode "1", isFull comes from a bool stored under the appsid key; without an
    // appsid it is false.
    if (textIs(config.isLandscape(), "1")) {
        app.isFull = config.appsid() ? UserDefaults::standard().boolForKey(*config.appsid()) : false;
    } else {
        app.isFull = false;
    }
}

void LaunchCovers::openAdLink() {
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    const auto link = UserDefaults::standard().stringForKey(launchImageLinkKey(config.appsid().value_or("")));
    if (!link || link->empty()) return;  // the advertisement stays until its time is up
    launchImgViewRemove();
    // Stops further taps on the cover after the link was taken.
    if (launchImgView_) gtk_widget_set_can_target(launchImgView_, FALSE);
    // The link is handed on as the "url" entry of the notification.
    NotificationCenter::defaultCenter().post(notifications::kTuisongWebUrl, {{"url", *link}});
}

// ---- Preload screen ---------------------------------------------------------

namespace {

void drawTurningImage(GtkDrawingArea*, cairo_t* cr, int width, int height, gpointer data) {
    const auto* covers = static_cast<const LaunchCovers*>(data);
    const BundleImage* image = covers->turningImage();
    if (!image) return;
    // A soft dark disc under the image keeps it visible on a picture of its
    // own colour.
    cairo_save(cr);
    // The disc's radius is half the smaller side plus 3.
    cairo_arc(cr, width / 2.0, height / 2.0, std::min(width, height) / 2.0 + 3, 0, 2 * G_PI);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);
    cairo_restore(cr);
    // Translating to the centre, rotating, and translating back turns the image about its centre,
    // not its corner.
    cairo_translate(cr, width / 2.0, height / 2.0);
    cairo_rotate(cr, covers->rotationDegrees() * G_PI / 180.0);
    cairo_translate(cr, -width / 2.0, -height / 2.0);
    // The image keeps its 25 points inside the disc's margin.
    image->draw(cr, Rect{3, 3, static_cast<double>(width) - 6, static_cast<double>(height) - 6});
}

}  // namespace

void LaunchCovers::prepLoading() {
    AppDelegate& app = AppDelegate::shared();
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    // PreloadState "0" turns the preload screen off.
    if (textIs(config.PreloadState(), "0")) return;
    if (!app.windowOverlay) return;
    app.isHideHud = true;
    // A second call replaces the earlier screen, stopping its rotation first.
    if (prepLoadingImgView_) {
        stopRotation();
        detachFromParent(prepLoadingImgView_);
        g_object_unref(prepLoadingImgView_);
    }
    prepLoadingImgView_ = gtk_overlay_new();
    g_object_ref_sink(prepLoadingImgView_);
    gtk_widget_add_css_class(prepLoadingImgView_, "velmora-preload");
    const std::filesystem::path picture = bundleImageFile("Default-2208");
    GtkWidget* child = nullptr;
    // An empty path means the bundle has no such picture; a blank picture is used instead.
    if (!picture.empty()) {
        // The picture keeps its aspect (a circle stays round): it covers the
        // window, cut at the edges that do not fit.
        GdkTexture* texture = windowSizedTexture(picture, nullptr, true);
        if (texture) {
            child = fillingPicture(GDK_PAINTABLE(texture));
            gtk_picture_set_content_fit(GTK_PICTURE(child), GTK_CONTENT_FIT_COVER);
            g_object_unref(texture);
        }
    }
    if (!child) {
        g_message("preload screen: no picture \"Default-2208\" in the bundle");
        child = gtk_picture_new();
    }
    hideFromScreenReaders(child);  // a cover, nothing to read
    gtk_overlay_set_child(GTK_OVERLAY(prepLoadingImgView_), child);

    // Spinner and turning image sit 100 points below the centre.
    auto placeBelowCentre = [](GtkWidget* w) {
        gtk_widget_set_halign(w, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(w, GTK_ALIGN_CENTER);
        // Centred with a 200-point top margin, the widget's centre moves down by half of that, 100
        // points.
        gtk_widget_set_margin_top(w, 200);
    };
    // Cleared so that a spinner or no indicator leaves no stale widget for stopRotation.
    turningImage_ = nullptr;
    // "0" gives a spinner and "1" the turning image; any other value shows neither.
    if (textIs(config.PreloadImg(), "0")) {
        GtkWidget* spinner = gtk_spinner_new();
        gtk_widget_set_size_request(spinner, 20, 20);
        placeBelowCentre(spinner);
        gtk_spinner_start(GTK_SPINNER(spinner));
        gtk_overlay_add_overlay(GTK_OVERLAY(prepLoadingImgView_), spinner);
    } else if (textIs(config.PreloadImg(), "1")) {
        // Loaded once: the image is drawn on every frame while it turns.
        turningPicture_ = BundleImage::named("newviewpagerprogress");
        turningImage_ = gtk_drawing_area_new();
        gtk_drawing_area_set_content_width(GTK_DRAWING_AREA(turningImage_), 31);
        gtk_drawing_area_set_content_height(GTK_DRAWING_AREA(turningImage_), 31);
        gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(turningImage_), drawTurningImage, this, nullptr);
        placeBelowCentre(turningImage_);
        gtk_overlay_add_overlay(GTK_OVERLAY(prepLoadingImgView_), turningImage_);
        startRotation();
    }
    gtk_overlay_add_overlay(app.windowOverlay, prepLoadingImgView_);

    const double configured = textDoubleValue(config.PreloadTime());
    // A missing, non-numeric or non-positive time gives 5 seconds.
    const double seconds = configured > 0 ? configured : 5.0;
    preloadTimer_ = timers_.startOneShot(seconds, [this] { prepLoadingImgRemove(); });
}

void LaunchCovers::prepLoadingImgRemove() {
    // Rotation stops before the view is detached.
    stopRotation();
    detachFromParent(prepLoadingImgView_);
    // Recomputed rather than cleared, since the advertisement may still be up.
    recomputeHideHud();
}

void LaunchCovers::startRotation() {
    stopRotation();
    rotationDegrees_ = 0;
    // -1 marks no start yet; the first tick records the frame time as the start.
    rotationStartUs_ = -1;
    // The tick id is kept so stopRotation can remove it. turningImage_ must already exist here.
    rotationTick_ = gtk_widget_add_tick_callback(turningImage_, rotate, this, nullptr);
}

void LaunchCovers::stopRotation() {
    // Acts only when a tick is registered; zeroing the id makes repeated stops harmless.
    if (rotationTick_ && turningImage_) gtk_widget_remove_tick_callback(turningImage_, rotationTick_);
    rotationTick_ = 0;
}

gboolean LaunchCovers::rotate(GtkWidget* widget, GdkFrameClock* clock, gpointer data) {
    auto* self = static_cast<LaunchCovers*>(data);
    const gint64 now = gdk_frame_clock_get_frame_time(clock);
    if (self->rotationStartUs_ < 0) self->rotationStartUs_ = now;
    const double seconds = static_cast<double>(now - self->rotationStartUs_) / 1e6;
    // Angle from elapsed frame time, so frame-rate changes do not alter the speed; fmod keeps it
    // within 0 to 360.
    self->rotationDegrees_ = std::fmod(seconds * kRotationDegreesPerSecond, 360.0);
    gtk_widget_queue_draw(widget);
    // Keeps running until stopRotation removes it.
    return G_SOURCE_CONTINUE;
}

}  // namespace velmora
