/*
 * Checks the process-wide SDK set that sdks() returns. With no recorders in place, every operation
 * that answers gives false or an empty value, and one-way calls leave nothing to check. A
 * RecordingSdks in scope points sdks() at its recorders, which write each call as text into one
 * shared, ordered log, and it puts the defaults back when it goes. installSdks takes a partial
 * set, and installDefaultSdks restores the whole default set. Recorders also let a test act for
 * the service: call the stored delegate, supply payloads, push config or user info, and close a
 * store sheet.
 */
#include "platform/sdk/sdks.h"

#include <gtest/gtest.h>

using namespace velmora::sdk;

TEST(Sdks, DefaultsAnswerNotAvailable) {
    const Sdks& s = sdks();
    EXPECT_FALSE(s.speech->createUtility("appid=12345678,timeout=20000"));
    EXPECT_FALSE(s.location->startManager("key"));
    EXPECT_FALSE(s.weChat->isInstalled());
    EXPECT_FALSE(s.weChat->registerApp("wx1", "demo 2.0"));
    EXPECT_FALSE(s.weChat->handleOpenURL("wx1://pay"));
    EXPECT_FALSE(s.sharing->handleOpenURL("x://y", "app"));
    EXPECT_FALSE(s.firstPush->start("id", "key", "secret", "0.0.0", nullptr));
    EXPECT_FALSE(s.firstPush->setTags({"100"}));
    EXPECT_FALSE(s.firstPush->payload("p1").has_value());
    EXPECT_FALSE(s.socialNetwork->launch(nlohmann::json::object()));
    EXPECT_FALSE(s.socialNetwork->openURL("fb://x", ""));
    // Operations without an answer only log.
    s.analytics->beginLogPageView("OneView");
    s.secondPush->start("key", nlohmann::json::object());
    s.socialNetwork->activate();
    s.secureKeyboard->showKeyboardForRequest("http://keyboard.example/");
    s.secureKeyboard->setWebView(nullptr);
    s.secureKeyboard->hideKeyboard();
    // The callback fails the test if it ever runs, so the dismiss that follows must not report a
    // finish for a sheet that was never shown.
    s.storeSheet->presentProduct("42", [] { ADD_FAILURE() << "no sheet, so nothing finishes"; });
    s.storeSheet->dismiss();
}

TEST(Sdks, RecordersShareOneOrderedLogAndGoAway) {
    {
        RecordingSdks rec;
        // While rec lives, sdks() hands out addresses of rec's own members, so comparing the
        // pointer shows the swap took place.
        EXPECT_EQ(sdks().analytics, &rec.analytics);
        sdks().speech->setLogLevel(SpeechSdk::kLogLevelLow);
        sdks().location->startManager("GPSKEY");
        sdks().analytics->startWithAppKey("UMKEY", AnalyticsSdk::kReportPolicyBatch, "");
        sdks().weChat->registerApp("wx1", "demo 2.0");
        sdks().secondPush->start("PUSHKEY", {{"d", "x"}});
        sdks().secondPush->setAutoAlert(false);
        sdks().socialNetwork->launch(nlohmann::json::object());
        // Calls to different services land in one list in the order they were made. Arguments are
        // written as text, JSON in its compact form, and an empty argument leaves nothing after
        // its comma.
        EXPECT_EQ(rec.log.texts(), (std::vector<std::string>{
                                       "speech.setLogLevel(7)",
                                       "location.startManager(GPSKEY)",
                                       "analytics.startWithAppKey(UMKEY, 1, )",
                                       "wechat.registerApp(wx1, demo 2.0)",
                                       R"(secondpush.start(PUSHKEY, {"d":"x"}))",
                                       "secondpush.setAutoAlert(false)",
                                       "socialnetwork.launch({})",
                                   }));
        EXPECT_EQ(rec.log.count("secondpush.start"), 1u);
        EXPECT_FALSE(rec.log.contains("firstpush.start"));
    }
    // Leaving the block destroyed rec, and that put the default set back.
    EXPECT_EQ(sdks().analytics, defaultSdks().analytics) << "the defaults are back";
}

TEST(Sdks, InstallingAPartialSetKeepsTheDefaultsForTheRest) {
    SdkCallLog log;
    RecordingWeChatSdk weChat(log);
    weChat.installed = true;
    // Only weChat is named; the checks below show that the fields left out are filled from the
    // defaults rather than left empty.
    installSdks({.weChat = &weChat});
    EXPECT_TRUE(sdks().weChat->isInstalled());
    EXPECT_EQ(sdks().speech, defaultSdks().speech);
    EXPECT_NE(sdks().firstPush, nullptr);
    // Restores the defaults so sdks() no longer points at the local recorder before it goes out of
    // scope.
    installDefaultSdks();
    EXPECT_FALSE(sdks().weChat->isInstalled());
}

TEST(Sdks, RecordersLetTestsPlayTheSdksSide) {
    RecordingSdks rec;

    struct Delegate : FirstPushDelegate {
        std::string clientId;
        void clientRegistered(const std::string& id) override { clientId = id; }
        void payloadArrived(const std::string&) override {}
        void messageDelivered(const std::string&) override {}
        void errorOccurred(const std::string&) override {}
    } delegate;
    ASSERT_TRUE(sdks().firstPush->start("a", "b", "c", "0.0.0", &delegate));
    // The recorder keeps the delegate given to start, so the test can call it as the service
    // would.
    ASSERT_EQ(rec.firstPush.delegate(), &delegate);
    rec.firstPush.delegate()->clientRegistered("CID-1");
    EXPECT_EQ(delegate.clientId, "CID-1");
    rec.firstPush.payloads["p1"] = R"({"Data":[]})";
    EXPECT_EQ(sdks().firstPush->payload("p1"), R"({"Data":[]})");
    sdks().firstPush->stop();
    EXPECT_EQ(rec.firstPush.delegate(), nullptr) << "no reports from a stopped client";
    // startAnswer sets what the next start returns; a refused start keeps no delegate.
    rec.firstPush.startAnswer = false;
    EXPECT_FALSE(sdks().firstPush->start("", "", "", "0.0.0", &delegate));
    EXPECT_EQ(rec.firstPush.delegate(), nullptr);

    nlohmann::json seen;
    sdks().analytics->setOnlineConfigObserver([&](const nlohmann::json& info) { seen = info; });
    // Plays the service's side: the observer set through sdks() receives the same JSON.
    rec.analytics.finishOnlineConfig({{"k", "v"}});
    EXPECT_EQ(seen["k"], "v");

    SharingUserInfo got;
    sdks().sharing->setUserInfoObserver([&](const SharingUserInfo& info) { got = info; });
    rec.sharing.updateUserInfo({SharingSdk::kPlatformQZone, "nick"});
    EXPECT_EQ(got.platformType, 6);
    EXPECT_EQ(got.nickname, "nick");

    // Token bytes are logged as lowercase hex, two digits a byte: 0x01, 0xAB gives 01ab.
    sdks().secondPush->registerDeviceToken({0x01, 0xAB});
    EXPECT_EQ(rec.log.calls().back().text(), "secondpush.registerDeviceToken(01ab)");

    // The user closes the store sheet: its opener hears it once.
    int finished = 0;
    sdks().storeSheet->presentProduct("414478124", [&] { ++finished; });
    // The second finish finds no pending callback, so the count stays at 1, and finish adds no log
    // entry of its own.
    rec.storeSheet.finish();
    rec.storeSheet.finish();
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(rec.log.calls().back().text(), "storesheet.presentProduct(414478124)");
}

namespace {

// Counts result batches and keeps every error code in arrival order.
struct RecordingDelegate : RecognizerViewDelegate {
    std::vector<int> errors;
    int results = 0;
    void onResults(const std::vector<RecognitionResult>&, bool) override { ++results; }
    void onError(int code) override { errors.push_back(code); }
};

}  // namespace

TEST(DeviceMediaSpeechSdk, UnavailableRecogniserReportsAnErrorOnALaterTurn) {
    std::unique_ptr<RecognizerView> view = defaultSdks().speech->createRecognizerView(nullptr, 0, 0);
    RecordingDelegate delegate;
    view->setDelegate(&delegate);
    EXPECT_FALSE(view->start());
    EXPECT_TRUE(delegate.errors.empty()) << "never inside the call";
    // Up to ten blocking iterations of the default GLib context, stopping as soon as an error has
    // arrived.
    for (int i = 0; i < 10 && delegate.errors.empty(); ++i) g_main_context_iteration(nullptr, TRUE);
    EXPECT_EQ(delegate.errors, std::vector<int>{UnavailableSpeechSdk::kNotAvailableError});

    // A view that goes before its turn answers nobody.
    view->start();
    view.reset();
    // The second start queues another error, but the view is destroyed first; running every
    // pending source without blocking then shows that nothing reached the delegate.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(delegate.errors.size(), 1u);
}
