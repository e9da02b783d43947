// The messaging adapter against the recording messaging SDK: set-up, sign-in,
// known users and the kit's user-information questions, discussion
// membership, and what a tap on a conversation-list row opens.
#include "services/rongyun_dev.h"

#include "config/strings_xml.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using sdk::MessagingUser;

namespace {

// Installs the recording messaging SDK before each test. The adapter is only made on first use,
// with app key KEY-1, so a test that never calls adapter() sees no set-up calls.
class MessagingRongyunDev : public ::testing::Test {
protected:
    void SetUp() override { sdk::installMessagingSdk(&recording); }
    // The adapter is destroyed before the SDK is uninstalled. The screen pixel source is reset
    // because screenPixels() is shared by every test.
    void TearDown() override {
        dev.reset();
        sdk::installMessagingSdk(nullptr);
        RongyunDev::resetScreenPixels();
    }
    RongyunDev& adapter() {
        // Built against the recording SDK, so its set-up calls land in log until the test clears
        // it.
        if (!dev) dev = std::make_unique<RongyunDev>(&recording, std::optional<std::string>("KEY-1"));
        return *dev;
    }
    std::vector<std::string> calls() const { return log.texts(); }
    // Signs in as u1 and answers success, then clears the log.
    void signIn(const std::string& id = "u1", const std::string& name = "Ann", const std::string& portrait = "p1") {
        adapter().requestToken(id, name, "T", portrait);
        ASSERT_EQ(recording.connects.size(), 1u);
        recording.connects[0].success(id);
        ASSERT_TRUE(test::runUntil([&] { return log.contains("messaging.setGlobalConversationPortraitSize"); }));
        log.clear();
    }

    // log is declared before recording because recording is built holding a reference to it.
    sdk::SdkCallLog log;
    sdk::RecordingMessagingSdk recording{log};
    std::unique_ptr<RongyunDev> dev;
};

// On first use, sharedObject reads the app key from the bundle strings.xml and sets itself as both
// data source and delegate of the installed SDK. The second call returns the same object and adds
// no calls.
TEST_F(MessagingRongyunDev, SharedObjectSetsUpTheInstalledSdkOnceWithTheConfiguredKey) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("strings.xml", R"(<r><string name="RONG_CLOUD_APP_KEY">k-42</string></r>)");
    EXPECT_TRUE(log.calls().empty()) << "nothing before the first use";
    RongyunDev& first = RongyunDev::sharedObject();
    RongyunDev& again = RongyunDev::sharedObject();
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(calls(), (std::vector<std::string>{"messaging.initWithAppKey(k-42)",
                                                 "messaging.setReceiveMessageDelegate(set)",
                                                 "messaging.setUserInfoDataSource(set)"}));
    EXPECT_EQ(recording.dataSource, &first);
    EXPECT_EQ(recording.delegate, &first);
    EXPECT_TRUE(first.knownUsers().empty());
}

TEST_F(MessagingRongyunDev, SignInSuccessMakesThePagesUserCurrentOnALaterTurn) {
    test::LogCapture capture;
    // A 750 by 1334 screen gives portrait size 46.
    RongyunDev::screenPixels() = [] { return std::optional<std::pair<int, int>>({750, 1334}); };
    adapter().requestToken("u1", "Ann", "tok", "http://p/a.png");
    log.clear();
    ASSERT_EQ(recording.connects.size(), 1u);
    // The SDK's own id is only logged: the page's id is the one used.
    std::thread([&] { recording.connects[0].success("sdk-id"); }).join();
    // The adapter defers its work to the main loop, so the four calls come only on later turns.
    EXPECT_TRUE(calls().empty()) << "nothing inside the SDK's call";
    ASSERT_TRUE(test::runUntil([&] { return log.calls().size() == 4; }));
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "messaging.setCurrentUserInfo(u1/Ann/http://p/a.png)",
                           "messaging.refreshUserInfoCache(u1/Ann/http://p/a.png, u1)",
                           "messaging.setEnableMessageAttachUserInfo(false)",
                           "messaging.setGlobalConversationPortraitSize(46, 46)",
                       }));
    // The SDK's id is only logged; the current user is u1 from requestToken.
    EXPECT_TRUE(capture.contains("userid:sdk-id"));
    EXPECT_TRUE(capture.contains("iPhone6 1"));
}

// Neither an error code nor an incorrect token sets a current user or leads to any SDK call. Both
// are only written to the log.
TEST_F(MessagingRongyunDev, SignInFailuresAreOnlyLogged) {
    test::LogCapture capture;
    adapter().requestToken("u1", "Ann", "bad", "p");
    adapter().requestToken("u1", "Ann", "worse", "p");
    log.clear();
    ASSERT_EQ(recording.connects.size(), 2u);
    recording.connects[0].error(31004);
    recording.connects[1].tokenIncorrect();
    // Runs what the answers queued, so anything deferred to the main loop would already appear in
    // calls().
    test::drainPending();  // what the answers queued runs now
    EXPECT_TRUE(calls().empty());
    EXPECT_FALSE(recording.currentUser);
    EXPECT_TRUE(capture.contains("--31004"));
    EXPECT_TRUE(capture.contains("token错误"));
}

// Only exactly 1242 by 2208 gives 56. The same numbers swapped, other sizes, and no screen at all
// give 46.
TEST_F(MessagingRongyunDev, PortraitSizeIs56OnlyOnA1242By2208Screen) {
    const struct {
        std::optional<std::pair<int, int>> pixels;
        int size;
    } cases[] = {
        {std::pair{1242, 2208}, 56}, {std::pair{750, 1334}, 46}, {std::pair{1920, 1080}, 46},
        {std::pair{2208, 1242}, 46}, {std::nullopt, 46},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RongyunDev::portraitSizeFor(c.pixels), c.size);
    }
    // And through a sign-in, with the screen source the test sets.
    RongyunDev::screenPixels() = [] { return std::optional<std::pair<int, int>>({1242, 2208}); };
    adapter().requestToken("u1", "Ann", "T", "p");
    recording.connects[0].success("u1");
    ASSERT_TRUE(test::runUntil([&] { return log.contains("messaging.setGlobalConversationPortraitSize"); }));
    // Both arguments of the portrait-size call are 56.
    EXPECT_EQ(log.calls().back().arguments, (std::vector<std::string>{"56", "56"}));
}

// setUserid keeps one record per id. A new id is added without any kit call, a changed one is
// replaced and refreshed in the kit's cache, and an unchanged one does nothing. The signed-in id
// updates the current user instead of the list.
TEST_F(MessagingRongyunDev, KnownUsersKeepOneRecordPerIdWithTheLatestNameAndPortrait) {
    signIn("me", "Me", "m0");
    RongyunDev& dev = adapter();

    // A new user: recorded, the kit is not touched (it asks when it needs to).
    dev.setUserid("u2", "Bob", "b1");
    EXPECT_EQ(dev.knownUsers(), (std::vector<RongyunDev::Record>{{"u2", "Bob", "b1"}}));
    EXPECT_TRUE(calls().empty());

    // The same user again with a new name and portrait: the record changes
    // and the kit's cache of u2 is refreshed; still one record.
    dev.setUserid("u2", "Robert", "b2");
    EXPECT_EQ(dev.knownUsers(), (std::vector<RongyunDev::Record>{{"u2", "Robert", "b2"}}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"messaging.refreshUserInfoCache(u2/Robert/b2, u2)"}));
    // The outer optional says whether the data source answered within the call; the inner one
    // holds the user it found.
    EXPECT_EQ(recording.askUserInfo("u2"), std::optional(std::optional(MessagingUser{"u2", "Robert", "b2"})));
    log.clear();

    // Unchanged: nothing to refresh.
    dev.setUserid("u2", "Robert", "b2");
    EXPECT_TRUE(calls().empty());

    // The signed-in user: the current user changes, not the list.
    dev.setUserid("me", "Me Too", "m1");
    EXPECT_EQ(calls(), (std::vector<std::string>{"messaging.setCurrentUserInfo(me/Me Too/m1)",
                                                 "messaging.refreshUserInfoCache(me/Me Too/m1, me)"}));
    // The signed-in id was not added to the list; only u2 is there.
    EXPECT_EQ(dev.knownUsers().size(), 1u);
}

// Lookups match ids exactly. An empty id, an unknown id and U2 all answer no user, and an empty
// portrait comes back empty.
TEST_F(MessagingRongyunDev, UserInformationQuestionsAreAnsweredWithinTheCall) {
    RongyunDev& dev = adapter();
    dev.setUserid("u2", "Bob", "b1");
    dev.setUserid("u3", "Cy", "");
    const struct {
        const char* id;
        std::optional<MessagingUser> answer;
    } cases[] = {
        {"", std::nullopt},
        {"u2", MessagingUser{"u2", "Bob", "b1"}},
        {"u3", MessagingUser{"u3", "Cy", ""}},
        {"stranger", std::nullopt},
        {"U2", std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<std::optional<MessagingUser>> got = recording.askUserInfo(c.id);
        // An outer nullopt would mean the adapter deferred its answer, which the kit does not wait
        // for here.
        ASSERT_TRUE(got.has_value()) << "'" << c.id << "' was not answered within the call";
        EXPECT_EQ(*got, c.answer) << c.id;
    }
}

// receive returns two false flags, leaving notification and sound to the SDK, and logs the message
// content after a =-- prefix.
TEST_F(MessagingRongyunDev, DelegateLogsMessagesAndLeavesNotificationsAndSoundsToTheSdk) {
    adapter();
    test::LogCapture capture;
    sdk::ReceivedMessage message;
    message.content = "hello there";
    EXPECT_EQ(recording.receive(message, 2), std::make_pair(false, false));
    EXPECT_TRUE(capture.contains("=--hello there"));
}

// The first field is the discussion id, and the second is a |-separated list of user ids sent as
// three members. The third and fourth fields become the record's name and portrait.
TEST_F(MessagingRongyunDev, AddDiscussionRecordsTheUserAndAddsEveryIdOfTheSecondField) {
    RongyunDev& dev = adapter();
    log.clear();
    dev.addDiscussion({"d1", "u1|u2|u3", "Team", "http://p/x.png"}, "d1", "http://p/x.png");
    EXPECT_EQ(calls(), (std::vector<std::string>{"messaging.addMemberToDiscussion(d1, u1|u2|u3)"}));
    ASSERT_EQ(recording.additions.size(), 1u);
    EXPECT_EQ(recording.additions[0].userIds, (std::vector<std::string>{"u1", "u2", "u3"}));
    // The record is kept under the whole second field, as the page sent it.
    EXPECT_EQ(dev.knownUsers(), (std::vector<RongyunDev::Record>{{"u1|u2|u3", "Team", "http://p/x.png"}}));
    // The SDK's answers are ignored, whichever comes.
    recording.additions[0].callbacks = {};
}

// With two fields or none, no SDK call is made and no record is kept. 'nothing sent' is logged
// once per call.
TEST_F(MessagingRongyunDev, AddDiscussionWithTooFewFieldsSendsNothing) {
    RongyunDev& dev = adapter();
    log.clear();
    test::LogCapture capture;
    dev.addDiscussion({"d1", "u1"}, "d1", "u1");
    dev.addDiscussion({}, "", "");
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(dev.knownUsers().empty());
    EXPECT_EQ(capture.count("nothing sent"), 2u);
}

// Note the argument order: the user id comes first here, but the SDK call takes the discussion id
// first.
TEST_F(MessagingRongyunDev, RemDiscussionRemovesTheUserFromTheDiscussion) {
    RongyunDev& dev = adapter();
    log.clear();
    dev.remDiscussion("u9", "d1");
    EXPECT_EQ(calls(), (std::vector<std::string>{"messaging.removeMemberFromDiscussion(d1, u9)"}));
}

// creatChat records the user it opens a private chat with. creatchatRoom makes a discussion chat
// that loads 20 history messages.
TEST_F(MessagingRongyunDev, ScreensAreMadeFromTheirParameters) {
    RongyunDev& dev = adapter();
    sdk::ChatScreenParameters chat = dev.creatChat("u5", "Eve", "e.png");
    EXPECT_EQ(chat.conversationType, sdk::kConversationPrivate);
    EXPECT_EQ(chat.targetId, "u5");
    EXPECT_EQ(chat.title, "Eve");
    EXPECT_EQ(dev.knownUsers(), (std::vector<RongyunDev::Record>{{"u5", "Eve", "e.png"}}));

    sdk::ChatScreenParameters room = dev.creatchatRoom("d7", "Team");
    EXPECT_EQ(room.conversationType, sdk::kConversationDiscussion);
    EXPECT_EQ(room.targetId, "d7");
    EXPECT_EQ(room.title, "Team");
    EXPECT_EQ(room.defaultHistoryMessageCount, 20);

    sdk::ListScreenParameters list = dev.rongyunChatViewList();
    // The list shows six conversation types and collects types 3 and 2 into single rows.
    EXPECT_EQ(list.displayedConversationTypes, (std::vector<int>{1, 2, 7, 8, 3, 6}));
    EXPECT_EQ(list.collectedConversationTypes, (std::vector<int>{3, 2}));
    EXPECT_FALSE(list.enteredFromCollectedRow);
}

// The first argument is the row kind. Kind 2 opens a list of only that row's conversation type,
// marked as entered from a collected row. Kind 1 opens a chat built from the row's fields, and
// every other kind tried opens nothing.
TEST(MessagingRowDestination, EachRowKindOpensItsScreen) {
    using Kind = ConversationRowDestination::Kind;
    // A collected row of groups: a list of groups only.
    ConversationRowDestination groups = destinationOfRow(2, {3, "g1", "Groups", 4});
    EXPECT_EQ(groups.kind, Kind::List);
    EXPECT_EQ(groups.list, (sdk::ListScreenParameters{{3}, {}, true}));

    // A private conversation: its own fields, indicators on.
    ConversationRowDestination chat = destinationOfRow(1, {1, "u4", "Dana", 3});
    EXPECT_EQ(chat.kind, Kind::Chat);
    // The row's title is also used as the user name, and its fourth field carries into the chat.
    EXPECT_EQ(chat.chat, (sdk::ChatScreenParameters{1, "u4", "Dana", "Dana", 3, true, true, 0}));

    // A system conversation is titled "系统消息" whatever its own title.
    ConversationRowDestination system = destinationOfRow(1, {6, "sys", "admin", 0});
    EXPECT_EQ(system.chat.title, "系统消息");
    EXPECT_EQ(system.chat.userName, "系统消息");
    EXPECT_EQ(system.chat.conversationType, 6);

    // Kinds 0, 3 and -1 all give Nothing, even with a valid private-conversation row.
    for (int kind : {0, 3, -1}) EXPECT_EQ(destinationOfRow(kind, {1, "u4", "Dana", 3}).kind, Kind::Nothing) << kind;
}

}  // namespace
