/*
 * A full-window image pager. `build` creates a title bar with Done; a stage overlay holding the
 * picture, a spinner, a missing-image placeholder and ‹ › pager buttons; and a bottom row with the
 * description and an action button. The data source supplies the count, titles, descriptions,
 * addresses and whether the action button shows; the delegate hears Done and action taps.
 * `showFrom` and `reloadData` read the count and call `showIndex`, which updates the labels and
 * buttons, then `loadCurrent` opens the image stream and decodes it asynchronously within the
 * window's pixel size. A generation counter, bumped by each load and by `hide`, makes late results
 * from older loads be dropped.
 */
#include "components/photo_browser.h"

#include "components/view_controller.h"
#include "platform/image_fetch.h"
#include "platform/widget_style.h"

#include <cmath>

namespace velmora {

namespace {

// Every rule is scoped under the root's class, so other widgets are untouched.
constexpr const char* kBrowserCss =
    ".velmora-photo-browser { background: black; }"
    ".velmora-photo-browser label { color: white; }"
    ".velmora-photo-browser .velmora-photo-title { font-weight: bold; font-size: 17px; }"
    ".velmora-photo-browser button { color: white; background: rgba(255,255,255,0.12); border: none; }"
    ".velmora-photo-browser .velmora-photo-pager { font-size: 28px; min-width: 40px; min-height: 60px; }";

GtkWidget* textButton(const char* text) { return gtk_button_new_with_label(text); }

using WeakBrowser = std::weak_ptr<PhotoBrowser>;

// One per button, freed by the closure's destroy notify. The weak pointer makes a click arriving
// after the browser is gone do nothing.
struct Click {
    WeakBrowser browser;
    void (*fn)(PhotoBrowser&);
};

void onClicked(GtkButton*, gpointer data) {
    auto* click = static_cast<Click*>(data);
    if (auto b = click->browser.lock()) click->fn(*b);
}

// Only fast, mostly horizontal swipes page. Examples: vx=-500, vy=200 shows the next image; vx=250
// is ignored as too slow; vx=400, vy=-600 is ignored as mostly vertical.
void onSwipe(GtkGestureSwipe*, double vx, double vy, gpointer data) {
    auto b = static_cast<WeakBrowser*>(data)->lock();
    if (!b || std::fabs(vx) < 300 || std::fabs(vx) < std::fabs(vy)) return;
    if (vx < 0) b->showNext();
    else b->showPrevious();
}

gboolean onKeyPressed(GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer data) {
    auto b = static_cast<WeakBrowser*>(data)->lock();
    // TRUE stops the key here, and unhandled keys keep propagating.
    return b && b->handleKey(keyval) ? TRUE : FALSE;
}

// Frees the weak pointer that was given to a swipe or key handler when its closure goes.
void freeWeak(gpointer data, GClosure*) { delete static_cast<WeakBrowser*>(data); }

}  // namespace

// Construction and `build` are split because `weak_from_this` only works once the shared_ptr owns
// the object.
std::shared_ptr<PhotoBrowser> PhotoBrowser::make(PhotoBrowserDataSource& source, PhotoBrowserDelegate& delegate) {
    std::shared_ptr<PhotoBrowser> browser(new PhotoBrowser(source, delegate));
    browser->build();
    return browser;
}

PhotoBrowser::PhotoBrowser(PhotoBrowserDataSource& source, PhotoBrowserDelegate& delegate)
    : source_(source), delegate_(delegate) {}

// A pending open or decode is cancelled, and the root is taken off its overlay before the
// browser's own reference is dropped.
PhotoBrowser::~PhotoBrowser() {
    if (decoding_) g_cancellable_cancel(decoding_.get());
    if (root_) {
        removeFromOverlay(root_);
        g_object_unref(root_);
    }
}

void PhotoBrowser::build() {
    addDisplayCss(kBrowserCss);
    root_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Sinking gives the browser its own reference, so the root survives `hide` taking it off the
    // overlay and can be shown again.
    g_object_ref_sink(root_);
    gtk_widget_add_css_class(root_, "velmora-photo-browser");
    gtk_widget_set_hexpand(root_, TRUE);
    gtk_widget_set_vexpand(root_, TRUE);
    gtk_widget_set_focusable(root_, TRUE);

    std::weak_ptr<PhotoBrowser> weak = weak_from_this();
    // Each button gets its own heap `Click`, freed when that button's closure is destroyed.
    auto connectClick = [this](GtkWidget* button, void (*fn)(PhotoBrowser&)) {
        g_signal_connect_data(button, "clicked", G_CALLBACK(onClicked), new Click{weak_from_this(), fn},
                              [](gpointer data, GClosure*) { delete static_cast<Click*>(data); }, GConnectFlags(0));
    };

    // Title bar: the title in the middle, Done at the end.
    GtkWidget* top = gtk_center_box_new();
    gtk_widget_set_margin_top(top, 8);
    gtk_widget_set_margin_start(top, 8);
    gtk_widget_set_margin_end(top, 8);
    title_ = gtk_label_new("");
    gtk_widget_add_css_class(title_, "velmora-photo-title");
    gtk_center_box_set_center_widget(GTK_CENTER_BOX(top), title_);
    GtkWidget* done = textButton("Done");
    connectClick(done, [](PhotoBrowser& b) { b.tapDone(); });
    gtk_center_box_set_end_widget(GTK_CENTER_BOX(top), done);
    gtk_box_append(GTK_BOX(root_), top);

    // The image, with the spinner, the placeholder and the pager buttons over it.
    GtkWidget* stage = gtk_overlay_new();
    gtk_widget_set_vexpand(stage, TRUE);
    picture_ = gtk_picture_new();
    gtk_picture_set_can_shrink(GTK_PICTURE(picture_), TRUE);
    gtk_picture_set_content_fit(GTK_PICTURE(picture_), GTK_CONTENT_FIT_CONTAIN);
    gtk_widget_set_vexpand(picture_, TRUE);
    gtk_overlay_set_child(GTK_OVERLAY(stage), picture_);
    spinner_ = gtk_spinner_new();
    gtk_widget_set_size_request(spinner_, 32, 32);
    gtk_widget_set_halign(spinner_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(spinner_, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), spinner_);
    placeholder_ = gtk_image_new_from_icon_name("image-missing");
    gtk_image_set_pixel_size(GTK_IMAGE(placeholder_), 64);
    gtk_widget_set_halign(placeholder_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(placeholder_, GTK_ALIGN_CENTER);
    gtk_overlay_add_overlay(GTK_OVERLAY(stage), placeholder_);
    previous_ = textButton("‹");
    next_ = textButton("›");
    for (GtkWidget* pager : {previous_, next_}) {
        gtk_widget_add_css_class(pager, "velmora-photo-pager");
        gtk_widget_set_valign(pager, GTK_ALIGN_CENTER);
        gtk_overlay_add_overlay(GTK_OVERLAY(stage), pager);
    }
    gtk_widget_set_halign(previous_, GTK_ALIGN_START);
    gtk_widget_set_halign(next_, GTK_ALIGN_END);
    connectClick(previous_, [](PhotoBrowser& b) { b.showPrevious(); });
    connectClick(next_, [](PhotoBrowser& b) { b.showNext(); });
    gtk_box_append(GTK_BOX(root_), stage);

    // A horizontal swipe pages: leftwards to the next image.
    GtkGesture* swipe = gtk_gesture_swipe_new();
    // With touch-only off, mouse drags also count as swipes.
    gtk_gesture_single_set_touch_only(GTK_GESTURE_SINGLE(swipe), FALSE);
    g_signal_connect_data(swipe, "swipe", G_CALLBACK(onSwipe), new WeakBrowser(weak), freeWeak, GConnectFlags(0));
    gtk_widget_add_controller(stage, GTK_EVENT_CONTROLLER(swipe));

    // The bottom: the description and the action button.
    GtkWidget* bottom = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_widget_set_margin_start(bottom, 12);
    gtk_widget_set_margin_end(bottom, 12);
    gtk_widget_set_margin_bottom(bottom, 12);
    description_ = gtk_label_new("");
    gtk_widget_set_hexpand(description_, TRUE);
    gtk_label_set_xalign(GTK_LABEL(description_), 0);
    gtk_box_append(GTK_BOX(bottom), description_);
    action_ = textButton("…");
    // The delegate is given the index shown at the moment of the tap.
    connectClick(action_, [](PhotoBrowser& b) { b.delegate_.photoBrowserDidTapAction(b, b.index_); });
    gtk_box_append(GTK_BOX(bottom), action_);
    gtk_box_append(GTK_BOX(root_), bottom);

    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect_data(keys, "key-pressed", G_CALLBACK(onKeyPressed), new WeakBrowser(weak), freeWeak,
                          GConnectFlags(0));
    // The key controller is on the focusable root, which `showFrom` focuses, so the arrow keys and
    // Escape reach `handleKey`.
    gtk_widget_add_controller(root_, keys);
}

void PhotoBrowser::showFrom(GtkOverlay* overlay, size_t index) {
    if (!overlay) {
        g_warning("photo browser: no window to show in");
        return;
    }
    GtkWidget* parent = gtk_widget_get_parent(root_);
    if (parent != GTK_WIDGET(overlay)) {
        removeFromOverlay(root_);
        gtk_overlay_add_overlay(overlay, root_);
    } else {
        // On top of anything added since.
        gtk_overlay_remove_overlay(overlay, root_);
        gtk_overlay_add_overlay(overlay, root_);
    }
    gtk_widget_set_visible(root_, TRUE);
    // The count is read again on each show, and an index out of range falls back to 0. Example:
    // with a count of 3, index 5 shows image 0; with a count of 0, `showIndex(0)` clears
    // everything.
    count_ = source_.numberOfPhotos(*this);
    showIndex(index < count_ ? index : 0);
    gtk_widget_grab_focus(root_);
}

void PhotoBrowser::hide(std::function<void()> completion) {
    // Bumping the generation turns any in-flight open or decode result stale before it is
    // cancelled. The completion then runs synchronously.
    generation_++;
    if (decoding_) g_cancellable_cancel(decoding_.get());
    gtk_widget_set_visible(root_, FALSE);
    removeFromOverlay(root_);
    if (completion) completion();
}

void PhotoBrowser::reloadData() {
    count_ = source_.numberOfPhotos(*this);
    // The current index is kept if it is still within the new count; otherwise the first image is
    // shown.
    showIndex(index_ < count_ ? index_ : 0);
}

bool PhotoBrowser::isShown() const { return root_ && gtk_widget_get_parent(root_) && gtk_widget_get_visible(root_); }

std::string PhotoBrowser::titleText() const { return gtk_label_get_text(GTK_LABEL(title_)); }
std::string PhotoBrowser::descriptionText() const { return gtk_label_get_text(GTK_LABEL(description_)); }

void PhotoBrowser::showNext() {
    // There is no wrap-around: at the last image, or with no images at all, nothing happens.
    if (index_ + 1 < count_) showIndex(index_ + 1);
}

void PhotoBrowser::showPrevious() {
    if (index_ > 0) showIndex(index_ - 1);
}

void PhotoBrowser::tapDone() { delegate_.photoBrowserDidTapDone(*this); }

bool PhotoBrowser::handleKey(guint keyval) {
    switch (keyval) {
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: showPrevious(); return true;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: showNext(); return true;
    case GDK_KEY_Escape: tapDone(); return true;
    default: return false;
    }
}

void PhotoBrowser::showIndex(size_t index) {
    // With a count of 0 the source is never asked, both labels are emptied and every button is
    // hidden.
    index_ = index;
    const bool any = count_ > 0;
    gtk_label_set_text(GTK_LABEL(title_), any ? source_.photoTitle(*this, index).c_str() : "");
    gtk_label_set_text(GTK_LABEL(description_), any ? source_.photoDescription(*this, index).c_str() : "");
    gtk_widget_set_visible(action_, any && source_.showsActionButton(*this, index));
    gtk_widget_set_visible(previous_, any && index > 0);
    gtk_widget_set_visible(next_, any && index + 1 < count_);
    loadCurrent();
}

void PhotoBrowser::setState(ImageState state) {
    state_ = state;
    gtk_widget_set_visible(spinner_, state == ImageState::Loading);
    gtk_spinner_set_spinning(GTK_SPINNER(spinner_), state == ImageState::Loading);
    gtk_widget_set_visible(placeholder_, state == ImageState::Failed);
    // Any state but Shown drops the held image and clears the picture, so Loading or Failed never
    // shows a stale image.
    if (state != ImageState::Shown) {
        image_.reset();
        gtk_picture_set_paintable(GTK_PICTURE(picture_), nullptr);
    }
}

void PhotoBrowser::loadCurrent() {
    // Bumped before the old load is cancelled, so the callbacks of the old load carry an outdated
    // number and return early.
    const unsigned generation = ++generation_;
    if (decoding_) g_cancellable_cancel(decoding_.get());
    decoding_.reset();
    if (count_ == 0) {
        setState(ImageState::None);
        return;
    }
    setState(ImageState::Loading);
    decoding_.reset(g_cancellable_new());
    std::weak_ptr<PhotoBrowser> weak = weak_from_this();
    openImageStream(source_.photoAddress(*this, index_), decoding_.get(),
                    [weak, generation](GInputStream* stream, const std::string& failure) {
        auto browser = weak.lock();
        // The browser may be gone, or a newer load or `hide` may have replaced this one; in either
        // case the result is dropped.
        if (!browser || browser->generation_ != generation) return;
        if (!stream) {
            browser->decoded(generation, nullptr, failure);
            return;
        }
        // Decode off the main loop, bounded by the
        // window's size in pixels. Not laid out yet on its first show: the
        // overlay it covers has the same size.
        GtkWidget* area = browser->root_;
        // Before its first layout the root is 0 or 1 pixels wide, so the parent overlay it will
        // fill is measured instead.
        if (gtk_widget_get_width(area) <= 1 && gtk_widget_get_parent(area)) area = gtk_widget_get_parent(area);
        // Example: an 800×600 area at scale 2 bounds the decode to 1600×1200, and TRUE keeps the
        // image's aspect ratio within that box.
        const int scale = std::max(1, gtk_widget_get_scale_factor(area));
        const int width = std::max(1, gtk_widget_get_width(area)) * scale;
        const int height = std::max(1, gtk_widget_get_height(area)) * scale;
        struct Decode {
            std::weak_ptr<PhotoBrowser> browser;
            unsigned generation;
        };
        // The same cancellable lets `hide` or the next load abort the decode. The `Decode` record
        // is taken back into a unique_ptr inside the callback, so it is freed on every path.
        gdk_pixbuf_new_from_stream_at_scale_async(
            stream, width, height, TRUE, browser->decoding_.get(),
            [](GObject*, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Decode> d(static_cast<Decode*>(data));
                GError* error = nullptr;
                GdkPixbuf* image = gdk_pixbuf_new_from_stream_finish(result, &error);
                std::string why = error ? error->message : "";
                g_clear_error(&error);
                auto b = d->browser.lock();
                if (!b || b->generation_ != d->generation) {
                    // No one will take the stale image, so its reference is released here.
                    if (image) g_object_unref(image);
                    return;
                }
                b->decoded(d->generation, image, why);
            },
            new Decode{weak, generation});
    });
}

void PhotoBrowser::decoded(unsigned generation, GdkPixbuf* image, const std::string& failure) {
    if (!image) {
        // The index is logged as 1-based: the first image shows as 1.
        g_message("photo browser: image %zu could not be shown: %s", index_ + 1, failure.c_str());
        setState(ImageState::Failed);
        return;
    }
    // `image_` takes over the reference returned by the decode.
    image_.reset(image);
    GdkTexture* texture = gdk_texture_new_for_pixbuf(image);
    gtk_picture_set_paintable(GTK_PICTURE(picture_), GDK_PAINTABLE(texture));
    g_object_unref(texture);
    // Sets the state directly and hides the spinner and placeholder here, so the picture just set
    // is left in place.
    state_ = ImageState::Shown;
    gtk_widget_set_visible(spinner_, FALSE);
    gtk_spinner_set_spinning(GTK_SPINNER(spinner_), FALSE);
    gtk_widget_set_visible(placeholder_, FALSE);
}

}  // namespace velmora
