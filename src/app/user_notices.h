#pragma once
// What the services and the application delegate show the user: the progress
// overlay's short success and error messages, a one-button alert, and the
// window text overlay. The views live above this layer; they plug themselves
// in here (installWindowNotices in components). Until then, and without a
// window, each notice is a log line.
#include <functional>
#include <string>

namespace velmora {

struct UserNotices {
    std::function<void(const std::string& text)> showSuccess;
    std::function<void(const std::string& text)> showError;
    std::function<void(const std::string& title, const std::string& message, const std::string& button)> alert;
    std::function<void(const std::string& text)> showWindowText;
    std::function<void()> hideWindowText;

    // Every notice written to the log.
    static UserNotices loggingDefaults();
};

// The notices in use.
UserNotices& userNotices();

}  // namespace velmora
