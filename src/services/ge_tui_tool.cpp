/*
 * Drives one push SDK client for the app. startSdk and startSdkWith create the client, and stopSdk
 * tears it down, with progress kept in hasClient_ and sdkStatus_ (0, 1, 2). When the SDK reports a
 * registration, the id goes into user defaults, a 13-second one-shot timer is armed that later
 * sets appBecome_, and PushMsgConfig sends the binding unless one already succeeded. Each arriving
 * payload is parsed; its action opens a page (an alert once appBecome_ is set, otherwise a record
 * in the record list) or a download address. Unless an alert was shown, checkAnnouncedPage then
 * opens the newest record whose title matches the stored "APNS" default.
 */
#include "services/ge_tui_tool.h"

#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/remote_notifications.h"
#include "platform/sdk/sdks.h"
#include "platform/system_opener.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "services/hw_tools.h"
#include "services/push_alerts.h"
#include "services/push_payloads.h"

#include <glib.h>

#include <memory>

namespace velmora {

namespace {

// User-default key for the registered client id; PushMsgConfig reads it back from there, not from
// clientId_.
constexpr const char* kClientIdDefault = "MYCLIENTID";
// User-default flag set only by a successful binding reply; once true, PushMsgConfig returns
// before reading the client id.
constexpr const char* kSubmitClientDefault = "SubmitClient";
// User-default key holding the title that checkAnnouncedPage looks for among the record keys; it
// is removed once a matching page is posted.
constexpr const char* kAnnouncedTitleDefault = "APNS";
constexpr const char* kSdkAppVersion = "0.0.0";
// Counted in UTF-8 characters by g_utf8_strlen, so a stored id of 4 characters, such as "abcd",
// sends no binding.
constexpr std::size_t kShortestBoundClientId = 5;

// Function-local static, so the instance is made on the first shareTool call; resetShared empties
// the same slot.
std::unique_ptr<GeTuiTool>& slot() {
    static std::unique_ptr<GeTuiTool> tool;
    return tool;
}


}  // namespace

GeTuiTool& GeTuiTool::shareTool() {
    auto& s = slot();
    // Uses new instead of make_unique because the constructor is private and reachable only from
    // inside the class.
    if (!s) s.reset(new GeTuiTool);
    return *s;
}

void GeTuiTool::resetShared() { slot().reset(); }

// ---------------------------------------------------------------------------
// Start, stop, registration

void GeTuiTool::initGeTui() {
    // The order matters because setTags needs a client: if startSdk made none, checkSdkInstance
    // makes setTags return false and may show its alert.
    startSdk();
    registerRemoteNotification();
    StringsXmlBase config = StringsXML::getStringXmlBase();
    // A single tag, the configured appsid, or the text "(null)" when it is missing.
    setTags({config.appsid().value_or("(null)")});
}

void GeTuiTool::registerRemoteNotification() {
    RemoteNotifications& system = remoteNotifications();
    system.registerForRemoteNotifications();
    system.registerUserNotificationSettings({kNotificationTypesBadgeSoundAlert, {}});
}

void GeTuiTool::startSdk() {
    StringsXmlBase config = StringsXML::getStringXmlBase();
    startSdkWith(config.appID().value_or(""), config.appKey().value_or(""), config.appSecret().value_or(""));
}

void GeTuiTool::startSdkWith(const std::string& appId, const std::string& appKey, const std::string& appSecret) {
    // A second start while a client exists changes nothing: credentials, status and client id stay
    // those of the running client.
    if (hasClient_) return;
    // The state is reset before the availability check, so a failed start leaves status 0, an
    // empty client id and the latest credentials.
    sdkStatus_ = 0;
    appID_ = appId;
    appKey_ = appKey;
    appSecret_ = appSecret;
    clientId_.clear();
    sdk::FirstPushSdk& pushSdk = *sdk::sdks().firstPush;
    if (!pushSdk.isAvailable()) {
        // Nothing to start on this system; say so once, not at every activation.
        if (!reportedUnavailable_) g_message("first push service: the push SDK is not available on this system");
        // This flag is never cleared, not even by stopSdk, so the message appears once for each
        // instance.
        reportedUnavailable_ = true;
        return;
    }
    // The tool passes itself as the delegate, so the SDK's reports arrive at clientRegistered,
    // payloadArrived and the other overrides. Status 2 comes only from clientRegistered.
    if (pushSdk.start(appId, appKey, appSecret, kSdkAppVersion, this)) {
        hasClient_ = true;
        sdkStatus_ = 1;
    } else {
        g_message("first push service: the push SDK did not start (AppID \"%s\")", appId.c_str());
    }
}

void GeTuiTool::stopSdk() {
    if (hasClient_) {
        sdk::sdks().firstPush->stop();
        hasClient_ = false;
        sdkStatus_ = 0;
        clientId_.clear();
    }
    // A timer from before the trip to the background must not mark the app
    // as in use once it is back.
    appBecomeTimer_.stop();
    appBecome_ = false;
}

void GeTuiTool::registerDevice(const std::string& token) {
    // Without a client the token is dropped; nothing here keeps it for a later start.
    if (hasClient_) sdk::sdks().firstPush->registerDeviceToken(token);
}

void GeTuiTool::clearbadgeNumber() {
    RemoteNotifications& system = remoteNotifications();
    system.cancelAllLocalNotifications();
    system.setApplicationIconBadgeNumber(0);
}

bool GeTuiTool::setTags(const std::vector<std::string>& tags) {
    if (!checkSdkInstance()) return false;
    return sdk::sdks().firstPush->setTags(tags);
}

bool GeTuiTool::checkSdkInstance() {
    if (hasClient_) return true;
    // Without the SDK on the system there is nothing the user could mend:
    // start-up already logged it, and no alert is shown at every launch.
    if (!sdk::sdks().firstPush->isAvailable()) return false;
    // Shown on every call while the SDK is present but no client exists; the nullptr means no
    // handler runs for the button.
    showPushAlert({localizedString("Waring"), "SDK未启动", localizedString("submit"), {}}, nullptr);
    return false;
}

// ---------------------------------------------------------------------------
// Client registration and the push binding

void GeTuiTool::clientRegistered(const std::string& clientId) {
    g_message("first push service: client registered: %s", logExcerpt(clientId).c_str());
    sdkStatus_ = 2;
    clientId_ = clientId;
    UserDefaults::standard().setString(kClientIdDefault, clientId);
    // Assigning replaces the earlier timer, so each registration restarts the 13-second countdown.
    // The lambda holds a raw this.
    appBecomeTimer_ = timers_->startOneShot(kAppBecomeDelaySeconds, [this] { appShowBecome(); });
    // An empty user name, so the first binding is sent right after registration.
    PushMsgConfig("");
}

void GeTuiTool::PushMsgConfig(const std::string& userName) {
    g_message("PushMsgConfig: %s", logExcerpt(userName).c_str());
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(kSubmitClientDefault)) return;
    std::optional<std::string> clientId = defaults.stringForKey(kClientIdDefault);
    if (!clientId || g_utf8_strlen(clientId->c_str(), -1) < static_cast<glong>(kShortestBoundClientId)) return;
    // Kept in binding_ so the request stays owned by the tool, and bindingPending can report it.
    // The reply handler captures nothing and writes straight to user defaults.
    binding_ = HwTools::sendPushBinding(*clientId, userName, [](const http::JsonReply& reply) {
        if (reply) {
            g_message("JSON--success: %s", logExcerpt(reply.value).c_str());
            UserDefaults::standard().setBool(kSubmitClientDefault, true);
        } else {
            // Not marked: the binding goes out again at the next registration.
            g_message("JSON--error: %s", logExcerpt(reply.failure).c_str());
        }
    });
}

// ---------------------------------------------------------------------------
// Transparent messages

void GeTuiTool::payloadArrived(const std::string& payloadId) {
    // Recorded before any check, so payloadId() names even a payload that is later dropped.
    payloadId_ = payloadId;
    std::optional<std::string> bytes = sdk::sdks().firstPush->payload(payloadId);
    if (!bytes) {
        g_message("first push service: no payload for the message %s", payloadId.c_str());
        checkAnnouncedPage();
        return;
    }
    const FirstPushMessage message = readFirstPushMessage(*bytes);
    if (message.kind == FirstPushMessage::Kind::NotText) {
        g_message("first push service: the payload of the message %s is not UTF-8 text", payloadId.c_str());
        checkAnnouncedPage();
        return;
    }
    // Counts only text payloads, including those that then turn out to have no Data list.
    ++lastPayloadIndex_;
    g_message("====%d, %s, %s", lastPayloadIndex_, logDateText().c_str(), logExcerpt(*bytes).c_str());
    if (message.kind == FirstPushMessage::Kind::NoDataList) {
        g_message("first push service: the message %s carries no \"Data\" list of maps", payloadId.c_str());
        checkAnnouncedPage();
        return;
    }
    // The announced-page check is skipped only when actOnMessage returns false, which it does only
    // after showing an alert.
    if (actOnMessage(message.element)) checkAnnouncedPage();
}

bool GeTuiTool::actOnMessage(const nlohmann::json& element) {
    const FirstPushAction action = firstPushAction(element);
    const std::string& address = action.address;
    if (action.kind == FirstPushAction::Kind::OpenPage) {
        if (!isOpenablePushAddress(address)) {
            g_message("first push service: dropped the page \"%s\": only http and https addresses are opened",
                      address.c_str());
            // Returns true, so the announced-page check still runs after a dropped address.
            return true;
        }
        // appBecome_ becomes true 13 seconds after registration, and stopSdk clears it. Only
        // choice 0 posts the page.
        if (appBecome_) {
            showPushAlert({action.title, action.content, localizedString("ignore"), {localizedString("tapSee")}},
                          [address](int choice) {
                              if (choice == 0) postPushPage(address, "first push service");
                          });
            return false;
        }
        // The app is opening, most likely from the notification that
        // announced this page: keep it for the announced-page check.
        const std::filesystem::path path = recordListPath();
        // This is a read-modify-write of the whole file: the {title: address} record is appended
        // after the older ones and the list is saved again.
        nlohmann::json records = loadFromFileUnarchiver(path);
        records.push_back({{action.title, address}});
        saveToFileArchiver(records, path);
    } else if (action.kind == FirstPushAction::Kind::DownloadApp) {
        if (isOpenablePushAddress(address)) {
            openWithSystem(address);
        } else {
            g_message("first push service: dropped the download \"%s\": only http and https addresses are "
                      "opened",
                      address.c_str());
        }
    }
    // "StartApp", and any other action: nothing more.
    return true;
}

void GeTuiTool::checkAnnouncedPage() {
    std::optional<std::string> announced = UserDefaults::standard().stringForKey(kAnnouncedTitleDefault);
    if (!announced) return;
    // The records are read from disk here, so a record written by actOnMessage for the same
    // payload is already present.
    nlohmann::json records = loadFromFileUnarchiver(recordListPath());
    // The newest record of the title is the page just announced; an older
    // one of the same title is an earlier announcement.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        // Skips any record that is not a one-key object keyed by the announced title.
        if (!it->is_object() || it->size() != 1 || it->begin().key() != *announced) continue;
        // A non-string value is posted as its JSON text; a number 5, for example, becomes "5".
        std::string address = it->begin()->is_string() ? it->begin()->get<std::string>() : it->begin()->dump();
        // The title is removed before posting, so a later payload does not open the page again.
        // The record itself stays in the file.
        UserDefaults::standard().removeObject(kAnnouncedTitleDefault);
        postPushPage(address, "first push service");
        return;
    }
}

void GeTuiTool::messageDelivered(const std::string& messageId) {
    g_message("first push service: message %s delivered", messageId.c_str());
}

void GeTuiTool::errorOccurred(const std::string& description) {
    g_message("first push service: error: %s", description.c_str());
}

// ---------------------------------------------------------------------------
// Record list

std::filesystem::path GeTuiTool::recordListPath() { return appFolders().caches / "apnsRecord.plist"; }

}  // namespace velmora
