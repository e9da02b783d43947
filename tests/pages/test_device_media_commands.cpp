// The device, media and sharing commands end to end on real web views: a
// page served from the loopback server calls the commands (modern engine,
// and the legacy engine where they are legacy commands too) and the test
// reads what reached the services, the window and the page's reply function.
#include "bridge/bridge_commands.h"
#include "components/choice_alert.h"
#include "components/progress_hud.h"
#include "components/system_share_sheet.h"
#include "pages/bridge/bridge_handlers.h"
#include "pages/media/page_media.h"
#include "platform/app_folders.h"
#include "platform/biometric_authenticator.h"
#include "platform/device_readings.h"
#include "platform/media_playback.h"
#include "platform/system_opener.h"
#include "platform/user_defaults.h"
#include "platform/velmora_hosts.h"
#include "services/cache_service.h"
#include "services/share_service.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/recording_bridge_context.h"
#include "support/side_screen_world.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <thread>
#include <utility>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::runJs;

namespace {

constexpr const char* kBindingPath = "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx";

// Every button below `root` whose label is `label`.
GtkWidget* findButton(GtkWidget* root, const std::string& label) {
    // Depth first, children in order: the first matching button in that walk is returned, so with
    // two equal labels only the earlier one is found; nullptr when nothing matches or root is
    // null.
    if (!root) return nullptr;
    // A button without a label never matches, so icon-only buttons are skipped.
    if (GTK_IS_BUTTON(root) && gtk_button_get_label(GTK_BUTTON(root)) && label == gtk_button_get_label(GTK_BUTTON(root)))
        return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = findButton(c, label)) return found;
    }
    return nullptr;
}

// Collects the text of every GtkLabel under root, root included, depth first in child order; tests
// search this list for a dialog's title and message without depending on where in the tree they
// sit.
std::vector<std::string> labelsBelow(GtkWidget* root) {
    std::vector<std::string> out;
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
        if (GTK_IS_LABEL(w)) out.push_back(gtk_label_get_text(GTK_LABEL(w)));
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
    };
    walk(root);
    return out;
}

class DeviceMediaWorld : public ::testing::Test {
protected:
    void SetUp() override {
        if (!world.openWorld()) GTEST_SKIP() << "no display";
        // The /bridge page is where call() and replies() below run their scripts: callModern,
        // callLegacy and window.replies are looked up in that page; /fallback is a plain page for
        // the Touch ID fallback to load.
        world.server.reply("/bridge", CannedReply::html(test::kBridgeTestPage));
        world.server.reply("/fallback", CannedReply::html("<html><body>fallback</body></html>"));
        // The registration base points the PushMsgConfig binding at the loopback server; TearDown
        // removes it again, and one test repoints it at a closed port to make the request fail.
        g_setenv("VELMORA_REGISTRATION_BASE", world.server.baseUrl().c_str(), TRUE);
    }
    void TearDown() override {
        g_unsetenv("VELMORA_REGISTRATION_BASE");
        // Shared services are reset so a scripted authenticator or recording service installed by
        // one test is not seen by the next; the page is released before the world closes.
        BiometricAuthenticator::setShared(nullptr);
        ShareService::setShared(nullptr);
        CacheService::setShared(nullptr);
        page.reset();
        world.closeWorld();
    }

    void open(bool legacy, const std::string& extraStrings = "") {
        // strings.xml sets appsid 100, which comes back as the binding's appid and in the share
        // image's file name 100shareImage; the OldVersionWebView entry is what opens the page on
        // the legacy engine, as the engine assertion below checks.
        world.sandbox.writeBundleFile(
            "strings.xml", std::string("<r><string name=\"appsid\">100</string>") +
                               (legacy ? "<string name=\"OldVersionWebView\">1</string>" : "") + extraStrings + "</r>");
        page = world.showPage(world.server.url("/bridge"));
        ASSERT_TRUE(world.waitLoaded(*page, world.server.url("/bridge")));
        ASSERT_EQ(page->engine(), legacy ? WebEngine::Legacy : WebEngine::Modern);
    }
    WebKitWebView* view() const { return page->activeWebView(); }
    // Calls a command the way the page's engine does.
    void call(const std::string& name, const std::string& body) {
        // Assigning the body to a json value and dumping it gives a quoted JavaScript string
        // literal with quotes, backslashes and newlines escaped, so the body reaches the page's
        // function exactly as written; e.g. it's becomes "it's".
        nlohmann::json text = body;
        if (page->engine() == WebEngine::Modern) runJs(view(), "callModern('" + name + "', " + text.dump() + ");");
        else runJs(view(), "callLegacy('" + name + "', " + text.dump() + ");");
    }
    std::vector<std::string> replies() {
        // Parsing without exceptions: if window.replies is missing or not JSON, the result is a
        // discarded value, not an array, and an empty list comes back.
        auto parsed = nlohmann::json::parse(runJs(view(), "JSON.stringify(window.replies)"), nullptr, false);
        std::vector<std::string> out;
        if (parsed.is_array()) for (const auto& r : parsed) out.push_back(r.get<std::string>());
        return out;
    }
    std::vector<std::string> waitReplies(size_t count) {
        std::vector<std::string> got;
        // Polls with the main loop running for up to five seconds; on timeout the shorter list
        // last read is returned, so callers compare contents rather than assuming the count was
        // reached.
        test::runUntil([&] {
            got = replies();
            return got.size() >= count;
        }, 5s);
        return got;
    }
    // A fence: a command that answers at once; everything called before it
    // has been handled when its answer arrives.
    std::vector<std::string> fence() {
        // Counts the replies so far, waits for exactly one more, and returns the whole list with
        // the fence's answer last.
        size_t before = replies().size();
        // Rewriting MYCLIENTID with its own value, or with an empty string when it is absent,
        // leaves GetClientIDOfGetui always something to answer; the fence's reply is that value,
        // e.g. client-12345, or an empty string in tests that never set it.
        UserDefaults::standard().setString("MYCLIENTID", UserDefaults::standard().stringForKey("MYCLIENTID").value_or(""));
        call("GetClientIDOfGetui", "got");
        auto got = waitReplies(before + 1);
        return replies();
    }
    // The window-wide overlay on which alerts, share panels, sheets and progress messages appear;
    // tests search it for buttons and labels.
    GtkWidget* overlay() const { return GTK_WIDGET(AppDelegate::shared().windowOverlay); }

    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> page;
};

// ---------------------------------------------------------------------------
// Handlers

TEST(DeviceMediaHandlers, EveryCommandHasAHandler) {
    // installBridgeHandlers fills the shared registry; each of the 17 names listed must then have
    // a handler, and the failing name is printed with the expectation.
    installBridgeHandlers();
    for (const char* name : {"PushMsgConfig", "Share", "iOSSystemShare", "ClearCache", "SpeechRecognition",
                             "GetDeviceInformation", "GetWifiSsid", "GetClientIDOfGetui", "isWXAppInstalled",
                             "GetHealthStep", "UseTouchID", "StartVoice", "StopVoice", "PauseVoice", "PlayVoice",
                             "VolumeVideo", "OpenVideo"}) {
        EXPECT_TRUE(BridgeCommandRegistry::shared().hasHandler(name)) << name;
    }
}

// The commands reach a page's media features only: from a caller that is
// not a page each is logged and does nothing (no answer, no volume change).
TEST(DeviceMediaHandlers, ACallerThatIsNotAPageGetsNothingDone) {
    installBridgeHandlers();
    // The volume is read before and compared after, because VolumeVideo is the one case whose
    // effect would show outside the caller.
    const double volume = appPlaybackVolume();
    struct Case {
        const char* name;
        const char* arguments;
    };
    const Case cases[] = {
        {"PushMsgConfig", "user"},   {"Share", "t,c,i,http%3A%2F%2Fa.example%2F"},
        {"iOSSystemShare", "t,http://127.0.0.1:9/i.png,http://a.example/"},
        {"ClearCache", ""},          {"SpeechRecognition", "got"},
        {"GetHealthStep", "got"},    {"UseTouchID", "got,,Unlock"},
        {"StartVoice", "http://127.0.0.1:9/a.ogg"},
        {"StopVoice", "x"},          {"PauseVoice", "x"},
        {"PlayVoice", "x"},          {"VolumeVideo", "0.25"},
        {"OpenVideo", "http://127.0.0.1:9/v.webm"},
    };
    for (const Case& c : cases) {
        // A fresh recording caller and log capture per case keep each case's scripts and log count
        // apart; dispatch still reports Ran because the refusal happens inside the handler, which
        // logs once and sends no script.
        auto caller = std::make_shared<test::RecordingContext>();
        test::LogCapture capture;
        EXPECT_EQ(BridgeCommandRegistry::shared().dispatch(*caller, c.name, c.arguments), DispatchOutcome::Ran)
            << c.name;
        EXPECT_TRUE(caller->scripts.empty()) << c.name;
        EXPECT_EQ(capture.count("a page command reached something that is not a page"), 1u) << c.name;
    }
    EXPECT_EQ(appPlaybackVolume(), volume);
}

TEST(DeviceMediaRules, VideoAddressKeepsEscapesAndEncodesTheRest) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Valid %XX escapes stay as they are; a % not followed by two hex digits, as in %2g, %zz or a
    // trailing %, becomes %25; non-ASCII text is encoded by its UTF-8 bytes, e.g. 视 as %E8%A7%86;
    // ?, & and = are kept while #, |, ", < and > are encoded.
    const Case cases[] = {
        {"http://h.example/v.webm", "http://h.example/v.webm"},
        {"http://h.example/a b.webm", "http://h.example/ab.webm"},
        {"http://h.example/a%20b.webm", "http://h.example/a%20b.webm"},
        {"http://h.example/视频.webm?x=1&y=2", "http://h.example/%E8%A7%86%E9%A2%91.webm?x=1&y=2"},
        {"http://h.example/a%2g%zz%", "http://h.example/a%252g%25zz%25"},
        {"http://h.example/p#frag|\"<>", "http://h.example/p%23frag%7C%22%3C%3E"},
    };
    for (const Case& c : cases) {
        std::string spaceless;
        // Spaces are stripped here before the call, so the second case checks an address whose
        // space was already removed (a b becomes ab), not how videoAddress treats a space.
        for (char ch : std::string(c.text)) if (ch != ' ') spaceless += ch;
        EXPECT_EQ(videoAddress(spaceless), c.expected) << c.text;
    }
}

TEST(DeviceMediaRules, TouchIdStepsAndSpeechText) {
    // Outcome codes: 0 answers yes; -1 and -8 answer no; -2 does nothing; -3 loads the fallback
    // address when one was given and otherwise does nothing.
    EXPECT_EQ(touchIdStep(0, ""), TouchIdStep::AnswerYes);
    EXPECT_EQ(touchIdStep(-3, "http://a.example/"), TouchIdStep::LoadFallback);
    EXPECT_EQ(touchIdStep(-3, ""), TouchIdStep::Nothing);
    EXPECT_EQ(touchIdStep(-2, "http://a.example/"), TouchIdStep::Nothing);
    EXPECT_EQ(touchIdStep(-1, "http://a.example/"), TouchIdStep::AnswerNo);
    EXPECT_EQ(touchIdStep(-8, ""), TouchIdStep::AnswerNo);
    // recognizedText joins the keys of the first result in order, ignoring the numbers paired with
    // them and every later result; with no results it gives an empty string.
    EXPECT_EQ(recognizedText({}), "");
    EXPECT_EQ(recognizedText({{{"今天", "90"}, {"天气", "80"}, {"好", "70"}}, {{"ignored", "1"}}}), "今天天气好");
    // The share image's file name is the given id followed by shareImage; with no id the prefix is
    // the text (null).
    EXPECT_EQ(shareImageFileName(std::string("100")), "100shareImage");
    EXPECT_EQ(shareImageFileName(std::nullopt), "(null)shareImage");
}

// ---------------------------------------------------------------------------
// PushMsgConfig

TEST_F(DeviceMediaWorld, PushMsgConfigSendsOnlyWithAClientIdOfMoreThanFourCharacters) {
    open(false);
    world.server.reply(kBindingPath, CannedReply::json(R"({"code":0})"));
    struct Case {
        std::optional<std::string> clientId;
        bool sends;
    };
    // The limit counts characters, not bytes: 中文中文 is four characters (twelve UTF-8 bytes) and
    // sends nothing, while five Chinese characters send.
    const Case cases[] = {{std::nullopt, false}, {"abcd", false}, {"abcde", true}, {"中文中文", false}, {"中文中文中", true}};
    for (const Case& c : cases) {
        // Requests are cleared per case so the count checked below belongs to this case alone.
        world.server.clearRequests();
        if (c.clientId) UserDefaults::standard().setString("MYCLIENTID", *c.clientId);
        else UserDefaults::standard().removeObject("MYCLIENTID");
        call("PushMsgConfig", "张三");
        // The fence proves the command was handled, but the binding is posted asynchronously, so
        // the sending case still polls for its request.
        fence();
        if (c.sends) {
            EXPECT_TRUE(test::runUntil([&] { return world.server.requestsTo(kBindingPath).size() == 1; }))
                << c.clientId.value_or("absent");
        }
        else {
            // Fence: a binding that is sent, asked for after; once it is in,
            // a binding of the earlier call would be in too.
            UserDefaults::standard().setString("MYCLIENTID", "fence-client");
            call("PushMsgConfig", "张三");
            // The client id is looked up in the form body first, then in the query string, so the
            // check holds however the binding carries it.
            auto clientOf = [](const test::RecordedRequest& r) {
                if (r.form.count("clientid")) return r.form.at("clientid");
                return r.query.count("clientid") ? r.query.at("clientid") : std::string();
            };
            EXPECT_TRUE(test::waitUntil([&] {
                for (const auto& r : world.server.requestsTo(kBindingPath))
                    if (clientOf(r) == "fence-client") return true;
                return false;
            }, "the fence's binding"));
            // Exactly one request, the fence's own: the earlier call with a short or absent client
            // id posted nothing.
            const auto requests = world.server.requestsTo(kBindingPath);
            EXPECT_EQ(requests.size(), 1u) << c.clientId.value_or("absent");
            for (const auto& r : requests) EXPECT_EQ(clientOf(r), "fence-client") << c.clientId.value_or("absent");
        }
    }
}

TEST_F(DeviceMediaWorld, PushMsgConfigPostsTheBindingEveryTimeAndOnlyLogsTheOutcome) {
    open(false);
    // The registered UserAgent default becomes the binding's User-Agent header, checked below.
    UserDefaults::standard().registerDefaults({{"UserAgent", "Agent/5"}});
    UserDefaults::standard().setString("MYCLIENTID", "client-12345");
    world.server.reply(kBindingPath, CannedReply::json(R"({"code":0})"));
    test::LogCapture capture;
    // A name with a space checks that the form value arrives decoded exactly as the page sent it.
    call("PushMsgConfig", "张 三");
    call("PushMsgConfig", "李四");
    ASSERT_TRUE(test::runUntil([&] { return world.server.requestsTo(kBindingPath).size() == 2; }));
    auto requests = world.server.requestsTo(kBindingPath);
    ASSERT_EQ(requests.size(), 2u);
    // Two requests in flight at once may reach the server in either order.
    if (requests[0].form["username"] != "张 三") std::swap(requests[0], requests[1]);
    const auto& first = requests[0];
    EXPECT_EQ(first.method, "POST");
    // appid comes from strings.xml's appsid, clientid from MYCLIENTID and username from the
    // command's argument; themename is the same in every binding.
    EXPECT_EQ(first.form, (std::map<std::string, std::string>{
                              {"appid", "100"}, {"clientid", "client-12345"}, {"themename", "brenvale"}, {"username", "张 三"}}));
    EXPECT_EQ(first.header("Authorization"), "basic " + std::string(hosts::kVelmoraBasicCredential));
    EXPECT_EQ(first.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(first.header("Charset"), "UTF-8");
    EXPECT_EQ(first.header("User-Agent"), "Agent/5");
    EXPECT_EQ(requests[1].form.at("username"), "李四");
    // Success is only logged, once per binding, and nothing is stored: SubmitClient stays unset.
    ASSERT_TRUE(test::runUntil([&] { return capture.count("JSON--success: ") == 2; }));
    EXPECT_EQ(UserDefaults::standard().stringForKey("SubmitClient"), std::nullopt);

    // A failing server and a closed port: a log line each, nothing for the page.
    world.server.reply(kBindingPath, CannedReply::text("down", 500));
    call("PushMsgConfig", "u");
    ASSERT_TRUE(test::runUntil([&] { return capture.count("JSON--error: ") == 1; }));
    // A base at a closed port makes the request fail without any reply, a second error path next
    // to the 500.
    g_setenv("VELMORA_REGISTRATION_BASE", test::LoopbackServer::closedPortBaseUrl().c_str(), TRUE);
    call("PushMsgConfig", "u");
    ASSERT_TRUE(test::runUntil([&] { return capture.count("JSON--error: ") == 2; }));
    // The fence's reply is the only one the page holds, so none of the four bindings answered the
    // page.
    EXPECT_EQ(fence(), (std::vector<std::string>{"client-12345"}));
}

TEST_F(DeviceMediaWorld, PushMsgConfigOnTheLegacyEngine) {
    open(true);
    UserDefaults::standard().setString("MYCLIENTID", "client-12345");
    world.server.reply(kBindingPath, CannedReply::json(R"({"code":0})"));
    call("PushMsgConfig", "wang");
    ASSERT_TRUE(test::runUntil([&] { return world.server.requestsTo(kBindingPath).size() == 1; }));
    EXPECT_EQ(world.server.requestsTo(kBindingPath).at(0).form.at("username"), "wang");
}

// ---------------------------------------------------------------------------
// Small commands

TEST_F(DeviceMediaWorld, ImmediateAnswersGetHealthStepAndClearCache) {
    open(false);
    DeviceReadings saved = deviceReadings();
    // The Wi-Fi reading is replaced by one that reports no network and is restored from saved at
    // the end; the page then receives the text (null).
    deviceReadings().wifiNetworkName = [](ReadingAnswer answer) { answer(std::nullopt); };
    auto cache = std::make_shared<test::RecordingCacheService>();
    CacheService::setShared(cache);
    UserDefaults::standard().setString("MYCLIENTID", "cid-1");
    call("GetWifiSsid", "got");
    call("isWXAppInstalled", "got");
    call("GetHealthStep", "got");
    call("ClearCache", "");
    // Replies come in call order: (null) for the Wi-Fi name, 0 for isWXAppInstalled, then the
    // fence's cid-1; GetHealthStep and ClearCache answer nothing, GetHealthStep only keeping the
    // callback name in the page's media state.
    EXPECT_EQ(fence(), (std::vector<std::string>{"(null)", "0", "cid-1"}));
    EXPECT_EQ(page->media().jsstr, "got");
    EXPECT_EQ(cache->clears, 1);
    // The recording service answers on a later turn: that answer comes before
    // the test lets the service go.
    ASSERT_TRUE(test::runUntil([&] {
        return std::find(cache->journal.begin(), cache->journal.end(), "cleared") != cache->journal.end();
    }));
    deviceReadings() = saved;
}

TEST_F(DeviceMediaWorld, AlertShowsTitleMessageAndOk) {
    open(false);
    // The alert is opened directly rather than through a command; its title, message and single OK
    // button appear on the overlay, and clicking OK removes it.
    page->media().alert("提示", "不支持指纹识别");
    auto labels = labelsBelow(overlay());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "提示"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "不支持指纹识别"), labels.end());
    GtkWidget* ok = findButton(overlay(), "OK");
    ASSERT_NE(ok, nullptr);
    g_signal_emit_by_name(ok, "clicked");
    EXPECT_EQ(findButton(overlay(), "OK"), nullptr);
}

// ---------------------------------------------------------------------------
// Speech recognition

TEST_F(DeviceMediaWorld, SpeechAnswersOnceWithTheFirstResultsKeysInOrder) {
    open(false);
    using Delivery = sdk::RecordingSpeechSdk::Delivery;
    // The recogniser will deliver two results in turn: the first one's keys make the answer, and
    // the later one must not produce a second answer.
    world.sdks.speech.script = {Delivery{{{{"今天", "1"}, {"天气", "1"}, {"好", "1"}}}, false},
                                Delivery{{{{"later", "1"}}}, true}};
    call("SpeechRecognition", "got");
    ASSERT_EQ(waitReplies(1), (std::vector<std::string>{"今天天气好"}));
    // The recogniser's later delivery has come (a second answer would be on
    // its way), then a fence answered after it: the recognition answered once.
    ASSERT_TRUE(test::runUntil([&] { return world.sdks.speech.delivered == 2; }));
    // Two replies: the recognition's and the fence's.
    EXPECT_EQ(fence().size(), 2u);
    // The log shows the recogniser was cancelled and set up with the finish button's title and
    // font size and the plain result type.
    EXPECT_TRUE(world.sdks.log.contains("speech.cancel"));
    auto texts = world.sdks.log.texts();
    for (const char* expected : {"speech.setFinishButtonTitle(说完了)", "speech.setFinishButtonFontSize(18)",
                                 "speech.setParameter(iat, domain)", "speech.setParameter(plain, result_type)"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    }

    // A second recognition reuses the view; hostile text arrives unchanged.
    const std::string hostile = "it's \\ a\nnew line </script><script>window.pwned=1</script>";
    world.sdks.speech.script = {Delivery{{{{hostile, "1"}}}, true}};
    call("SpeechRecognition", "got");
    ASSERT_EQ(waitReplies(3).back(), hostile);  // after the recognition's answer and the fence's
    // One recogniser view serves both recognitions.
    EXPECT_EQ(world.sdks.log.count("speech.createRecognizerView"), 1u);
    EXPECT_EQ(runJs(view(), "String(window.pwned)"), "undefined");
}

TEST_F(DeviceMediaWorld, SpeechErrorsAndResultsWithoutThePageGiveNoAnswer) {
    open(false);
    using Delivery = sdk::RecordingSpeechSdk::Delivery;
    test::LogCapture capture;
    // The scripted delivery carries error code 10118 and no results; the handler only logs the
    // code.
    world.sdks.speech.script = {Delivery{{}, true, 10118}};
    call("SpeechRecognition", "got");
    ASSERT_TRUE(test::runUntil([&] { return capture.contains("errorCode----->10118"); }));

    // The page goes off screen: the view loses its delegate.
    world.sdks.speech.script = {};
    call("SpeechRecognition", "got");
    fence();
    page->viewWillDisappear(false);
    // One view exists, created by the first call and reused by the second.
    ASSERT_EQ(world.sdks.speech.views.size(), 1u);
    // A result delivered while the page is off screen reaches no one, since the view has lost its
    // delegate.
    sdk::RecordingSpeechSdk::deliver(*world.sdks.speech.views[0], Delivery{{{{"late", "1"}}}, true});
    // Back on screen: cancelled, and the page hears the view again.
    world.sdks.log.clear();
    page->viewDidAppear(false);
    EXPECT_TRUE(world.sdks.log.contains("speech.cancel"));
    // Only the two fences answered.
    EXPECT_EQ(fence(), (std::vector<std::string>{"", ""}));
}

// ---------------------------------------------------------------------------
// Touch ID

class ScriptedAuthenticator : public BiometricAuthenticator {
public:
    // Joining in the destructor keeps a reply thread from outliving the authenticator that started
    // it.
    ~ScriptedAuthenticator() override {
        for (auto& t : threads) t.join();
    }
    // Answers at once, on the calling thread, whether a reader is present.
    void canEvaluate(std::function<void(bool)> answer) override { answer(can); }
    void evaluate(const std::string& reason, const std::optional<std::string>& fallbackTitle, Reply reply) override {
        reasons.push_back(reason);
        fallbackTitles.push_back(fallbackTitle);
        // The code is copied when the check starts, so setting code afterwards affects only later
        // checks: a call made with code 0 still answers 0 after code becomes -1.
        int answer = code;
        // The reply comes from a thread of its own, as the platform's does.
        threads.emplace_back([reply, answer] { reply(answer); });
    }
    // can and code steer the next calls; reasons and fallbackTitles record each evaluate's
    // arguments in call order; threads holds one reply thread per evaluate.
    bool can = true;
    int code = 0;
    std::vector<std::string> reasons;
    std::vector<std::optional<std::string>> fallbackTitles;
    std::vector<std::thread> threads;
};

TEST_F(DeviceMediaWorld, TouchIdOutcomes) {
    open(false);
    auto auth = std::make_shared<ScriptedAuthenticator>();
    BiometricAuthenticator::setShared(auth);
    test::LogCapture capture;
    auth->code = 0;
    // The fields are callback name, fallback address, reason and an optional fallback title: here
    // no fallback address and no title.
    call("UseTouchID", "got,,Unlock");
    ASSERT_EQ(waitReplies(1), (std::vector<std::string>{"1"}));
    auth->code = -1;
    call("UseTouchID", "got,,Unlock,Use PIN");
    // 0 answers 1, -1 answers 0 and logs the failure.
    ASSERT_EQ(waitReplies(2), (std::vector<std::string>{"1", "0"}));
    EXPECT_TRUE(capture.contains("Authenticated failed."));
    EXPECT_EQ(auth->reasons, (std::vector<std::string>{"Unlock", "Unlock"}));
    // An absent fourth field gives no fallback title; a present one is passed through as is.
    EXPECT_EQ(auth->fallbackTitles, (std::vector<std::optional<std::string>>{std::nullopt, "Use PIN"}));

    auth->code = -2;
    call("UseTouchID", "got," + world.server.url("/fallback") + ",Unlock");
    // -2 with a fallback address does nothing but log; -3 without one logs and does nothing else.
    ASSERT_TRUE(test::runUntil([&] { return capture.contains("User tapped Cancel"); }));
    auth->code = -3;
    call("UseTouchID", "got,,Unlock");
    ASSERT_TRUE(test::runUntil([&] { return capture.contains("User tapped Enter Password"); }));
    // The fence's empty answer follows the two answered checks: the -2 and -3 calls added nothing.
    EXPECT_EQ(fence(), (std::vector<std::string>{"1", "0", ""}));

    // code is still -3; this time a fallback address is given, so the page loads it.
    call("UseTouchID", "got," + world.server.url("/fallback") + ",Unlock");
    EXPECT_TRUE(world.waitLoaded(*page, world.server.url("/fallback")));
}

TEST_F(DeviceMediaWorld, TouchIdOutcomeFromAnotherThreadWaitsForTheMainLoop) {
    open(false);
    auto auth = std::make_shared<ScriptedAuthenticator>();
    BiometricAuthenticator::setShared(auth);
    test::LogCapture capture;
    auth->code = BiometricAuthenticator::kUserCancel;
    call("UseTouchID", "got,,Unlock");
    // Wait until the reply thread exists, then join it so its reply has been given before the loop
    // runs again.
    ASSERT_TRUE(test::runUntil([&] { return auth->threads.size() == 1; }));
    // The main thread is outside its loop while the answer arrives: the
    // outcome must still wait for the loop, never run on the answering thread.
    auth->threads[0].join();
    auth->threads.clear();
    // Nothing logged yet: the outcome was posted to the main loop, and runUntil turns the loop
    // until it runs.
    EXPECT_FALSE(capture.contains("User tapped Cancel"));
    EXPECT_TRUE(test::runUntil([&] { return capture.contains("User tapped Cancel"); }));
}

TEST_F(DeviceMediaWorld, TouchIdWithoutAReaderShowsTheAlertAndAnswersNothing) {
    open(true);
    auto auth = std::make_shared<ScriptedAuthenticator>();
    // canEvaluate will answer false, as on a machine without a fingerprint reader.
    auth->can = false;
    BiometricAuthenticator::setShared(auth);
    call("UseTouchID", "got,,Unlock");
    ASSERT_TRUE(test::runUntil([&] { return findButton(overlay(), "OK") != nullptr; }));
    auto labels = labelsBelow(overlay());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "不支持指纹识别"), labels.end());
    // evaluate is never reached without a reader; the alert is the only outcome, shown here on the
    // legacy engine.
    EXPECT_TRUE(auth->reasons.empty());
    // Fence: the only answer is the fence's own.
    EXPECT_EQ(fence().size(), 1u);
}

TEST_F(DeviceMediaWorld, FingerprintPromptShowsReasonFallbackAndCancel) {
    open(false);
    std::vector<BiometricPromptChoice> choices;
    // fingerprintPrompt gives a function that shows a prompt with the reason and a fallback button
    // and returns a function that closes it; the callback hears the button clicked.
    BiometricPrompt prompt = fingerprintPrompt();
    auto close = prompt("验证指纹以继续", "输入密码", [&](BiometricPromptChoice c) { choices.push_back(c); });
    auto labels = labelsBelow(overlay());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "验证指纹以继续"), labels.end());
    ASSERT_NE(findButton(overlay(), "输入密码"), nullptr);
    g_signal_emit_by_name(findButton(overlay(), "输入密码"), "clicked");
    EXPECT_EQ(choices, std::vector<BiometricPromptChoice>{BiometricPromptChoice::Fallback});
    close();  // after an answer: nothing more
    EXPECT_EQ(choices.size(), 1u);

    // Closed by the check's end: the prompt goes.
    auto closeSecond = prompt("reason", "fallback", [&](BiometricPromptChoice c) { choices.push_back(c); });
    ASSERT_NE(findButton(overlay(), "fallback"), nullptr);
    closeSecond();
    EXPECT_EQ(findButton(overlay(), "fallback"), nullptr);
}

TEST_F(DeviceMediaWorld, TouchIdReplyForAPageThatWentIsDropped) {
    open(false);
    auto auth = std::make_shared<ScriptedAuthenticator>();
    BiometricAuthenticator::setShared(auth);
    // setzhiwen starts the check directly with the three fields UseTouchID takes: callback name,
    // fallback address and reason.
    page->media().setzhiwen({"got", "", "Unlock"});
    page.reset();
    // Both the page and the navigation are released so nothing holds the page when the reply
    // arrives.
    world.nav.reset();
    // The authenticator answers from a thread of its own, to nobody: once
    // that thread is done, its answer waits on the main loop; run it.
    ASSERT_TRUE(test::waitUntil([&] { return auth->reasons.size() == 1; }, "the question"));
    for (auto& t : auth->threads) t.join();
    auth->threads.clear();
    // drainPending runs the posted outcome with the page gone; no second check is started.
    test::drainPending();
    EXPECT_EQ(auth->reasons.size(), 1u);
}

}  // namespace

// ---------------------------------------------------------------------------
// Sharing end to end

namespace {

// Sharing fixture: on top of a page world it stubs the mail check and system opener and serves a
// whole, a cut-off and a missing PNG.
class SharingEndToEnd : public DeviceMediaWorld {
protected:
    void SetUp() override {
        DeviceMediaWorld::SetUp();
        if (IsSkipped()) return;
        savedMail = SystemShareSheet::mailHandlerExists();
        // The mail check answers false by default, so sheets offer no Email unless a test says
        // otherwise; the saved check is put back in TearDown.
        SystemShareSheet::mailHandlerExists() = [] { return false; };
        resetSystemOpener();
        // The opener records each address and reports success, so Open link and Email are checked
        // without leaving the test.
        systemOpener() = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
        const std::filesystem::path png = world.sandbox.path() / "served.png";
        // A 40×30 PNG is served whole at /share.png, cut to its first half at /cut.png, and
        // /missing.png answers 404: a good, an undecodable and a failed download.
        test::writePng(png, 40, 30, [](cairo_t* cr) {
            cairo_set_source_rgb(cr, 0.2, 0.6, 0.9);
            cairo_paint(cr);
        });
        std::string bytes;
        readWholeFile(png, bytes);
        world.server.reply("/share.png", CannedReply::with(bytes, "image/png"));
        world.server.reply("/cut.png", CannedReply::with(bytes.substr(0, bytes.size() / 2), "image/png"));
        world.server.reply("/missing.png", CannedReply::text("gone", 404));
    }
    void TearDown() override {
        // The saved check is restored only when one was saved.
        if (savedMail) SystemShareSheet::mailHandlerExists() = savedMail;
        resetSystemOpener();
        DeviceMediaWorld::TearDown();
    }
    // The name shareImageFileName gives for appsid 100 from strings.xml, in the sandbox's
    // documents folder.
    std::filesystem::path shareImageFile() const { return world.sandbox.documents() / "100shareImage"; }
    // The system share sheet's buttons, in order (Cancel last).
    std::vector<std::string> sheetButtons() {
        std::vector<std::string> out;
        // Collects labelled buttons depth first in child order across the whole overlay, so with
        // two sheets both sets appear.
        std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
            if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))) out.push_back(gtk_button_get_label(GTK_BUTTON(w)));
            for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
        };
        walk(overlay());
        return out;
    }
    bool waitSheet() {
        // A sheet's Cancel button is how a shown sheet is recognised.
        return test::runUntil([&] { return findButton(overlay(), "Cancel") != nullptr; });
    }

    std::function<bool()> savedMail;
    std::vector<std::string> opened;
};

TEST_F(SharingEndToEnd, ShareReachesTheSdkDecodedOnBothEngines) {
    // The same flow on both engines; the page is released at the end of each pass so the next open
    // shows a fresh one.
    for (bool legacy : {false, true}) {
        open(legacy);
        world.sdks.sharing.shares.clear();
        // Three fields: nothing.
        call("Share", "a,b,c");
        fence();
        EXPECT_EQ(findButton(overlay(), "微信好友"), nullptr);

        // The four fields are title, content, an empty image and a link, each percent-encoded;
        // decoded, content and link join with a space into the shared text, and the empty image
        // field gives the app icon.
        call("Share", "%E6%A0%87%E9%A2%98,%E5%86%85%E5%AE%B9%20T,,http%3A%2F%2Fa.example%2Fp%3Fx%3D1");
        ASSERT_TRUE(test::runUntil([&] { return findButton(overlay(), "微信好友") != nullptr; })) << legacy;
        g_signal_emit_by_name(findButton(overlay(), "微信好友"), "clicked");
        ASSERT_TRUE(test::runUntil([&] { return world.sdks.sharing.shares.size() == 1; }));
        const auto& shared = world.sdks.sharing.shares[0];
        EXPECT_EQ(shared.platform, sdk::SharePlatform::WeChatSession);
        EXPECT_EQ(shared.content.title, "标题");
        EXPECT_EQ(shared.content.text, "内容 T http://a.example/p?x=1");
        EXPECT_EQ(shared.content.image, (sdk::ShareImage{"", "AppIcon-160x60"}));
        // The share is anchored on the page's view, and a progress message then appears on the
        // overlay.
        EXPECT_EQ(shared.anchor, page->view());
        ASSERT_TRUE(test::runUntil([&] { return !ProgressHud::messagesOn(AppDelegate::shared().windowOverlay).empty(); }));
        page.reset();
    }
}

TEST_F(SharingEndToEnd, SystemShareWritesTheImageAndOffersWhatWorks) {
    open(false);
    test::LogCapture capture;
    const std::string link = world.server.url("/article?id=7");
    // Title 好文, the served PNG and a link on the loopback server.
    call("iOSSystemShare", "%E5%A5%BD%E6%96%87," + world.server.url("/share.png") + "," + link);
    ASSERT_TRUE(waitSheet());
    // No Email because SetUp's mail check answers false; Save image is offered because the picture
    // downloaded.
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Copy", "Save image", "Open link", "Cancel"}));
    auto labels = labelsBelow(overlay());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "好文"), labels.end());
    // The download is logged when done; the written file must decode back to the 40×30 picture.
    ASSERT_TRUE(test::runUntil([&] { return capture.contains("下载完成"); }));
    GError* error = nullptr;
    GdkTexture* written = gdk_texture_new_from_filename(shareImageFile().c_str(), &error);
    ASSERT_NE(written, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_texture_get_width(written), 40);
    EXPECT_EQ(gdk_texture_get_height(written), 30);
    g_object_unref(written);

    // Save image: a new file in the Pictures folder, never over another.
    g_signal_emit_by_name(findButton(overlay(), "Save image"), "clicked");
    ASSERT_TRUE(std::filesystem::exists(world.sandbox.path() / "Pictures" / "shared-image.png"));
    // A second save takes the next free name, shared-image-2.png.
    call("iOSSystemShare", "x," + world.server.url("/share.png") + "," + link);
    ASSERT_TRUE(waitSheet());
    g_signal_emit_by_name(findButton(overlay(), "Save image"), "clicked");
    EXPECT_TRUE(std::filesystem::exists(world.sandbox.path() / "Pictures" / "shared-image-2.png"));

    call("iOSSystemShare", "x," + world.server.url("/share.png") + "," + link);
    ASSERT_TRUE(waitSheet());
    // Open link hands the link, unchanged, to the system opener.
    g_signal_emit_by_name(findButton(overlay(), "Open link"), "clicked");
    EXPECT_EQ(opened, (std::vector<std::string>{link}));
}

TEST_F(SharingEndToEnd, FailedDownloadSharesNoPictureAndRemovesTheOldOne) {
    open(false);
    // A picture left from an earlier share is written first, to show a failed download removes it.
    ASSERT_TRUE(writeFileAtomically(shareImageFile(), "an earlier share's picture"));
    // With the mail check answering true the sheet offers Email.
    SystemShareSheet::mailHandlerExists() = [] { return true; };
    call("iOSSystemShare", "T," + world.server.url("/missing.png") + ",http://a.example/p");
    ASSERT_TRUE(waitSheet());
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Copy", "Email", "Open link", "Cancel"}));
    EXPECT_FALSE(std::filesystem::exists(shareImageFile()));
    g_signal_emit_by_name(findButton(overlay(), "Email"), "clicked");
    // The Email button opens a mailto address whose body is the text, a space and the link,
    // percent-encoded.
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:?body=T%20http%3A%2F%2Fa.example%2Fp"}));

    // A link that is not an address is left out; so is a text that does not decode.
    call("iOSSystemShare", "%zz," + world.server.url("/missing.png") + ",not an address");
    ASSERT_TRUE(waitSheet());
    // Only Copy, Email and Cancel: no Open link for a link that is not an address.
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Copy", "Email", "Cancel"}));
}

TEST_F(SharingEndToEnd, ACutOffImageSharesNoPicture) {
    // The decoder gives back what it read of a PNG that ends early (the
    // leak-checked run of the suite sees it).
    open(false);
    ASSERT_TRUE(writeFileAtomically(shareImageFile(), "an earlier share's picture"));
    test::LogCapture capture;
    call("iOSSystemShare", "T," + world.server.url("/cut.png") + ",http://a.example/p");
    ASSERT_TRUE(waitSheet());
    // Copy and Open link only: no Save image for the cut-off picture and no Email, since the mail
    // check is false.
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Copy", "Open link", "Cancel"}));
    EXPECT_FALSE(std::filesystem::exists(shareImageFile()));
    EXPECT_TRUE(capture.contains("share: the image does not decode"));
}

TEST_F(SharingEndToEnd, OverlappingSystemSharesEachShowTheirSheet) {
    open(false);
    call("iOSSystemShare", "first," + world.server.url("/share.png") + ",http://a.example/1");
    call("iOSSystemShare", "second," + world.server.url("/missing.png") + ",http://a.example/2");
    // Each sheet has its own Cancel, so counting Cancel labels counts the sheets shown.
    auto countSheets = [&] {
        std::vector<std::string> buttons = sheetButtons();
        return std::count(buttons.begin(), buttons.end(), "Cancel");
    };
    // Both sheets appear, though the first waited on a good download and the second on a 404.
    ASSERT_TRUE(test::runUntil([&] { return countSheets() == 2; }));
    auto labels = labelsBelow(overlay());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "first"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "second"), labels.end());
}

TEST_F(SharingEndToEnd, SystemShareDoesNotRunOnTheLegacyEngine) {
    open(true);
    call("iOSSystemShare", "T," + world.server.url("/share.png") + ",http://a.example/p");
    // Fence: the command was handled before the fence's answer; a share would
    // have asked for the picture at once.
    fence();
    EXPECT_EQ(findButton(overlay(), "Cancel"), nullptr);
    EXPECT_TRUE(world.server.requestsTo("/share.png").empty());
}

}  // namespace
