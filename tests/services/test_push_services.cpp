// The two push services against recording SDKs, a hand-driven clock, the
// loopback server and temporary folders.
#include "platform/kept_file.h"
#include "services/ge_tui_tool.h"
#include "services/push_alerts.h"
#include "services/umengtuis.h"

#include "app/notification_center.h"
#include "platform/localized_strings.h"
#include "platform/remote_notifications.h"
#include "platform/sdk/sdks.h"
#include "platform/system_opener.h"
#include "platform/timer_source.h"
#include "platform/user_defaults.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::LoopbackServer;

namespace {

// The binding request goes to this path under the registration base. Tests count requests to it to
// see whether a binding was sent.
constexpr const char* kBindingPath = "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx";

// Keeps the callback with the alert, so a test can press a button after the alert was shown.
struct RecordedAlert {
    PushAlert alert;
    PushAlertCallback callback;
};

// What every push test watches: alerts, "tuisongWebUrl" posts and addresses
// handed to the desktop.
class PushWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the registration base at this case's server, so every binding is sent to it.
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        // The bundle strings supply the ids the start log checks: appsid 100 for the tags and the
        // binding form, and AppID, AppKey and AppSecret for the client start.
        sandbox.writeBundleFile("strings.xml",
                                "<resources><string name=\"appsid\">100</string><string name=\"AppID\">gid</string>"
                                "<string name=\"AppKey\">gkey</string><string name=\"AppSecret\">gsecret</string>"
                                "</resources>");
        // English texts for the alerts. The key "Waring" (spelled so) gives the title, "submit"
        // the single button of a warning, and "ignore" and "tapSee" the two buttons of a message
        // alert.
        sandbox.writeBundleFile("strings/en.json",
                                R"({"Waring":"Warning","submit":"OK","ignore":"Ignore","tapSee":"View"})");
        // Drops the cached strings so the files just written are the ones read.
        LocalizedStrings::resetShared();
        // Keeps the app's presenter to put back in TearDown, and records each alert instead of
        // showing it.
        savedPresenter = pushAlertPresenter();
        pushAlertPresenter() = [this](const PushAlert& alert, PushAlertCallback callback) {
            alerts.push_back({alert, std::move(callback)});
        };
        // Records the url of every tuisongWebUrl post. Alert taps and the announced-page check
        // open pages through this post, not through the desktop opener.
        posts = NotificationCenter::defaultCenter().addObserver(
            notifications::kTuisongWebUrl, [this](const Notification& n) { posted.push_back(n.userInfo.value("url", "")); });
        // Records addresses handed to the desktop instead of opening them; returning true reports
        // the open as done.
        systemOpener() = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
        // Recording remote-notification calls; the registration and badge checks read
        // remote.calls.
        installRemoteNotifications(&remote);
        // A fresh tool per case, given the hand-driven clock before anything can start its timers.
        GeTuiTool::resetShared();
        GeTuiTool::shareTool().setTimerSource(timers);
    }
    void TearDown() override {
        // The tool goes first, while the recorders it may still call are installed. Then the hooks
        // are restored, and the HTTP session and default time-out are reset because the binding
        // cases change them.
        GeTuiTool::resetShared();
        installRemoteNotifications(nullptr);
        resetSystemOpener();
        pushAlertPresenter() = savedPresenter;
        http::resetSession();
        http::setDefaultTimeout(http::kDefaultTimeout);
        g_unsetenv("VELMORA_REGISTRATION_BASE");
    }

    GeTuiTool& tool() { return GeTuiTool::shareTool(); }
    // The delegate the recording push SDK was given when the client started. If there is none, the
    // case fails and the tool itself serves as delegate, so nothing dereferences a null pointer.
    sdk::FirstPushDelegate& sdkSide() {
        sdk::FirstPushDelegate* d = sdks.firstPush.delegate();
        EXPECT_NE(d, nullptr) << "no running push client";
        return d ? *d : tool();
    }
    // Returns nullopt when the key is absent, which the announced-page tests use to see a removal.
    std::optional<std::string> storedText(const std::string& key) { return UserDefaults::standard().stringForKey(key); }

    test::AppSandbox sandbox;
    LoopbackServer server;
    sdk::RecordingSdks sdks;
    ManualTimerSource timers;
    RecordingRemoteNotifications remote;
    PushAlertPresenter savedPresenter;
    NotificationCenter::Token posts;
    std::vector<RecordedAlert> alerts;
    std::vector<std::string> posted;
    std::vector<std::string> opened;
};

// ---------------------------------------------------------------------------
// First push service: start, registration, binding

class FirstPush : public PushWorld {
protected:
    // Registers the client and waits for its binding (if one went out) to end.
    void registerClient(const std::string& id) {
        // Hands over the id as the push SDK would, then turns the main loop until no binding is
        // pending, for at most 15 s. When no binding went out, this returns at once.
        sdkSide().clientRegistered(id);
        ASSERT_TRUE(test::runUntil([&] { return !tool().bindingPending(); }, 15s));
    }
    // Loads the record list from the tool's record path.
    nlohmann::json records() { return GeTuiTool::loadFromFileUnarchiver(GeTuiTool::recordListPath()); }
    // The SDK keeps payload bytes by id, and the tool fetches them by the id it is told. An id
    // with no bytes stored is the unknown-id case.
    void sendMessage(const std::string& payloadId, const std::string& bytes) {
        sdks.firstPush.payloads[payloadId] = bytes;
        sdkSide().payloadArrived(payloadId);
    }
};

// Builds a payload in the shape the push messages carry: a Data array with one element holding
// AfterAction, title and content. Action is left out when no parameters are given, which the cases
// without Action rely on.
std::string message(const std::string& action, const nlohmann::json& parameters = nullptr,
                    const std::string& title = "T", const std::string& content = "C") {
    nlohmann::json element = {{"AfterAction", action}, {"NoticeTitle", title}, {"NoticeContent", content}};
    if (!parameters.is_null()) element["Action"] = parameters;
    return nlohmann::json{{"Data", {element}}}.dump();
}

}  // namespace

TEST_F(FirstPush, InitStartsTheClientRegistersAndTagsWithTheAppId) {
    // Start uses the three ids from the bundle strings and version 0.0.0, then tags the client
    // with appsid. Remote registration asks for settings 7.
    tool().initGeTui();
    EXPECT_EQ(sdks.log.texts(), (std::vector<std::string>{"firstpush.start(gid, gkey, gsecret, 0.0.0)",
                                                          "firstpush.setTags(100)"}));
    EXPECT_EQ(remote.calls, (std::vector<std::string>{"registerForRemoteNotifications",
                                                      "registerUserNotificationSettings(7)"}));
    // Status is 1 after a start; registration moves it to 2 and a stop back to 0.
    EXPECT_EQ(tool().sdkStatus(), 1);
    EXPECT_TRUE(alerts.empty());

    // A client that exists is not made again; a stop ends it and always
    // ends the "in use" state.
    tool().startSdk();
    EXPECT_EQ(sdks.log.count("firstpush.start"), 1u);
    // Sets the in-use state that the stop below must clear.
    tool().appShowBecome();
    tool().stopSdk();
    EXPECT_EQ(tool().sdkStatus(), 0);
    EXPECT_FALSE(tool().appBecome());
    EXPECT_EQ(sdks.log.count("firstpush.stop"), 1u);
    tool().stopSdk();
    EXPECT_EQ(sdks.log.count("firstpush.stop"), 1u) << "nothing to stop the second time";
    tool().startSdk();
    EXPECT_EQ(sdks.log.count("firstpush.start"), 2u);
}

TEST_F(FirstPush, RefusedStartWarnsOnlyWhenTheSdkIsThere) {
    // Present but refusing (missing keys): the alert, and no tags.
    sdks.firstPush.startAnswer = false;
    tool().initGeTui();
    ASSERT_EQ(alerts.size(), 1u);
    // The title and button come from the English strings file; the message is the fixed text
    // shown.
    EXPECT_EQ(alerts[0].alert.title, "Warning");
    EXPECT_EQ(alerts[0].alert.message, "SDK未启动");
    EXPECT_EQ(alerts[0].alert.cancelButton, "OK");
    EXPECT_TRUE(alerts[0].alert.otherButtons.empty());
    EXPECT_FALSE(sdks.log.contains("firstpush.setTags"));
    EXPECT_EQ(tool().sdkStatus(), 0);

    // Not on this system at all: nothing to start, no alert at any launch.
    GeTuiTool::resetShared();
    // A new tool with the SDK reported missing: neither init nor a later start calls the SDK or
    // warns.
    alerts.clear();
    sdks.log.clear();
    sdks.firstPush.available = false;
    tool().initGeTui();
    tool().startSdk();
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(sdks.log.contains("firstpush.start"));
    EXPECT_FALSE(sdks.log.contains("firstpush.setTags"));
}

TEST_F(FirstPush, DeviceTokenAndBadge) {
    tool().registerDevice("01ab");
    // Without a client the token is dropped, not kept: after the start exactly the two later calls
    // are logged.
    EXPECT_FALSE(sdks.log.contains("firstpush.registerDeviceToken")) << "no client yet";
    tool().startSdk();
    tool().registerDevice("01ab");
    tool().registerDevice("");
    EXPECT_EQ(sdks.log.count("firstpush.registerDeviceToken"), 2u);
    // An empty token is still passed on, as the last logged call shows.
    EXPECT_EQ(sdks.log.calls().back().arguments, std::vector<std::string>{""});

    remote.setApplicationIconBadgeNumber(4);
    remote.calls.clear();
    tool().clearbadgeNumber();
    // Cancels pending local notifications, then sets the badge to 0, in that order.
    EXPECT_EQ(remote.calls, (std::vector<std::string>{"cancelAllLocalNotifications", "setApplicationIconBadgeNumber(0)"}));
    EXPECT_EQ(remote.applicationIconBadgeNumber(), 0);
}

TEST_F(FirstPush, RegistrationStoresTheIdAndSendsTheBinding) {
    // The reply carries State 1, although the retry cases show that any JSON body with status 200
    // counts.
    server.reply(kBindingPath, CannedReply::json(R"({"State":"1"})"));
    tool().startSdk();
    registerClient("client-12345");
    // Status 2 marks a registered client.
    EXPECT_EQ(tool().sdkStatus(), 2);
    EXPECT_EQ(tool().clientId(), "client-12345");
    EXPECT_EQ(storedText("MYCLIENTID"), "client-12345");
    {
        // Saved at once, not only in memory.
        UserDefaults fromDisk(UserDefaults::standard().file());
        EXPECT_EQ(fromDisk.stringForKey("MYCLIENTID"), "client-12345");
    }
    ASSERT_EQ(server.requestCount(), 1u);
    test::RecordedRequest got = server.lastRequest();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target(), kBindingPath);
    // Only the "basic " start of the Authorization value is checked.
    EXPECT_EQ(got.header("Authorization").rfind("basic ", 0), 0u);
    EXPECT_EQ(got.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(got.header("Charset"), "UTF-8");
    EXPECT_TRUE(got.hasHeader("User-Agent"));
    // The form holds the appsid, the client id, a theme name and an empty user name.
    EXPECT_EQ(got.form, (std::map<std::string, std::string>{
                            {"appid", "100"}, {"clientid", "client-12345"}, {"themename", "brenvale"}, {"username", ""}}));
    // SubmitClient marks a successful binding. While it is true, a later registration sends no
    // binding.
    EXPECT_TRUE(UserDefaults::standard().boolForKey("SubmitClient"));
}

TEST_F(FirstPush, BindingIsRetriedUntilOneSucceeds) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool bound;
    };
    // A binding counts only when the reply has status 200 and a JSON body, object or array,
    // whatever its fields. A 500, HTML, non-JSON text, a refused connection and a reply 3 s late
    // under a 300 ms limit all fail.
    const Case cases[] = {
        {"200 JSON", [&] { server.reply(kBindingPath, CannedReply::json(R"({"ok":1})")); }, true},
        {"200 JSON list", [&] { server.reply(kBindingPath, CannedReply::json("[]")); }, true},
        {"500", [&] { server.reply(kBindingPath, CannedReply::json(R"({"ok":0})", 500)); }, false},
        {"200 HTML", [&] { server.reply(kBindingPath, CannedReply::html("<html><body>error</body></html>")); }, false},
        {"not JSON", [&] { server.reply(kBindingPath, CannedReply::json("State=1")); }, false},
        {"closed port",
         [&] { g_setenv("VELMORA_REGISTRATION_BASE", LoopbackServer::closedPortBaseUrl().c_str(), TRUE); }, false},
        {"time-out",
         [&] {
             http::setDefaultTimeout(300ms);
             server.reply(kBindingPath, CannedReply::json("{}").delayedBy(3s));
         },
         false},
    };
    // Each case starts with SubmitClient removed, the server's base, the default time-out and a
    // fresh tool on the hand clock, so one case's failure can't carry into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults::standard().removeObject("SubmitClient");
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        http::setDefaultTimeout(http::kDefaultTimeout);
        GeTuiTool::resetShared();
        tool().setTimerSource(timers);
        tool().startSdk();
        // Arranged after the start and before registering. The closed-port case still fails, so
        // the base is read when the binding is sent, not at start.
        c.arrange();
        // Clears earlier requests so the counts below see only this case's bindings.
        server.clearRequests();
        registerClient("client-1");
        EXPECT_EQ(UserDefaults::standard().boolForKey("SubmitClient"), c.bound);

        // The next registration sends the binding again only after a failure.
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        http::setDefaultTimeout(http::kDefaultTimeout);
        server.reply(kBindingPath, CannedReply::json(R"({"ok":1})"));
        const size_t before = server.requestsTo(kBindingPath).size();
        sdkSide().clientRegistered("client-2");
        // Right after the call a binding is pending only when one was sent, which happens only
        // after a failed first binding.
        EXPECT_EQ(tool().bindingPending(), !c.bound);
        ASSERT_TRUE(test::runUntil([&] { return !tool().bindingPending(); }, 15s));
        // After a success the count stays at before; after a failure it grows by one, and that
        // retry succeeds.
        EXPECT_EQ(server.requestsTo(kBindingPath).size(), before + (c.bound ? 0 : 1));
        EXPECT_TRUE(UserDefaults::standard().boolForKey("SubmitClient"));
    }
}

TEST_F(FirstPush, ShortClientIdSendsNothing) {
    tool().startSdk();
    // A four-character id is stored but sends no binding, while a five-character id starts one, so
    // the limit lies between 4 and 5.
    sdkSide().clientRegistered("abcd");
    EXPECT_EQ(storedText("MYCLIENTID"), "abcd");
    EXPECT_FALSE(tool().bindingPending());
    sdkSide().clientRegistered("abcde");
    EXPECT_TRUE(tool().bindingPending());
}

// ---------------------------------------------------------------------------
// Transparent messages

TEST_F(FirstPush, MessagesActByTheirAfterAction) {
    // Action parameters that ask for confirmation and name a web page.
    const nlohmann::json open = {{"OpenConfirm", "True"}, {"WebAddress", "https://site.test/w"}};
    struct Case {
        const char* name;
        std::string bytes;
        bool appBecome;
        bool alert;                        // an alert T / C asks first
        nlohmann::json records;            // the record list afterwards
        std::vector<std::string> opened;   // handed to the desktop
    };
    const nlohmann::json none = nlohmann::json::array();
    const nlohmann::json recorded = {{{"T", "https://site.test/w"}}};
    // "In use" means appShowBecome ran. OpenPage with OpenConfirm True shows an alert when in use
    // and only records title and address when opening. OpenConfirm False, a missing Action or a
    // file address do nothing either way. DownloadApp hands an http address to the desktop and
    // ignores a file address or a missing Action.
    const Case cases[] = {
        {"StartApp", message("StartApp"), true, false, none, {}},
        {"StartApp, opening", message("StartApp"), false, false, none, {}},
        {"OpenPage True, in use", message("OpenPage", open), true, true, none, {}},
        {"OpenPage True, opening", message("OpenPage", open), false, false, recorded, {}},
        {"OpenPage False, in use", message("OpenPage", {{"OpenConfirm", "False"}, {"WebAddress", "https://x.test/"}}),
         true, false, none, {}},
        {"OpenPage False, opening",
         message("OpenPage", {{"OpenConfirm", "False"}, {"WebAddress", "https://x.test/"}}), false, false, none, {}},
        {"OpenPage without Action, in use", message("OpenPage"), true, false, none, {}},
        {"OpenPage without Action, opening", message("OpenPage"), false, false, none, {}},
        {"OpenPage to a file, in use", message("OpenPage", {{"OpenConfirm", "True"}, {"WebAddress", "file:///etc/passwd"}}),
         true, false, none, {}},
        {"OpenPage to a file, opening",
         message("OpenPage", {{"OpenConfirm", "True"}, {"WebAddress", "file:///etc/passwd"}}), false, false, none, {}},
        {"DownloadApp http", message("DownloadApp", {{"DownloadAddress", "http://dl.test/app"}}), true, false, none,
         {"http://dl.test/app"}},
        {"DownloadApp file", message("DownloadApp", {{"DownloadAddress", "file:///bin/sh"}}), true, false, none, {}},
        {"DownloadApp without Action", message("DownloadApp"), true, false, none, {}},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flushKeptFiles();  // the last case's list, saved off the main loop, before it goes
        // Removed so each case starts with no record list.
        std::filesystem::remove(GeTuiTool::recordListPath());
        alerts.clear();
        posted.clear();
        opened.clear();
        // A fresh tool per case resets the payload count and the in-use state.
        GeTuiTool::resetShared();
        tool().setTimerSource(timers);
        tool().startSdk();
        if (c.appBecome) tool().appShowBecome();
        sendMessage("p" + std::to_string(++id), c.bytes);
        // The tool keeps the last payload id, and a fresh tool counts this first payload as index
        // 1.
        EXPECT_EQ(tool().payloadId(), "p" + std::to_string(id));
        EXPECT_EQ(tool().lastPayloadIndex(), 1);
        EXPECT_EQ(records(), c.records);
        EXPECT_EQ(opened, c.opened);
        // No case posts on the message alone; a post follows only from an alert tap below.
        EXPECT_TRUE(posted.empty());
        ASSERT_EQ(alerts.size(), c.alert ? 1u : 0u);
        if (!c.alert) continue;
        EXPECT_EQ(alerts[0].alert.title, "T");
        EXPECT_EQ(alerts[0].alert.message, "C");
        EXPECT_EQ(alerts[0].alert.cancelButton, "Ignore");
        EXPECT_EQ(alerts[0].alert.otherButtons, std::vector<std::string>{"View"});
        // Cancel posts nothing; index 0 posts the page address through the notification center.
        alerts[0].callback(kPushAlertCancelled);
        EXPECT_TRUE(posted.empty()) << "ignore opens nothing";
        alerts[0].callback(0);
        EXPECT_EQ(posted, std::vector<std::string>{"https://site.test/w"});
    }
}

TEST_F(FirstPush, AnnouncedPageOpensOnceAndSkipsAfterAnAlert) {
    tool().startSdk();
    // Opening: the page is recorded, and it is the one the notification announced.
    UserDefaults::standard().setString("APNS", "T");
    sendMessage("p1", message("OpenPage", {{"OpenConfirm", "True"}, {"WebAddress", "https://site.test/w"}}));
    // The OpenPage message records T first; the check then finds that record and posts its
    // address.
    EXPECT_EQ(posted, std::vector<std::string>{"https://site.test/w"});
    EXPECT_FALSE(storedText("APNS")) << "removed once opened";
    EXPECT_FALSE(UserDefaults(UserDefaults::standard().file()).stringForKey("APNS")) << "and saved";
    // With APNS gone, a later message posts nothing more.
    sendMessage("p2", message("StartApp"));
    EXPECT_EQ(posted.size(), 1u) << "no announcement left";

    // After an alert the check does not run.
    UserDefaults::standard().setString("APNS", "T");
    tool().appShowBecome();
    sendMessage("p3", message("OpenPage", {{"OpenConfirm", "True"}, {"WebAddress", "https://site.test/v"}}));
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(posted.size(), 1u);
    EXPECT_EQ(storedText("APNS"), "T");
}

TEST_F(FirstPush, NewestRecordOfTheTitleOpens) {
    // Two records share the title T; the later one in the list is opened.
    GeTuiTool::saveToFileArchiver(
        {{{"T", "https://site.test/w1"}}, {{"U", "https://site.test/u"}}, {{"T", "https://site.test/w2"}}},
        GeTuiTool::recordListPath());
    UserDefaults::standard().setString("APNS", "T");
    tool().startSdk();
    sendMessage("p1", message("StartApp"));
    EXPECT_EQ(posted, std::vector<std::string>{"https://site.test/w2"});
}

TEST_F(FirstPush, MalformedMessagesOnlyRunTheAnnouncedPageCheck) {
    // Bytes that can't be read as a payload: none stored, bad UTF-8, non-JSON, a JSON string, a
    // lowercase data key, an empty Data, a map, a list of strings or a null element.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"unknown id", std::nullopt},
        {"not UTF-8", std::string("{\"Data\":[{\"AfterAction\":\"DownloadApp\",\"NoticeTitle\":\"\xff\xfe\"}]}")},
        {"not JSON", std::string("Data: OpenPage")},
        {"JSON text", std::string("\"OpenPage\"")},
        {"no Data", std::string(R"({"data":[]})")},
        {"Data empty", std::string(R"({"Data":[]})")},
        {"Data a map", std::string(R"({"Data":{"AfterAction":"DownloadApp"}})")},
        {"Data of texts", std::string(R"({"Data":["DownloadApp"]})")},
        {"Data[0] null", std::string(R"({"Data":[null]})")},
    };
    tool().startSdk();
    int id = 0;
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        posted.clear();
        // Each case reloads one record for T and sets APNS again, since a successful open removes
        // APNS.
        GeTuiTool::saveToFileArchiver({{{"T", "https://site.test/w"}}}, GeTuiTool::recordListPath());
        UserDefaults::standard().setString("APNS", "T");
        const std::string payloadId = "m" + std::to_string(++id);
        if (bytes) sdks.firstPush.payloads[payloadId] = *bytes;
        sdkSide().payloadArrived(payloadId);
        // Whatever the bytes, the check still posts the recorded page, and nothing is alerted,
        // opened or recorded.
        EXPECT_EQ(posted, std::vector<std::string>{"https://site.test/w"});
        EXPECT_TRUE(alerts.empty());
        EXPECT_TRUE(opened.empty());
        EXPECT_EQ(records().size(), 1u);
    }
}

TEST_F(FirstPush, TimerFromBeforeTheBackgroundIsStopped) {
    // Registered at 0 s, background at 5 s, back and registered again at 7 s.
    tool().startSdk();
    sdkSide().clientRegistered("ab");
    timers.advance(5);
    tool().stopSdk();
    timers.advance(2);
    tool().startSdk();
    sdkSide().clientRegistered("ab");
    // Stopping dropped the timer started at 0 s, and registering again started the one active
    // timer.
    EXPECT_EQ(timers.activeCount(), 1u) << "one timer, restarted";

    const nlohmann::json open = {{"OpenConfirm", "True"}, {"WebAddress", "https://site.test/w"}};
    timers.advance(7);  // 14 s: only 7 s since the app came back
    // Seven seconds after the registration the app is not yet in use, so OpenPage is recorded
    // rather than alerted. A timer kept from 0 s with the same delay would have fired by 13.1 s
    // and made this check see the app in use.
    EXPECT_FALSE(tool().appBecome());
    sendMessage("p1", message("OpenPage", open));
    EXPECT_TRUE(alerts.empty());
    EXPECT_EQ(records().size(), 1u);

    timers.advance(6.1);  // 20.1 s: 13.1 s since the last registration
    // By 13.1 s after the registration the timer has set the in-use state, so OpenPage shows an
    // alert and adds no record.
    EXPECT_TRUE(tool().appBecome());
    sendMessage("p2", message("OpenPage", open));
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(records().size(), 1u);
}

TEST_F(FirstPush, RecordListFile) {
    const std::filesystem::path path = GeTuiTool::recordListPath();
    EXPECT_EQ(path.filename(), "apnsRecord.plist");
    // The list lives in the app's caches folder.
    EXPECT_EQ(path.parent_path(), appFolders().caches);
    EXPECT_EQ(GeTuiTool::loadFromFileUnarchiver(path), nlohmann::json::array()) << "missing";

    // Any of these makes the whole file read as an empty list: empty text, non-JSON, an object,
    // non-object elements, a record with two entries or a record with none.
    for (const char* corrupt : {"", "not json", "{}", "[1,2]", R"([{"a":"b","c":"d"}])", "[{}]"}) {
        SCOPED_TRACE(corrupt);
        sandbox.write("Caches/apnsRecord.plist", corrupt);
        EXPECT_EQ(GeTuiTool::loadFromFileUnarchiver(path), nlohmann::json::array());
    }

    // Appending to a corrupt file leaves a whole list of one record.
    sandbox.write("Caches/apnsRecord.plist", "[{\"T\":");
    tool().startSdk();
    sendMessage("p1", message("OpenPage", {{"OpenConfirm", "True"}, {"WebAddress", "https://site.test/w"}}, "标题"));
    flushKeptFiles();  // saved off the main loop
    std::ifstream in(path);
    nlohmann::json onDisk = nlohmann::json::parse(in, nullptr, false);
    // The corrupt content is dropped, and the new record keeps its non-ASCII title as given.
    EXPECT_EQ(onDisk, (nlohmann::json{{{"标题", "https://site.test/w"}}}));
    // After the flush, the list file must be the only file in the caches folder.
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path())) {
        EXPECT_EQ(entry.path().filename(), "apnsRecord.plist") << "no temporary file left behind";
    }
}

// ---------------------------------------------------------------------------
// Second push service

using SecondPush = PushWorld;

TEST_F(SecondPush, InitRegistersTheCategoryAndSwitchesTheLogOn) {
    // Starts the second SDK with the key and the launch options as JSON. It then registers for
    // notifications with settings 7 and one category, and turns the SDK log on, in that order.
    Umengtuis::initRegit("KEY", {{"remoteNotification", {{"d", "1"}}}});
    EXPECT_EQ(sdks.log.texts(), (std::vector<std::string>{
                                    R"(secondpush.start(KEY, {"remoteNotification":{"d":"1"}}))",
                                    "secondpush.registerForRemoteNotifications(7, category1)",
                                    "secondpush.setLogEnabled(true)",
                                }));
    // category1 has two actions. Accept opens in the foreground without authentication; reject
    // does not open in the foreground, needs authentication and is destructive.
    const std::vector<NotificationCategory> expected = {
        {"category1",
         {{"action1_identifier", "Accept", /*foreground*/ true, /*authentication*/ false, /*destructive*/ false},
          {"action2_identifier", "Reject", false, true, true}}}};
    EXPECT_EQ(sdks.secondPush.registeredCategories(), expected);

    // The token bytes, the received notification and the auto-alert switch each reach the second
    // SDK's log.
    Umengtuis::registerDeviceToken({0x01, 0xab});
    Umengtuis::didReceiveRemoteNotification({{"d", "1"}});
    Umengtuis::setAutoAlertView(false);
    EXPECT_EQ(sdks.log.texts().back(), "secondpush.setAutoAlert(false)");
    EXPECT_TRUE(sdks.log.contains("secondpush.registerDeviceToken"));
    EXPECT_TRUE(sdks.log.contains("secondpush.didReceiveRemoteNotification"));
}

TEST_F(SecondPush, AlertComesOnALaterTurnAndItsTapOpensTheUrl) {
    struct Case {
        const char* name;
        nlohmann::json notification;
        std::string message;
        std::vector<std::string> posted;
    };
    // The message is the aps alert text, or the body of an alert map; any other form gives an
    // empty message. Only a url that is text and not a file address is posted on tap.
    const Case cases[] = {
        {"text and url", {{"d", "1"}, {"aps", {{"alert", "H"}}}, {"url", "https://site.test/u"}}, "H",
         {"https://site.test/u"}},
        {"no url", {{"d", "1"}, {"aps", {{"alert", "H"}}}}, "H", {}},
        {"url not a text", {{"d", "1"}, {"aps", {{"alert", "H"}}}, {"url", 5}}, "H", {}},
        {"url to a file", {{"d", "1"}, {"aps", {{"alert", "H"}}}, {"url", "file:///etc/passwd"}}, "H", {}},
        {"alert map", {{"d", "1"}, {"aps", {{"alert", {{"title", "X"}, {"body", "B"}}}}}}, "B", {}},
        {"alert map without body", {{"d", "1"}, {"aps", {{"alert", {{"title", "X"}}}}}}, "", {}},
        {"alert number", {{"d", "1"}, {"aps", {{"alert", 3}}}}, "", {}},
        {"no aps", {{"d", "1"}}, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        posted.clear();
        sdks.log.clear();
        // Stores the notification at once and turns the SDK's own alert off, but shows this alert
        // only on a later turn of the main loop.
        Umengtuis::showCustomAlertViewWithUserInfo(c.notification);
        EXPECT_TRUE(alerts.empty()) << "not inside the call";
        EXPECT_EQ(Umengtuis::shared().userInfo(), c.notification);
        ASSERT_TRUE(test::runUntil([&] { return !alerts.empty(); }));
        // Before the tap only the auto-alert switch was sent; the click report waits for the
        // button.
        EXPECT_EQ(sdks.log.texts(), std::vector<std::string>{"secondpush.setAutoAlert(false)"});
        // The title and button are fixed texts, unlike the first service's localized ones.
        EXPECT_EQ(alerts[0].alert.title, "提示");
        EXPECT_EQ(alerts[0].alert.message, c.message);
        EXPECT_EQ(alerts[0].alert.cancelButton, "确定");
        EXPECT_TRUE(alerts[0].alert.otherButtons.empty());
        alerts[0].callback(kPushAlertCancelled);
        // The tap sends a click report with the whole notification, and posts the url when it
        // qualifies.
        EXPECT_EQ(sdks.log.texts().back(), "secondpush.sendClickReport(" + c.notification.dump() + ")");
        EXPECT_EQ(posted, c.posted);
    }
}

TEST_F(SecondPush, EachAlertOpensItsOwnPage) {
    const nlohmann::json first = {{"d", "1"}, {"aps", {{"alert", "one"}}}, {"url", "https://site.test/1"}};
    const nlohmann::json second = {{"d", "2"}, {"aps", {{"alert", "two"}}}, {"url", "https://site.test/2"}};
    // The second call replaces the stored userInfo before either alert is tapped.
    Umengtuis::showCustomAlertViewWithUserInfo(first);
    Umengtuis::showCustomAlertViewWithUserInfo(second);
    ASSERT_TRUE(test::runUntil([&] { return alerts.size() == 2; }));
    alerts[0].callback(kPushAlertCancelled);
    alerts[1].callback(kPushAlertCancelled);
    // Each tap posts its own url, so an alert keeps its own notification rather than reading the
    // shared userInfo.
    EXPECT_EQ(posted, (std::vector<std::string>{"https://site.test/1", "https://site.test/2"}));
    EXPECT_EQ(sdks.log.count("secondpush.sendClickReport"), 2u);
    // The second-to-last logged call is the first tap's report, and it carries the first
    // notification.
    EXPECT_EQ(sdks.log.calls()[sdks.log.calls().size() - 2].arguments.at(0), first.dump());
}
