/*
 * Logs each alert's title and message in shortened form through logExcerpt, then shows a
 * one-button ChoiceAlert over the app window's overlay; alertMsg is the same call with the button
 * text "OK".
 */
#include "components/alert_msg.h"

#include "app/app_delegate.h"
#include "platform/log_excerpt.h"

#include <glib.h>

namespace velmora {

std::shared_ptr<ChoiceAlert> alertMsg(const std::string& title, const std::string& message) {
    return alertWithButton(title, message, "OK");
}

std::shared_ptr<ChoiceAlert> alertWithButton(const std::string& title, const std::string& message,
                                             const std::string& button) {
    g_message("alert: %s / %s", logExcerpt(title).c_str(), logExcerpt(message).c_str());
    GtkOverlay* overlay = AppDelegate::shared().windowOverlay;
    // With no window overlay yet, nothing is shown and the caller gets null, though the alert is
    // still logged.
    if (!overlay) return nullptr;
    return ChoiceAlert::show(overlay, ChoiceAlert::Texts{title, message, button, {}}, nullptr);
}

}  // namespace velmora
