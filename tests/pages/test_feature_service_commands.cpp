// The page side of the feature services: the callback holders through which
// later answers reach a page, and the device-information and
// location-permission commands, whose answers come on a later loop turn.
// Pages are recording contexts; D-Bus services run on a private bus.
#include "bridge/bridge_commands.h"
#include "bridge/bridge_reply.h"
#include "pages/bridge/feature_service_commands.h"
#include "plugin/location_record.h"
#include "support/main_loop.h"
#include "support/private_system_bus.h"
#include "support/recording_bridge_context.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using test::RecordingContext;

namespace {

// Runs the main loop until everything posted before this call has been delivered.
void deliverPosted() {
    bool ran = false;
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &ran, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return ran; }));
}

using TextHolder = ServiceCallback<std::optional<std::string>>;

}  // namespace

TEST(FeatureServiceCommands, TheCallbackSetLastReceivesTheAnswer) {
    TextHolder holder("Test.complateString");
    auto first = std::make_shared<RecordingContext>();
    auto second = std::make_shared<RecordingContext>();
    setTextAnswerCallback(holder, *first, "first.done", AnswerPreparation::Stripped);
    setTextAnswerCallback(holder, *second, "second.done", AnswerPreparation::Stripped);
    holder.post(std::string("{\n  \"name\" : \"Wang Wu\"\n}"));
    EXPECT_TRUE(second->scripts.empty()) << "delivered inside the call";
    deliverPosted();
    EXPECT_TRUE(first->scripts.empty());
    EXPECT_EQ(second->scripts, std::vector<std::string>{*textReplyScript("second.done", R"({"name":"WangWu"})")});

    // An absent answer is written (null); the callback stays for later answers.
    holder.post(std::nullopt);
    deliverPosted();
    EXPECT_EQ(second->scripts.back(), "second.done('(null)')");
    EXPECT_EQ(second->scripts.size(), 2u);
}

TEST(FeatureServiceCommands, AnswersWithoutACallbackOrPageAreDropped) {
    TextHolder holder("Test.complateString");
    holder.post(std::string("nobody listens"));
    deliverPosted();  // dropped, nothing to reach

    auto page = std::make_shared<RecordingContext>();
    setTextAnswerCallback(holder, *page, "done", AnswerPreparation::AsIs);
    holder.post(std::string("for a page that goes"));
    page.reset();
    deliverPosted();

    // A holder that went before its answer was delivered delivers nothing.
    auto later = std::make_shared<RecordingContext>();
    {
        TextHolder shortLived("Test.shortLived");
        setTextAnswerCallback(shortLived, *later, "done", AnswerPreparation::AsIs);
        shortLived.post(std::string("late"));
    }
    deliverPosted();
    EXPECT_TRUE(later->scripts.empty());

    // A context that cannot be held weakly never receives later answers.
    RecordingContext unheld;
    setTextAnswerCallback(holder, unheld, "done", AnswerPreparation::AsIs);
    holder.post(std::string("x"));
    deliverPosted();
    EXPECT_TRUE(unheld.scripts.empty());
}

TEST(FeatureServiceCommands, NumberAnswersAndAnswersFromOtherThreads) {
    ServiceCallback<int> holder("Test.complate");
    auto page = std::make_shared<RecordingContext>();
    setIntegerAnswerCallback(holder, *page, "saved");
    std::thread worker([&] { holder.post(1); });
    worker.join();
    deliverPosted();
    EXPECT_EQ(page->scripts, std::vector<std::string>{"saved('1')"});

    // The reply runs on the main thread whichever thread posted.
    std::thread::id replyThread;
    holder.set<RecordingContext>(page, [&](RecordingContext&, const int&) { replyThread = std::this_thread::get_id(); });
    std::thread other([&] { holder.post(0); });
    other.join();
    deliverPosted();
    EXPECT_EQ(replyThread, std::this_thread::get_id());
}

class FeatureServiceCommandsOnBus : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(test::PrivateSystemBus::shared(&error)) << error;
        registerFeatureServiceCommands(registry);
        LocationRecord::shared().reset();
    }
    // The one script the page gets, once it has come.
    std::string waitReply(RecordingContext& page) {
        EXPECT_TRUE(test::runUntil([&] { return !page.scripts.empty(); }, 20s));
        EXPECT_EQ(page.scripts.size(), 1u);
        return page.scripts.empty() ? "" : page.scripts.front();
    }
    BridgeCommandRegistry registry;
};

TEST_F(FeatureServiceCommandsOnBus, GetBaseInfoAnswersFieldZeroLaterAndStripped) {
    auto hostname = test::startHostname1({{"PrettyHostname", "Li's desk"}, {"Chassis", "vm"}});
    ASSERT_TRUE(hostname->running()) << hostname->error;

    auto page = std::make_shared<RecordingContext>();
    EXPECT_EQ(registry.dispatch(*page, "GetBaseInfo", "onInfo,ignored"), DispatchOutcome::Ran);
    EXPECT_TRUE(page->scripts.empty()) << "answered inside the call";
    const std::string script = waitReply(*page);
    EXPECT_EQ(script.rfind(R"(onInfo('{"name":"Li\'sdesk","type":"vm","version":")", 0), 0u) << script;
    EXPECT_EQ(script.find_first_of(" \n"), std::string::npos) << script;
}

TEST_F(FeatureServiceCommandsOnBus, GpsStateAnswersFieldZero) {
    auto page = std::make_shared<RecordingContext>();
    EXPECT_EQ(registry.dispatch(*page, "GpsState", "onGps"), DispatchOutcome::Ran);
    EXPECT_TRUE(page->scripts.empty()) << "answered inside the call";
    EXPECT_EQ(waitReply(*page), R"(onGps('{"gps":"false"}'))");
}

TEST_F(FeatureServiceCommandsOnBus, AnswersForAPageThatWentAreDropped) {
    auto gone = std::make_shared<RecordingContext>();
    EXPECT_EQ(registry.dispatch(*gone, "GetBaseInfo", "onInfo"), DispatchOutcome::Ran);
    EXPECT_EQ(registry.dispatch(*gone, "GpsState", "onGps"), DispatchOutcome::Ran);
    gone.reset();
    // Asked after the others, answered after them.
    auto stays = std::make_shared<RecordingContext>();
    EXPECT_EQ(registry.dispatch(*stays, "GetBaseInfo", "onInfo"), DispatchOutcome::Ran);
    EXPECT_EQ(registry.dispatch(*stays, "GpsState", "onGps"), DispatchOutcome::Ran);
    EXPECT_TRUE(test::runUntil([&] { return stays->scripts.size() == 2; }, 20s));
}
