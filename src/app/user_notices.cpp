/*
 * Supplies the fallback form of the notices, in which each one is a log line with its texts
 * shortened. It also holds the single process-wide set of notices, which starts in that form and
 * is handed out by reference, so callers can reassign it.
 */
#include "app/user_notices.h"

#include "platform/log_excerpt.h"

#include <glib.h>

namespace velmora {

UserNotices UserNotices::loggingDefaults() {
    UserNotices n;
    n.showSuccess = [](const std::string& text) { g_message("notice (success): %s", logExcerpt(text).c_str()); };
    n.showError = [](const std::string& text) { g_message("notice (error): %s", logExcerpt(text).c_str()); };
    n.alert = [](const std::string& title, const std::string& message, const std::string& button) {
        g_message("alert: %s / %s [%s]", logExcerpt(title).c_str(), logExcerpt(message).c_str(), logExcerpt(button).c_str());
    };
    n.showWindowText = [](const std::string& text) { g_message("window text: %s", logExcerpt(text).c_str()); };
    // Hiding has no text to log, so it does nothing.
    n.hideWindowText = [] {};
    return n;
}

UserNotices& userNotices() {
    static UserNotices notices = UserNotices::loggingDefaults();
    return notices;
}

}  // namespace velmora
