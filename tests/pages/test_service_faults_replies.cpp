// Texts holding U+0000 are text: a reply carries them to the page's function
// unchanged on both engines (the literal escapes the NUL); only bytes that
// are not UTF-8 go as absent.
#include "bridge/bridge_reply.h"
#include "components/choice_alert.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/images/page_images.h"
#include "platform/media_picker.h"
#include "platform/user_defaults.h"
#include "support/hostile_reply_world.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path kJpeg = std::filesystem::path(VELMORA_FIXTURES) / "images/orientation6_60x40.jpg";

class ServiceFaultsReplies : public test::HostileReplyWorld, public ::testing::WithParamInterface<bool> {
protected:
    bool legacy() const override { return GetParam(); }
};

std::string engineName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Legacy" : "Modern"; }

// Texts with NULs where the literal's escape could go wrong: alone, at the
// ends, before a digit (where "\0" would read as an octal escape) and among
// characters of more than one byte.
const std::string kNulTexts[] = {
    std::string(1, '\0'),
    std::string("a\0b", 3),
    std::string("\0" "12", 3),
    std::string("x\0\0" "7\0", 5),
    std::string("中\0文\xE2\x80\xA8\0", 11),
};

}  // namespace

TEST(ServiceFaultsRepliesScript, NulIsEscapedAndOnlyBytesThatAreNotUtf8GoAsAbsent) {
    EXPECT_EQ(textReplyScript("cb", std::string("a\0b", 3)), "cb('a\\0b')");
    EXPECT_EQ(textReplyScript("cb", std::string("\0" "1", 2)), "cb('\\x001')");
    EXPECT_EQ(textReplyScript("cb", std::string("\0\xff", 2)), "cb('(null)')");
}

TEST_P(ServiceFaultsReplies, UploadServerReplyWithNulReachesThePageUnchanged) {
    auto picker = std::make_shared<ScriptedMediaPicker>();
    setMediaPicker(picker);
    size_t calls = 0;
    for (const std::string& text : kNulTexts) {
        server.reply("/up", test::CannedReply::text(text));
        picker->answers.push_back(kJpeg);
        page->images().uploadSourceSheet.reset();
        replies->call(legacy(), "UploadImage", server.url("/up") + ",got,a:1,b:2,0,0,0");
        std::shared_ptr<ChoiceAlert> sheet;
        ASSERT_TRUE(test::runUntil([&] { return (sheet = page->images().uploadSourceSheet.lock()) != nullptr; }, 10s));
        sheet->choose(1);
        ASSERT_TRUE(replies->waitCallCount(++calls));
        const std::vector<std::string> got = replies->callArguments(calls - 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], text) << test::differenceOf(text, got[0]);
    }
}

TEST_P(ServiceFaultsReplies, StoredTextWithNulReachesThePageUnchanged) {
    size_t calls = 0;
    for (const std::string& text : kNulTexts) {
        UserDefaults::standard().setString("MYCLIENTID", text);
        ASSERT_EQ(UserDefaults::standard().stringForKey("MYCLIENTID"), text);
        replies->call(legacy(), "GetClientIDOfGetui", "got");
        ASSERT_TRUE(replies->waitCallCount(++calls));
        const std::vector<std::string> got = replies->callArguments(calls - 1);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], text) << test::differenceOf(text, got[0]);
    }
    // Bytes that are not UTF-8 still go as absent (the store keeps them
    // replaced, so the upload path above is the one that sends raw bytes).
    EXPECT_FALSE(replies->pwned());
}

INSTANTIATE_TEST_SUITE_P(ServiceFaults, ServiceFaultsReplies, ::testing::Values(false, true), engineName);
