/*
 * Runs the code-scanning screen: an overlay with the camera preview at the bottom, a centred
 * scanning frame, and a line moved down it by a repeating timer. On load, a capture session is
 * opened through the shared opener or the default one, and its frames feed the preview. Decoded
 * codes reach captureOutput, which stops the session and timer and then calls the page's
 * completion and goes back, pushes a page, shows an in-screen alert whose Try again restarts
 * scanning, or ignores them. Every callback holds a weak alive token and does nothing once the
 * controller is gone.
 */
#include "frame/hw_reader_view_controller.h"
#include "platform/widget_style.h"

#include "components/loading_views.h"
#include "frame/navigation_controller.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"

namespace velmora {
namespace {

CaptureSessionOpener& openerSlot() {
    // A function-local static shared by every reader; an empty opener selects
    // openDefaultCaptureSession.
    static CaptureSessionOpener opener;
    return opener;
}


// CSS that paints a bundle image over the whole widget, or `fallback` when
// the bundle has no such image.
std::string imageCss(const std::string& selector, const std::string& imageName, const std::string& fallback) {
    const std::string path = bundleImagePath(imageName);
    // An empty path (the image is not in the bundle) or a failed URI conversion falls through to
    // the fallback CSS.
    if (!path.empty()) {
        if (char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr)) {
            // background-size 100% 100% stretches the image to the widget's whole box, ignoring
            // its aspect ratio.
            std::string css = selector + " { background-image: url(\"" + uri +
                              "\"); background-size: 100% 100%; background-repeat: no-repeat; }";
            g_free(uri);
            return css;
        }
    }
    return selector + " { " + fallback + " }";
}

GtkWidget* label(const std::string& text, int size, bool bold) {
    GtkWidget* l = gtk_label_new(text.c_str());
    gtk_label_set_wrap(GTK_LABEL(l), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(l), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_justify(GTK_LABEL(l), GTK_JUSTIFY_CENTER);
    gtk_label_set_max_width_chars(GTK_LABEL(l), 24);
    PangoAttrList* attrs = pango_attr_list_new();
    // The size is absolute pixels, scaled into Pango units; the label keeps its own reference to
    // the list, so unref here is balanced.
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(size * PANGO_SCALE));
    if (bold) pango_attr_list_insert(attrs, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
    gtk_label_set_attributes(GTK_LABEL(l), attrs);
    pango_attr_list_unref(attrs);
    return l;
}

struct AlertTarget {
    // Closure data for one alert button: the token is checked before `reader` is used, since the
    // button can outlive the controller.
    std::weak_ptr<char> alive;
    HwReaderViewController* reader;
    bool tryAgain;
};

}  // namespace

HwReaderViewController::HwReaderViewController(TimerSource& timers) : timers_(timers) {}

HwReaderViewController::~HwReaderViewController() {
    timer_.stop();
    if (session_) {
        // The handler is cleared before stopping, so a delivery during stop cannot reach a
        // half-destroyed controller.
        session_->setCodesHandler(nullptr);
        session_->stopRunning();
    }
}

void HwReaderViewController::setCaptureSessionOpener(CaptureSessionOpener opener) {
    // Takes effect for readers that open a session after this call; readQRcode runs from
    // viewDidLoad.
    openerSlot() = std::move(opener);
}

GtkWidget* HwReaderViewController::loadView() {
    root_ = gtk_overlay_new();
    gtk_widget_set_name(root_, "reader-screen");
    gtk_widget_set_hexpand(root_, TRUE);
    gtk_widget_set_vexpand(root_, TRUE);
    addWidgetCss(root_, "#reader-screen { background-color: #1e1e1e; }");

    // The camera's picture fills the screen, below everything.
    preview_ = gtk_picture_new();
    gtk_widget_set_name(preview_, "previewLayer");
    gtk_picture_set_can_shrink(GTK_PICTURE(preview_), TRUE);
    gtk_picture_set_content_fit(GTK_PICTURE(preview_), GTK_CONTENT_FIT_COVER);
    // Hidden until a session opens, so the dark background shows while there is no camera.
    gtk_widget_set_visible(preview_, FALSE);
    gtk_overlay_set_child(GTK_OVERLAY(root_), preview_);

    // The scanning frame, with the line running inside it.
    centerImageView_ = gtk_overlay_new();
    gtk_widget_set_name(centerImageView_, "centerImageView");
    gtk_widget_set_size_request(centerImageView_, kFrameSize, kFrameSize);
    gtk_widget_set_halign(centerImageView_, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(centerImageView_, GTK_ALIGN_CENTER);
    // Clipping keeps the scan line inside the frame as its top margin grows.
    gtk_widget_set_overflow(centerImageView_, GTK_OVERFLOW_HIDDEN);
    GtkWidget* frame = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_name(frame, "reader-frame");
    gtk_widget_set_hexpand(frame, TRUE);
    gtk_widget_set_vexpand(frame, TRUE);
    addWidgetCss(frame, imageCss("#reader-frame", "reader_kuang", "border: 2px solid #22cc66;"));
    gtk_overlay_set_child(GTK_OVERLAY(centerImageView_), frame);

    lineImgView_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_widget_set_name(lineImgView_, "lineImgView");
    // A 1-pixel-high, full-width line whose vertical position is its top margin, set by
    // updateLineLoc.
    gtk_widget_set_size_request(lineImgView_, -1, 1);
    gtk_widget_set_halign(lineImgView_, GTK_ALIGN_FILL);
    gtk_widget_set_valign(lineImgView_, GTK_ALIGN_START);
    // Not targetable, so the moving line never takes pointer input from the frame.
    gtk_widget_set_can_target(lineImgView_, FALSE);
    addWidgetCss(lineImgView_, imageCss("#lineImgView", "reader_line", "background-color: #22cc66;"));
    gtk_overlay_add_overlay(GTK_OVERLAY(centerImageView_), lineImgView_);
    gtk_overlay_add_overlay(GTK_OVERLAY(root_), centerImageView_);
    return root_;
}

void HwReaderViewController::viewDidLoad() {
    SideSuperViewController::viewDidLoad();
    navigationItem().setTitle(localizedString("qrscan"));
    readQRcode();
}

void HwReaderViewController::readQRcode() {
    const CaptureSessionOpener& opener = openerSlot();
    std::string failure;
    // The opener reports why it failed through `failure`; a null session means no camera.
    std::unique_ptr<CodeCaptureSession> opened = opener ? opener(failure) : openDefaultCaptureSession(failure);
    if (!opened) {
        cameraFailure_ = failure.empty() ? "no camera" : failure;
        g_message("没有摄像头-%s", cameraFailure_.c_str());
        // Say so on the screen, under the scanning frame.
        if (root_) {
            const LocalizedStrings& strings = LocalizedStrings::shared();
            GtkWidget* line = gtk_label_new(strings.has("noCamera") ? strings.text("noCamera").c_str()
                                                                    : "No camera was found");
            gtk_widget_set_name(line, "noCameraLine");
            addWidgetCss(line, "#noCameraLine { color: #ffffff; font-size: 16px; }");
            gtk_widget_set_halign(line, GTK_ALIGN_CENTER);
            gtk_widget_set_valign(line, GTK_ALIGN_CENTER);
            // The label is centred, then pushed down by the frame size plus a gap, so it sits
            // below the centred frame.
            gtk_widget_set_margin_top(line, kFrameSize + 48);
            gtk_widget_set_can_target(line, FALSE);
            gtk_overlay_add_overlay(GTK_OVERLAY(root_), line);
        }
        return;
    }
    session_ = std::move(opened);
    // Expires when the controller is destroyed, turning late code and preview callbacks into
    // no-ops.
    std::weak_ptr<char> alive = aliveToken();
    session_->setCodesHandler([alive, this](const std::vector<ScannedCode>& codes) {
        if (!alive.expired()) captureOutput(codes);
    });
    // Every frame the session takes is shown under the scanning frame.
    session_->setPreviewHandler([alive, this](GdkTexture* picture) {
        if (!alive.expired() && preview_) gtk_picture_set_paintable(GTK_PICTURE(preview_), GDK_PAINTABLE(picture));
    });
    if (preview_) gtk_widget_set_visible(preview_, TRUE);
    startReader();
}

void HwReaderViewController::startReader() {
    // Both guards make this idempotent: readQRcode, viewDidAppear and Try again can all call it
    // without a second session start or a stacked timer.
    if (session_ && !session_->isRunning()) session_->startRunning();
    if (!timer_.isRunning()) {
        std::weak_ptr<char> alive = aliveToken();
        timer_ = timers_.startRepeating(kLineStepSeconds, [alive, this] {
            if (!alive.expired()) updateLineLoc();
        });
    }
}

double HwReaderViewController::centerHeight() const {
    if (centerImageView_) {
        const int allocated = gtk_widget_get_height(centerImageView_);
        // Before allocation the height is 0, so the constant frame size stands in.
        if (allocated > 0) return allocated;
    }
    return kFrameSize;
}

void HwReaderViewController::updateLineLoc() {
    // Each tick moves the line to scanLineNextY of its position within the frame's current height.
    lineY_ = scanLineNextY(lineY_, centerHeight());
    if (lineImgView_) gtk_widget_set_margin_top(lineImgView_, static_cast<int>(lineY_));
}

void HwReaderViewController::handleFrame(GdkTexture* frame) {
    if (!session_ || !frame) return;
    // Keep the session through the delivery: the result may end this screen.
    std::shared_ptr<CodeCaptureSession> session = session_;
    session->handleFrame(frame);  // shown, then read; a stopped session's preview stays frozen
}

void HwReaderViewController::captureOutput(const std::vector<ScannedCode>& codes) {
    // The session stops on every delivery, before the codes are looked at.
    if (session_) session_->stopRunning();
    if (codes.empty()) return;
    const ScanResult result = scanResultFor(codes, hasCompletionHandler());
    g_message("=======%s", logExcerpt(result.text).c_str());
    // The line stops for every non-empty result; Try again restarts both it and the session
    // through startReader.
    timer_.stop();
    switch (result.kind) {
        case ScanResultKind::Completion: {
            std::weak_ptr<char> alive = aliveToken();
            // A local copy runs the handler independently of the member; exceptions are caught and
            // logged so the screen still goes back.
            CompletionHandler handler = completionHandler_;
            try {
                handler(result.text);
            } catch (const std::exception& e) {
                g_warning("scanner: the page's completion failed: %s", e.what());
            } catch (...) {
                g_warning("scanner: the page's completion failed");
            }
            // The handler may already have released this screen, so going back is skipped when the
            // token has expired.
            if (!alive.expired()) goBackView();  // may release this screen
            return;
        }
        case ScanResultKind::OpenPage:
            openAsPage(result.text);
            return;
        case ScanResultKind::ShowAlert:
            showAlert(result.text);
            return;
        case ScanResultKind::Ignore:
            return;
    }
}

void HwReaderViewController::openAsPage(const std::string& text) {
    CustomNavigationController* nav = navigationController();
    // Outside a navigation container the page cannot be pushed, so the text is only logged.
    if (!nav) {
        g_warning("scanner: not in a navigation container; %s is not opened", logExcerpt(text).c_str());
        return;
    }
    const auto& make = sideScreenLinks().makeScannedPage;
    std::shared_ptr<ViewController> page = make ? make(text) : nullptr;
    // When makeScannedPage is unset or returns null, a placeholder page for the text is pushed
    // instead.
    if (!page) page = makeAddressPlaceholder(text);
    nav->pushViewController(std::move(page), true);
}

void HwReaderViewController::showAlert(const std::string& text) {
    if (!root_) return;
    // The alert is built once and reused; later calls only replace the message and show it again.
    if (!alert_) {
        alert_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
        gtk_widget_set_name(alert_, "reader-alert");
        gtk_widget_set_halign(alert_, GTK_ALIGN_CENTER);
        gtk_widget_set_valign(alert_, GTK_ALIGN_CENTER);
        gtk_widget_set_size_request(alert_, 270, -1);
        addWidgetCss(alert_, "#reader-alert { background-color: #f7f7f7; border-radius: 12px; padding: 18px 14px 10px 14px; }"
                       " #reader-alert button { min-height: 36px; }");
        gtk_box_append(GTK_BOX(alert_), label(localizedString("goodInfo"), 17, true));
        alertMessage_ = label("", 13, false);
        gtk_widget_set_name(alertMessage_, "alert-message");
        gtk_label_set_selectable(GTK_LABEL(alertMessage_), TRUE);
        gtk_box_append(GTK_BOX(alert_), alertMessage_);
        GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
        for (bool tryAgain : {false, true}) {
            GtkWidget* button = gtk_button_new_with_label(localizedString(tryAgain ? "try_again" : "cancel").c_str());
            gtk_widget_set_name(button, tryAgain ? "try_again" : "cancel");
            // Each button owns a heap AlertTarget, freed by the destroy notify when its handler is
            // disconnected.
            g_signal_connect_data(
                button, "clicked",
                G_CALLBACK(+[](GtkButton*, gpointer data) {
                    auto* target = static_cast<AlertTarget*>(data);
                    if (!target->alive.expired()) target->reader->answerAlert(target->tryAgain);
                }),
                new AlertTarget{aliveToken(), this, tryAgain},
                [](gpointer data, GClosure*) { delete static_cast<AlertTarget*>(data); }, GConnectFlags(0));
            gtk_box_append(GTK_BOX(buttons), button);
        }
        gtk_box_append(GTK_BOX(alert_), buttons);
        gtk_overlay_add_overlay(GTK_OVERLAY(root_), alert_);
    }
    gtk_label_set_text(GTK_LABEL(alertMessage_), text.c_str());
    gtk_widget_set_visible(alert_, TRUE);
}

bool HwReaderViewController::isAlertShown() const { return alert_ && gtk_widget_get_visible(alert_); }

void HwReaderViewController::answerAlert(bool tryAgain) {
    // A second click after the alert has closed is ignored; Cancel only hides it, leaving the
    // session and line stopped.
    if (!isAlertShown()) return;
    gtk_widget_set_visible(alert_, FALSE);
    if (tryAgain) startReader();
}

void HwReaderViewController::viewDidAppear(bool animated) {
    SideSuperViewController::viewDidAppear(animated);
    startReader();
}

void HwReaderViewController::viewWillDisappear(bool animated) {
    SideSuperViewController::viewWillDisappear(animated);
    // Only the line timer stops here; the session is left as it is, and viewDidAppear restarts
    // both.
    timer_.stop();
}

}  // namespace velmora
