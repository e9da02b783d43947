// Hostile values through the reply paths whose text comes from the app's own
// sources: the push client id in the user defaults (GetClientIDOfGetui), the
// upload server's reply over HTTP (UploadImage), the speech SDK's result
// (SpeechRecognition), the scanner's read (GetScan) and the messaging SDK's
// new discussion id (CreateDiscussGroup). Every corpus value goes through
// the real source into a real page on both engines where the command exists,
// and must reach the page's function unchanged, without running anything.
#include "components/choice_alert.h"
#include "frame/hw_reader_view_controller.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/images/page_images.h"
#include "platform/biometric_authenticator.h"
#include "platform/media_picker.h"
#include "platform/sdk/messaging_sdk.h"
#include "platform/user_defaults.h"
#include "support/hostile_reply_world.h"

#include <glib.h>

#include <climits>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using test::HostilePath;
using test::HostileValue;

namespace {

const std::filesystem::path kJpeg = std::filesystem::path(VELMORA_FIXTURES) / "images/orientation6_60x40.jpg";

// The reply page on the engine that legacy() names, with the recording
// messaging SDK the messaging commands answer through.
class HostileRepliesPage : public test::HostileReplyWorld {
protected:
    void TearDown() override {
        BiometricAuthenticator::setShared(nullptr);
        sdk::installMessagingSdk(nullptr);
        test::HostileReplyWorld::TearDown();
    }
    void call(const std::string& name, const std::string& body) { replies->call(legacy(), name, body); }

    HwReaderViewController* readerOnScreen() {
        auto* container = dynamic_cast<CustomNavigationController*>(drawer->centerViewController().get());
        if (!container || container->viewControllers().empty()) return nullptr;
        return dynamic_cast<HwReaderViewController*>(container->viewControllers().front().get());
    }

    sdk::RecordingMessagingSdk messaging{sdks.log};
};

// Commands both engines accept: each test runs on both.
class HostileRepliesApp : public HostileRepliesPage, public ::testing::WithParamInterface<bool> {
protected:
    bool legacy() const override { return GetParam(); }
};

// Commands of the modern engine only.
class HostileRepliesModernApp : public HostileRepliesPage {
protected:
    bool legacy() const override { return false; }
};

std::string engineName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Legacy" : "Modern"; }

}  // namespace

TEST_P(HostileRepliesApp, PushClientIdFromTheUserDefaults) {
    HostilePath path;
    path.label = "GetClientIDOfGetui from the user default MYCLIENTID";
    path.feed = [&](const HostileValue& value) {
        UserDefaults::standard().setString("MYCLIENTID", value.bytes);
        call("GetClientIDOfGetui", "got");
    };
    // The store holds UTF-8 only: what it keeps of a value that is not
    // (its invalid bytes replaced) is what the page gets.
    path.expect = [](const HostileValue& value) -> std::optional<std::vector<std::string>> {
        std::optional<std::string> stored = UserDefaults::standard().stringForKey("MYCLIENTID");
        if (!stored) return std::vector<std::string>{"(null)"};
        EXPECT_TRUE(g_utf8_validate(stored->data(), static_cast<gssize>(stored->size()), nullptr)) << value.name;
        if (value.validUtf8) {
            EXPECT_EQ(*stored, value.bytes) << value.name;
        }
        return std::vector<std::string>{*stored};
    };
    // The expectation reads the store, so it runs after the feed.
    size_t expectedCalls = 0;
    for (const HostileValue& value : test::hostileValues()) {
        SCOPED_TRACE(value.name);
        path.feed(value);
        const std::vector<std::string> expected = *path.expect(value);
        ASSERT_TRUE(replies->waitCallCount(++expectedCalls));
        const std::vector<std::string> got = replies->callArguments(expectedCalls - 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0] == expected[0], true) << test::differenceOf(expected[0], got[0]);
    }
    // Fence: one answer per call, none after.
    EXPECT_EQ(replies->callsBeforeFence(legacy()), expectedCalls);
    EXPECT_FALSE(replies->pwned());
}

TEST_P(HostileRepliesApp, UploadReplyFromTheServer) {
    auto picker = std::make_shared<ScriptedMediaPicker>();
    setMediaPicker(picker);
    HostilePath path;
    path.label = "UploadImage with the upload server's reply";
    path.feed = [&](const HostileValue& value) {
        server.reply("/up", test::CannedReply::text(value.bytes));
        picker->answers.push_back(kJpeg);
        page->images().uploadSourceSheet.reset();
        call("UploadImage", server.url("/up") + ",got,a:1,b:2,0,0,0");
        std::shared_ptr<ChoiceAlert> sheet;
        ASSERT_TRUE(test::runUntil([&] { return (sheet = page->images().uploadSourceSheet.lock()) != nullptr; }, 10s));
        sheet->choose(1);
    };
    // A reply that is not UTF-8 has no text: the page gets "(null)".
    path.expect = test::sameValueOrAbsent;
    test::expectEveryValueArrives(*replies, test::hostileValues(), path);
    EXPECT_EQ(server.requestsTo("/up").size(), test::hostileValues().size());
}

TEST_P(HostileRepliesApp, SpeechResultFromTheSdk) {
    using Delivery = sdk::RecordingSpeechSdk::Delivery;
    HostilePath path;
    path.label = "SpeechRecognition with the speech SDK's result";
    path.feed = [&](const HostileValue& value) {
        sdks.speech.script = {Delivery{{{{value.bytes, "1"}}}, true}};
        call("SpeechRecognition", "got");
    };
    path.expect = test::sameValueOrAbsent;
    test::expectEveryValueArrives(*replies, test::hostileValues(), path);
}

TEST_P(HostileRepliesApp, ScannedTextFromTheScanner) {
    HostilePath path;
    path.label = "GetScan with the scanner's read";
    path.feed = [&](const HostileValue& value) {
        call("GetScan", "got");
        HwReaderViewController* reader = nullptr;
        ASSERT_TRUE(test::runUntil([&] { return (reader = readerOnScreen()) != nullptr; }, 10s));
        reader->captureOutput({ScannedCode{CodeType::QR, value.bytes}});
        // The scanner hands the drawer's centre back before the next call.
        ASSERT_TRUE(test::runUntil([&] { return readerOnScreen() == nullptr; }, 10s));
    };
    // The scanner's decoder makes every read UTF-8 (its own tests cover the
    // bytes of a code); what it hands on goes through unchanged.
    test::expectEveryValueArrives(*replies, test::hostileUtf8Values(), path);
}

TEST_F(HostileRepliesModernApp, DiscussionIdFromTheMessagingSdk) {
    sdk::installMessagingSdk(&messaging);
    HostilePath path;
    path.label = "CreateDiscussGroup with the messaging SDK's discussion id";
    path.feed = [&](const HostileValue& value) {
        const size_t before = messaging.discussions.size();
        call("CreateDiscussGroup", "u1|u2,Team,got");
        ASSERT_TRUE(test::runUntil([&] { return messaging.discussions.size() > before; }, 10s));
        messaging.discussions.back().callbacks.success(value.bytes);
    };
    path.expect = test::sameValueOrAbsent;
    test::expectEveryValueArrives(*replies, test::hostileValues(), path);
}

namespace {

// Answers each check with the code the test set, from a thread of its own as
// the platform's reader does, and keeps the reasons it was given.
class CodeAuthenticator : public BiometricAuthenticator {
public:
    ~CodeAuthenticator() override {
        for (auto& t : threads) t.join();
    }
    void canEvaluate(std::function<void(bool)> answer) override { answer(true); }
    void evaluate(const std::string& reason, const std::optional<std::string>&, Reply reply) override {
        reasons.push_back(reason);
        threads.emplace_back([reply, answer = code] { reply(answer); });
    }
    int code = 0;
    std::vector<std::string> reasons;
    std::vector<std::thread> threads;
};

}  // namespace

TEST_P(HostileRepliesApp, TouchIdOutcomeFromTheReader) {
    auto reader = std::make_shared<CodeAuthenticator>();
    BiometricAuthenticator::setShared(reader);
    // Whatever code the reader gives and whatever the page's reason text,
    // the page gets "1" for a pass, "0" for any other failure, and nothing
    // when the user cancelled or chose the fallback (no fallback address).
    const int codes[] = {0, -1, -2, -3, -8, 1, 42, INT_MIN, INT_MAX};
    size_t calls = 0, round = 0;
    for (const HostileValue& value : test::hostileValues()) {
        const int code = codes[round++ % std::size(codes)];
        SCOPED_TRACE(value.name + ", code " + std::to_string(code));
        reader->code = code;
        const size_t asked = reader->reasons.size();
        // The legacy engine's page puts the text into the bridge address
        // percent-encoded, as an address requires.
        std::string reason = value.bytes;
        if (legacy()) {
            char* escaped = g_uri_escape_string(reason.c_str(), nullptr, FALSE);
            reason = escaped;
            g_free(escaped);
        }
        call("UseTouchID", "got,," + reason);
        ASSERT_TRUE(test::runUntil([&] { return reader->reasons.size() > asked; }, 10s));
        if (code == -2 || code == -3) {
            // Fence: the outcome gave no answer, the fence's is the next.
            EXPECT_EQ(replies->callsBeforeFence(legacy()), calls);
            ++calls;
            continue;
        }
        ASSERT_TRUE(replies->waitCallCount(++calls));
        EXPECT_EQ(replies->callArguments(calls - 1), (std::vector<std::string>{code == 0 ? "1" : "0"}));
    }
    EXPECT_EQ(replies->callsBeforeFence(legacy()), calls);
    EXPECT_FALSE(replies->pwned());
}

INSTANTIATE_TEST_SUITE_P(BothEngines, HostileRepliesApp, ::testing::Values(false, true), engineName);
