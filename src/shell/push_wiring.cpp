/*
 * Fills the push callback services with hooks into the push tools, and routes push alerts to a
 * choice alert over the window overlay.
 */
#include "shell/push_wiring.h"

#include "app/app_delegate.h"
#include "components/choice_alert.h"
#include "services/ge_tui_tool.h"
#include "services/hw_tools.h"
#include "services/push_alerts.h"
#include "services/umengtuis.h"

namespace velmora {

// Each hook forwards to its tool's shared instance or static call, and that tool is reached only
// when the hook runs.
PushCallbackServices PushCallbackServices::defaults() {
    PushCallbackServices s;
    s.registerDevice = [](const std::string& token) { GeTuiTool::shareTool().registerDevice(token); };
    s.installStatistics = [](const std::string& token) { HwTools::shareTools().installStatistics(token); };
    s.registerDeviceToken = [](const std::vector<uint8_t>& token) { Umengtuis::registerDeviceToken(token); };
    s.setAutoAlertView = [](bool enabled) { Umengtuis::setAutoAlertView(enabled); };
    s.didReceiveRemoteNotification = [](const nlohmann::json& n) { Umengtuis::didReceiveRemoteNotification(n); };
    return s;
}

void installWindowPushAlerts() {
    pushAlertPresenter() = [](const PushAlert& alert, PushAlertCallback callback) {
        GtkOverlay* overlay = AppDelegate::shared().windowOverlay;
        // With no window yet, the alert is logged and dropped, and its callback is never called.
        if (!overlay) {
            g_message("push alert \"%s\" not shown: no window to show it on", alert.title.c_str());
            return;
        }
        ChoiceAlert::show(overlay, {alert.title, alert.message, alert.cancelButton, alert.otherButtons},
                          [callback = std::move(callback)](int choice) {
                              // The choice alert's cancelled code becomes the push one; other
                              // choices pass through unchanged, and a null callback is skipped.
                              if (callback) callback(choice == ChoiceAlert::kCancelled ? kPushAlertCancelled : choice);
                          });
    };
}

}  // namespace velmora
