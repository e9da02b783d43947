/*
 * Fills the user-notices hooks with lambdas that show each notice over the application window's
 * overlay. Success and error messages are always logged and then shown by the progress HUD. Window
 * text is shown and hidden through the overlay's window text view, while the alert goes to
 * alertWithButton whether or not an overlay exists. The overlay is read at each notice, not at
 * install time, so installWindowNotices may run before the window exists, and earlier notices are
 * only logged.
 */
#include "components/window_notices.h"

#include "app/app_delegate.h"
#include "app/user_notices.h"
#include "components/alert_msg.h"
#include "components/loading_views.h"
#include "components/progress_hud.h"
#include "platform/log_excerpt.h"

#include <glib.h>

namespace velmora {

namespace {
// Returns the current window overlay, or logs the notice under `what` and returns null.
GtkOverlay* windowOverlay(const char* what, const std::string& text) {
    GtkOverlay* overlay = AppDelegate::shared().windowOverlay;
    if (!overlay) g_message("%s (no window): %s", what, logExcerpt(text).c_str());
    return overlay;
}
}  // namespace

void installWindowNotices() {
    UserNotices& n = userNotices();
    n.showSuccess = [](const std::string& text) {
        g_message("success message: %s", logExcerpt(text).c_str());
        if (GtkOverlay* o = windowOverlay("success message", text)) ProgressHud::showSuccess(o, text);
    };
    n.showError = [](const std::string& text) {
        g_message("error message: %s", logExcerpt(text).c_str());
        if (GtkOverlay* o = windowOverlay("error message", text)) ProgressHud::showError(o, text);
    };
    n.alert = [](const std::string& title, const std::string& message, const std::string& button) {
        alertWithButton(title, message, button);
    };
    n.showWindowText = [](const std::string& text) {
        if (GtkOverlay* o = windowOverlay("window text", text)) WindowTextOverlay::on(o).show(text);
    };
    // Hiding with no overlay neither acts nor logs, since there is no text to report.
    n.hideWindowText = [] {
        if (GtkOverlay* o = AppDelegate::shared().windowOverlay) WindowTextOverlay::on(o).hide();
    };
}

}  // namespace velmora
