// The messaging commands end to end: a page on a real web view, inside a
// navigation container in a real tab container, calls them through the
// script bridge; the recording messaging SDK stands in for the vendor's.
#include "frame/messaging_screens.h"
#include "frame/tab_container.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/localized_strings.h"
#include "services/rongyun_dev.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::runJs;

namespace {

class MessagingWorld : public ::testing::Test {
protected:
    void SetUp() override {
        // The recording SDK is installed before the world opens and removed only after the world
        // closes. Every messaging command in a test therefore reaches `recording`.
        sdk::installMessagingSdk(&recording);
        if (!world.openWorld(390, 844)) GTEST_SKIP() << "no display";
        world.server.reply("/bridge", CannedReply::html(test::kBridgeTestPage));
    }
    void TearDown() override {
        // The page, the tab container and the navigation container are dropped before closeWorld
        // releases the window.
        page.reset();
        tabs.reset();
        nav.reset();
        world.closeWorld();
        sdk::installMessagingSdk(nullptr);
    }

    // The page as the root of a navigation container, the one tab of a tab
    // container filling the window.
    void open(bool legacy = false) {
        // Each open writes RONG_CLOUD_APP_KEY. With legacy set it also writes OldVersionWebView=1,
        // and the engine check at the end of open confirms that this flag picked the Legacy
        // engine.
        world.sandbox.writeBundleFile(
            "strings.xml", std::string("<r><string name=\"RONG_CLOUD_APP_KEY\">key-7</string>") +
                               (legacy ? "<string name=\"OldVersionWebView\">1</string>" : "") + "</r>");
        world.sandbox.writeBundleFile("strings/en.json", R"({"back": "Back"})");
        // The shared strings are reset so the en.json written just above is read rather than an
        // earlier load.
        LocalizedStrings::resetShared();
        page = std::make_shared<HwOnePageViewController>();
        page->setCurrentUrlStr(world.server.url("/bridge"));
        nav = std::make_shared<CustomNavigationController>(page);
        tabs = std::make_shared<QxTabBarController>(49);
        // nav is the one tab, and the tab view becomes the overlay's child before the window is
        // presented and made to appear.
        tabs->setViewControllers({nav});
        gtk_overlay_set_child(AppDelegate::shared().windowOverlay, tabs->view());
        gtk_window_present(world.window);
        tabs->appear(false);
        ASSERT_TRUE(world.waitLoaded(*page, world.server.url("/bridge")));
        ASSERT_EQ(page->engine(), legacy ? WebEngine::Legacy : WebEngine::Modern);
    }
    WebKitWebView* view() const { return page->activeWebView(); }
    // test::callCommand is handed the page's engine, so one call site serves Modern and Legacy
    // pages alike.
    void call(const std::string& name, const std::string& body) { test::callCommand(view(), page->engine(), name, body); }
    std::vector<std::string> replies() { return test::collectedReplies(view()); }
    // A command that answers at once: everything called before it has been
    // handled when its answer is in.
    std::vector<std::string> fence() {
        // The reply count is taken before the call, so only this call's answer ends the wait.
        // MYCLIENTID is set to "fence", so the answer appended last reads "fence".
        const size_t before = replies().size();
        UserDefaults::standard().setString("MYCLIENTID", "fence");
        call("GetClientIDOfGetui", "got");
        EXPECT_TRUE(test::waitUntil([&] { return replies().size() > before; }, "the fence's answer"));
        return replies();
    }
    // Waits for a pushed screen of that type to be on top, settled.
    template <typename Screen>
    std::shared_ptr<Screen> waitTop() {
        std::shared_ptr<Screen> top;
        test::runUntil([&] {
            // dynamic_pointer_cast yields null when the top screen is of another type. If runUntil
            // gives up, the null or unsettled screen is returned and the callers' ASSERT_TRUE
            // catches it.
            top = nav->viewControllers().empty() ? nullptr : std::dynamic_pointer_cast<Screen>(nav->viewControllers().back());
            return top && !nav->isTransitioning() && top->appearanceState() == ViewController::AppearanceState::On;
        });
        return top;
    }
    void tapBack(ViewController& screen) {
        // Exactly one left bar button is expected, and it must carry the widget name
        // velmora-messaging-back.
        ASSERT_EQ(screen.navigationItem().leftBarButtons().size(), 1u);
        GtkWidget* back = screen.navigationItem().leftBarButtons()[0];
        EXPECT_STREQ(gtk_widget_get_name(back), "velmora-messaging-back");
        g_signal_emit_by_name(back, "clicked");
    }

    // The window as it looks, for checking by eye.
    void screenshot(const char* file) {
        test::RenderedImage shot;
        // Rendering is retried until it yields an image. If it never does, no file is written.
        test::runUntil([&] {
            shot = test::renderWidget(GTK_WIDGET(world.window));
            return static_cast<bool>(shot);
        });
        if (shot) shot.savePng(file);
    }

    // log is declared before recording because recording's initializer takes it by reference, and
    // members are initialized in declaration order.
    sdk::SdkCallLog log;
    sdk::RecordingMessagingSdk recording{log};
    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> page;
    std::shared_ptr<CustomNavigationController> nav;
    std::shared_ptr<QxTabBarController> tabs;
};

// The screens the commands push, in the tab container.
class MessagingScreens : public MessagingWorld {};
// The commands' calls and answers.
class MessagingCommands : public MessagingWorld {};

// ---------------------------------------------------------------------------
// Screens

TEST_F(MessagingScreens, InitiateChatPushesAPrivateChatThatHidesTheTabBarUntilItsBackButtonPopsIt) {
    open();
    test::LogCapture capture;
    // The id comes first and the name second. The last field becomes the user's portrait, and the
    // third field shows up only in the logged line.
    call("InitiateChat", "u7,Alice,extra,http://p/a.png");
    auto chat = waitTop<ChatViewController>();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->parameters(), (sdk::ChatScreenParameters{1, "u7", "Alice", "", 0, false, false, 0}));
    EXPECT_EQ(chat->navigationItem().title(), "Alice");
    EXPECT_TRUE(tabs->isTabBarHidden());
    EXPECT_TRUE(capture.contains("---®(u7, Alice, extra, http://p/a.png)"));
    // The user is known with the last field as portrait.
    EXPECT_EQ(RongyunDev::sharedObject().knownUsers(),
              (std::vector<RongyunDev::Record>{{"u7", "Alice", "http://p/a.png"}}));
    screenshot(test::picturePath("i23-messaging-chat.png").c_str());

    tapBack(*chat);
    // The test waits until only the root page is left and no transition runs, then checks that the
    // tab bar is back.
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
    EXPECT_FALSE(tabs->isTabBarHidden());
    // The local strong reference is dropped after a weak one is taken. Expiry then proves that
    // nothing else keeps the popped chat alive.
    std::weak_ptr<ChatViewController> gone = chat;
    chat.reset();
    EXPECT_TRUE(test::runUntil([&] { return gone.expired(); })) << "a popped chat is released";
}

TEST_F(MessagingScreens, AChatOutsideATabContainerOpensAndClosesAsUsual) {
    // An empty strings.xml and world.showPage are used here in place of open(), so the page sits
    // in the world's own navigation container with no tab container.
    world.sandbox.writeBundleFile("strings.xml", "<r></r>");
    page = world.showPage(world.server.url("/bridge"));
    ASSERT_TRUE(world.waitLoaded(*page, world.server.url("/bridge")));
    // nav points at the world's container so that waitTop and the depth check watch the right
    // stack.
    nav = world.nav;
    call("InitiateChat", "u7,Alice,a.png");
    auto chat = waitTop<ChatViewController>();
    ASSERT_TRUE(chat);
    tapBack(*chat);
    EXPECT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
}

TEST_F(MessagingScreens, OpenDiscussGroupPushesTheDiscussionWithTwentyMessagesOfHistory) {
    open();
    call("OpenDiscussGroup", "d3,Team talk");
    auto chat = waitTop<ChatViewController>();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->parameters(), (sdk::ChatScreenParameters{2, "d3", "Team talk", "", 0, false, false, 20}));
    // The count of kit chat screens checks that one was created for the single pushed chat.
    EXPECT_EQ(recording.chatScreens.size(), 1u) << "the kit's screen is made once, with the view";
    EXPECT_TRUE(tabs->isTabBarHidden());
}

TEST_F(MessagingScreens, SessionListPushesTheListWithItsTypesAndABackButton) {
    open();
    // The body is ignored: "ignored" and "" (in the next test) both push the list.
    call("SessionList", "ignored");
    auto list = waitTop<ListViewController>();
    ASSERT_TRUE(list);
    ASSERT_EQ(recording.listScreens.size(), 1u);
    EXPECT_EQ(recording.listScreens[0], (sdk::ListScreenParameters{{1, 2, 7, 8, 3, 6}, {3, 2}, false}));
    EXPECT_FALSE(tabs->isTabBarHidden()) << "only chats hide the tab bar";
    screenshot(test::picturePath("i23-messaging-list.png").c_str());
    tapBack(*list);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 1 && !nav->isTransitioning(); }));
}

TEST_F(MessagingScreens, ARowOfTheListOpensWhatItsKindSays) {
    open();
    call("SessionList", "");
    auto list = waitTop<ListViewController>();
    ASSERT_TRUE(list);

    // A collected row of groups: a list of group conversations only.
    ASSERT_TRUE(recording.selectRow(2, {3, "g1", "Groups", 2}));
    auto groups = waitTop<ListViewController>();
    ASSERT_TRUE(groups && groups != list);
    // The second list's parameters differ from the first's.
    EXPECT_EQ(recording.listScreens.back(), (sdk::ListScreenParameters{{3}, {}, true}));

    // In that list, a system conversation opens as "系统消息".
    ASSERT_TRUE(recording.selectRow(1, {6, "sys", "admin", 1}));
    auto system = waitTop<ChatViewController>();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->parameters(), (sdk::ChatScreenParameters{6, "sys", "系统消息", "系统消息", 1, true, true, 0}));
    EXPECT_EQ(system->navigationItem().title(), "系统消息");
    tapBack(*system);
    // Back from the system chat returns to the groups list, not to the first list.
    ASSERT_TRUE(test::runUntil([&] { return nav->topViewController() == groups.get() && !nav->isTransitioning(); }));

    // A private conversation: its own fields.
    ASSERT_TRUE(recording.selectRow(1, {1, "u4", "Dana", 5}));
    auto chat = waitTop<ChatViewController>();
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->parameters(), (sdk::ChatScreenParameters{1, "u4", "Dana", "Dana", 5, true, true, 0}));

    // Any other kind: nothing.
    const size_t depth = nav->viewControllers().size();
    tapBack(*chat);
    ASSERT_TRUE(test::runUntil([&] { return nav->topViewController() == groups.get() && !nav->isTransitioning(); }));
    ASSERT_TRUE(recording.selectRow(3, {1, "u4", "Dana", 5}));
    // Fence: a private conversation chosen after it opens right over the list.
    ASSERT_TRUE(recording.selectRow(1, {1, "u4", "Dana", 5}));
    ASSERT_TRUE(waitTop<ChatViewController>());
    // The same depth, with groups two below the top, shows that the row of the other kind pushed
    // nothing: the private chat sits right over the groups list.
    EXPECT_EQ(nav->viewControllers().size(), depth);
    EXPECT_TRUE(nav->viewControllers()[depth - 2] == groups);
}

// ---------------------------------------------------------------------------
// Commands

TEST_F(MessagingCommands, CreateDiscussGroupAnswersTheIdFromAWorkerThreadIntact) {
    open();
    // The user ids are split on '|'. The name comes next, and "got" is the page callback that
    // receives the id.
    call("CreateDiscussGroup", "u1|u2|u3,Team,got");
    ASSERT_TRUE(test::runUntil([&] { return recording.discussions.size() == 1; }));
    EXPECT_EQ(recording.discussions[0].name, "Team");
    EXPECT_EQ(recording.discussions[0].userIds, (std::vector<std::string>{"u1", "u2", "u3"}));

    // Quotes, a backslash and a closing script tag check that the id reaches the page unaltered.
    const std::string id = "d'1\"\\x</script>";
    // success is called from another thread and joined. The answer still has to reach the page,
    // and gets 5 seconds to do so.
    std::thread([&] { recording.discussions[0].callbacks.success(id); }).join();
    ASSERT_TRUE(test::runUntil([&] { return replies().size() == 1; }, 5s));
    EXPECT_EQ(replies(), (std::vector<std::string>{id}));
}

TEST_F(MessagingCommands, CreateDiscussGroupFailureAnswersNothingAndLogsNothing) {
    open();
    call("CreateDiscussGroup", "u1|u2,Team,got");
    ASSERT_TRUE(test::runUntil([&] { return recording.discussions.size() == 1; }));
    test::LogCapture capture;
    // The failure is also reported from another thread. The fence then shows that no reply came,
    // and the capture shows that the code was not logged.
    std::thread([&] { recording.discussions[0].callbacks.error(30003); }).join();
    EXPECT_EQ(fence(), (std::vector<std::string>{"fence"}));
    EXPECT_FALSE(capture.contains("30003"));
}

TEST_F(MessagingCommands, ADiscussionAnsweredAfterThePageHasGoneIsDropped) {
    open();
    call("CreateDiscussGroup", "u1,Team,got");
    ASSERT_TRUE(test::runUntil([&] { return recording.discussions.size() == 1; }));
    // The callbacks are copied so they can still be called after the page and its containers are
    // gone.
    sdk::DiscussionCallbacks callbacks = recording.discussions[0].callbacks;
    std::weak_ptr<HwOnePageViewController> gone = page;
    page.reset();
    tabs.reset();
    nav.reset();
    // The overlay's child is cleared so the window lets go of the tab view and the page can
    // expire.
    gtk_overlay_set_child(AppDelegate::shared().windowOverlay, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return gone.expired(); }));
    // This late success belongs to the released page.
    std::thread([&] { callbacks.success("d9"); }).join();
    // Fence: a new page's discussion, answered the same way after it, gets
    // its own answer and only that; the gone page stays gone.
    open();
    call("CreateDiscussGroup", "u2,Team,got");
    ASSERT_TRUE(test::waitUntil([&] { return recording.discussions.size() == 2; }, "the second discussion"));
    sdk::DiscussionCallbacks second = recording.discussions[1].callbacks;
    std::thread([&] { second.success("d10"); }).join();
    ASSERT_TRUE(test::waitUntil([&] { return replies().size() == 1; }, "the second page's answer"));
    // Only d10 comes before the fence: d9, answered for the gone page, never arrives.
    EXPECT_EQ(fence(), (std::vector<std::string>{"d10", "fence"}));
    EXPECT_TRUE(gone.expired());
}

TEST_F(MessagingCommands, MembershipAndUserCommandsPassTheirFieldsInOrder) {
    open();
    call("RemoveDiscussGroup", "d1,u9");
    call("AddDiscussGroup", "d1,u4|u5,Fay,http://p/f.png");
    call("AddDiscussGroup", "d2,u6");  // too short: nothing is sent
    call("RefreshUserInfo", "u8,Gus,g.png");
    call("IntPortraitUri", "u8,Gustav,g2.png");
    fence();
    // (The adapter's set-up, on the first messaging command of the process,
    // is left out: it is tested on its own.)
    std::vector<std::string> calls = log.texts();
    // Only the SDK's set-up and init calls are dropped, matched by prefix.
    std::erase_if(calls, [](const std::string& c) { return c.find("messaging.set") == 0 || c.find("messaging.init") == 0; });
    // RefreshUserInfo leaves no SDK call behind. The cache refresh comes from IntPortraitUri, with
    // id/name/portrait joined by '/'. AddDiscussGroup sends only the discussion and the user ids.
    EXPECT_EQ(calls, (std::vector<std::string>{
                               "messaging.removeMemberFromDiscussion(d1, u9)",
                               "messaging.addMemberToDiscussion(d1, u4|u5)",
                               "messaging.refreshUserInfoCache(u8/Gustav/g2.png, u8)",
                           }))
        << testing::PrintToString(log.texts());
}

TEST_F(MessagingCommands, RongyunLoginSignsInAndNothingReachesThePage) {
    open();
    // The screen size is pinned here and restored at the end of the test.
    RongyunDev::screenPixels() = [] { return std::optional<std::pair<int, int>>({1242, 2208}); };
    call("RongyunLogin", "u1,Ann,tok-1,http://p/a.png");
    call("RongyunLogin", "u1,Ann,tok-2,http://p/a.png");
    call("RongyunLogin", "u1,Ann,tok-3,http://p/a.png");
    ASSERT_TRUE(test::runUntil([&] { return recording.connects.size() == 3; }));
    EXPECT_EQ(log.count("messaging.connectWithToken"), 3u);
    // The three connections are answered differently: an error, an incorrect token and a success.
    // The user and the portrait size checked below are the ones set after the success.
    recording.connects[0].error(31004);
    recording.connects[1].tokenIncorrect();
    recording.connects[2].success("u1");
    ASSERT_TRUE(test::runUntil([&] { return log.contains("messaging.setGlobalConversationPortraitSize"); }));
    // The portrait size call is the last call in the log.
    EXPECT_EQ(log.texts().back(), "messaging.setGlobalConversationPortraitSize(56, 56)");
    EXPECT_EQ(recording.currentUser, (sdk::MessagingUser{"u1", "Ann", "http://p/a.png"}));
    // The fence alone arrives, so none of the three logins answered the page.
    EXPECT_EQ(fence(), (std::vector<std::string>{"fence"}));
    RongyunDev::resetScreenPixels();
}

TEST_F(MessagingCommands, TheLegacyEngineRunsNoMessagingCommand) {
    open(true);
    call("InitiateChat", "u7,Alice,a.png");
    call("SessionList", "");
    call("CreateDiscussGroup", "u1|u2,Team,got");
    call("RongyunLogin", "u1,Ann,tok,p");
    call("RemoveDiscussGroup", "d1,u9");
    fence();
    // Under the Legacy engine, none of the five commands reached the SDK, and the stack still
    // holds only the root.
    EXPECT_TRUE(log.calls().empty()) << testing::PrintToString(log.texts());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
