#include "services/ge_tui_tool.h"

#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "platform/remote_notifications.h"
#include "platform/sdk/sdks.h"
#include "platform/system_opener.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"
#include "services/hw_tools.h"
#include "services/push_alerts.h"

#include <glib.h>

#include <memory>

namespace velmora {

namespace {

constexpr const char* kClientIdDefault = "MYCLIENTID";
constexpr const char* kSubmitClientDefault = "SubmitClient";
constexpr const char* kAnnouncedTitleDefault = "APNS";
constexpr const char* kSdkAppVersion = "0.0.0";
constexpr std::size_t kShortestBoundClientId = 5;

std::unique_ptr<GeTuiTool>& slot() {
    static std::unique_ptr<GeTuiTool> tool;
    return tool;
}

// A message field in its text form: a missing or null value is "(null)".
std::string textForm(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return "(null)";
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return "(null)";
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
    return it->dump();
}


}  // namespace

GeTuiTool& GeTuiTool::shareTool() {
    auto& s = slot();
    if (!s) s.reset(new GeTuiTool);
    return *s;
}

void GeTuiTool::resetShared() { slot().reset(); }

// ---------------------------------------------------------------------------
// Start, stop, registration

void GeTuiTool::initGeTui() {
    startSdk();
    registerRemoteNotification();
    StringsXmlBase config = StringsXML::getStringXmlBase();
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
    if (hasClient_) return;
    sdkStatus_ = 0;
    appID_ = appId;
    appKey_ = appKey;
    appSecret_ = appSecret;
    clientId_.clear();
    sdk::FirstPushSdk& pushSdk = *sdk::sdks().firstPush;
    if (!pushSdk.isAvailable()) {
        // Nothing to start on this system; say so once, not at every activation.
        if (!reportedUnavailable_) g_message("first push service: the push SDK is not available on this system");
        reportedUnavailable_ = true;
        return;
    }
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
    showPushAlert({localizedString("Waring"), "SDK未启动", localizedString("submit"), {}}, nullptr);
    return false;
}

// ---------------------------------------------------------------------------
// Client registration and the push binding

void GeTuiTool::clientRegistered(const std::string& clientId) {
    g_message("first push service: client registered: %s", clientId.c_str());
    sdkStatus_ = 2;
    clientId_ = clientId;
    UserDefaults::standard().setString(kClientIdDefault, clientId);
    appBecomeTimer_ = timers_->startOneShot(kAppBecomeDelaySeconds, [this] { appShowBecome(); });
    PushMsgConfig("");
}

void GeTuiTool::PushMsgConfig(const std::string& userName) {
    g_message("PushMsgConfig: %s", userName.c_str());
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(kSubmitClientDefault)) return;
    std::optional<std::string> clientId = defaults.stringForKey(kClientIdDefault);
    if (!clientId || g_utf8_strlen(clientId->c_str(), -1) < static_cast<glong>(kShortestBoundClientId)) return;
    binding_ = HwTools::sendPushBinding(*clientId, userName, [](const http::JsonReply& reply) {
        if (reply) {
            g_message("JSON--success: %s", reply.value.dump().c_str());
            UserDefaults::standard().setBool(kSubmitClientDefault, true);
        } else {
            // Not marked: the binding goes out again at the next registration.
            g_message("JSON--error: %s", reply.failure.c_str());
        }
    });
}

// ---------------------------------------------------------------------------
// Transparent messages

void GeTuiTool::payloadArrived(const std::string& payloadId) {
    payloadId_ = payloadId;
    std::optional<std::string> bytes = sdk::sdks().firstPush->payload(payloadId);
    if (!bytes) {
        g_message("first push service: no payload for the message %s", payloadId.c_str());
        checkAnnouncedPage();
        return;
    }
    if (!g_utf8_validate(bytes->data(), static_cast<gssize>(bytes->size()), nullptr)) {
        g_message("first push service: the payload of the message %s is not UTF-8 text", payloadId.c_str());
        checkAnnouncedPage();
        return;
    }
    ++lastPayloadIndex_;
    g_message("====%d, %s, %s", lastPayloadIndex_, logDateText().c_str(), bytes->c_str());

    nlohmann::json message = nlohmann::json::parse(*bytes, nullptr, false);
    const nlohmann::json* element = nullptr;
    if (message.is_object()) {
        auto data = message.find("Data");
        if (data != message.end() && data->is_array() && !data->empty() && data->front().is_object()) {
            element = &data->front();
        }
    }
    if (!element) {
        g_message("first push service: the message %s carries no \"Data\" list of maps", payloadId.c_str());
        checkAnnouncedPage();
        return;
    }
    if (actOnMessage(*element)) checkAnnouncedPage();
}

bool GeTuiTool::actOnMessage(const nlohmann::json& element) {
    const std::string action = textForm(element, "AfterAction");
    const std::string title = textForm(element, "NoticeTitle");
    const std::string content = textForm(element, "NoticeContent");
    auto actionIt = element.find("Action");
    const nlohmann::json parameters = actionIt != element.end() ? *actionIt : nlohmann::json();

    if (action == "OpenPage") {
        if (!parameters.is_object() || textForm(parameters, "OpenConfirm") != "True") return true;
        const std::string address = textForm(parameters, "WebAddress");
        if (!isOpenablePushAddress(address)) {
            g_message("first push service: dropped the page \"%s\": only http and https addresses are opened",
                      address.c_str());
            return true;
        }
        if (appBecome_) {
            showPushAlert({title, content, localizedString("ignore"), {localizedString("tapSee")}},
                          [address](int choice) {
                              if (choice == 0) postPushPage(address, "first push service");
                          });
            return false;
        }
        // The app is opening, most likely from the notification that
        // announced this page: keep it for the announced-page check.
        const std::filesystem::path path = recordListPath();
        nlohmann::json records = loadFromFileUnarchiver(path);
        records.push_back({{title, address}});
        saveToFileArchiver(records, path);
    } else if (action == "DownloadApp") {
        if (parameters.is_object()) {
            const std::string address = textForm(parameters, "DownloadAddress");
            if (isOpenablePushAddress(address)) {
                openWithSystem(address);
            } else {
                g_message("first push service: dropped the download \"%s\": only http and https addresses are "
                          "opened",
                          address.c_str());
            }
        }
    }
    // "StartApp", and any other action: nothing more.
    return true;
}

void GeTuiTool::checkAnnouncedPage() {
    std::optional<std::string> announced = UserDefaults::standard().stringForKey(kAnnouncedTitleDefault);
    if (!announced) return;
    nlohmann::json records = loadFromFileUnarchiver(recordListPath());
    // The newest record of the title is the page just announced; an older
    // one of the same title is an earlier announcement.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (!it->is_object() || it->size() != 1 || it->begin().key() != *announced) continue;
        std::string address = it->begin()->is_string() ? it->begin()->get<std::string>() : it->begin()->dump();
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

bool GeTuiTool::saveToFileArchiver(const nlohmann::json& list, const std::filesystem::path& path) {
    std::string text;
    try {
        text = list.dump(1, '\t');
    } catch (const nlohmann::json::exception& e) {
        g_warning("Exception : %s", e.what());
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return writeFileAtomically(path, text);
}

nlohmann::json GeTuiTool::loadFromFileUnarchiver(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return nlohmann::json::array();
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        g_message("Exception : cannot read %s", path.c_str());
        return nlohmann::json::array();
    }
    nlohmann::json list = nlohmann::json::parse(bytes, nullptr, false);
    bool wellFormed = list.is_array();
    if (wellFormed) {
        for (const nlohmann::json& record : list) {
            if (!record.is_object() || record.size() != 1) wellFormed = false;
        }
    }
    if (!wellFormed) {
        g_message("Exception : %s is not a list of one-entry maps", path.c_str());
        return nlohmann::json::array();
    }
    return list;
}

}  // namespace velmora
