/*
 * Tests NotificationCenter's observer tokens: delivery by name in registration order, and removal
 * when a token is reset, destroyed or reassigned. It also tests observer changes that handlers
 * make while a post is running.
 */
#include "app/notification_center.h"

#include <gtest/gtest.h>

#include <optional>

using namespace velmora;

TEST(NotificationCenter, DeliversToLiveObserversInOrder) {
    NotificationCenter center;
    std::vector<std::string> calls;
    auto a = center.addObserver("refreshMyFrame", [&](const Notification&) { calls.push_back("a"); });
    auto b = center.addObserver("refreshMyFrame", [&](const Notification&) { calls.push_back("b"); });
    // It is registered under another name, so posting refreshMyFrame never calls it.
    auto other = center.addObserver("tabBarBtnClick", [&](const Notification&) { calls.push_back("other"); });
    center.post("refreshMyFrame");
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b"}));
    // Resetting a token removes its observer, so the next post reaches only b and the count for
    // the name drops from 2 to 1.
    a.reset();
    calls.clear();
    center.post("refreshMyFrame");
    EXPECT_EQ(calls, (std::vector<std::string>{"b"}));
    EXPECT_EQ(center.observerCount("refreshMyFrame"), 1u);
}

TEST(NotificationCenter, DestroyedTokenIsNeverCalled) {
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver("x", [&](const Notification&) { ++calls; });
    }
    // The token left scope above, so its observer is gone before this post.
    center.post("x");
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenter, AssigningATokenEndsTheObserverItHeld) {
    NotificationCenter center;
    int first = 0, second = 0;
    NotificationCenter::Token token = center.addObserver("n", [&](const Notification&) { ++first; });
    // Assigning over the token ends the first observer, which leaves one observer on n rather than
    // two.
    token = center.addObserver("n", [&](const Notification&) { ++second; });
    center.post("n");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(center.observerCount("n"), 1u);
}

TEST(NotificationCenter, ObserverRemovedByAnEarlierHandlerDuringPostIsSkipped) {
    NotificationCenter center;
    std::optional<NotificationCenter::Token> second;
    int secondCalls = 0;
    auto first = center.addObserver("tuisongWebUrl", [&](const Notification&) { second.reset(); });
    second = center.addObserver("tuisongWebUrl", [&](const Notification&) { ++secondCalls; });
    // The first handler resets the second token during the post, and the test expects the post in
    // progress to skip that observer rather than call it.
    center.post("tuisongWebUrl", {{"url", "http://a/"}});
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, HandlerMayRemoveItselfAndAddOthers) {
    NotificationCenter center;
    NotificationCenter::Token self;
    std::vector<NotificationCenter::Token> added;
    std::string url;
    self = center.addObserver("tuisongWebUrl", [&](const Notification& n) {
        url = n.userInfo.value("url", "");
        // The handler resets its own token while it is still running.
        self.reset();
        // An observer added during the post is registered, but the post in progress does not
        // deliver to it.
        added.push_back(center.addObserver("tuisongWebUrl", [](const Notification&) {}));
    });
    center.post("tuisongWebUrl", {{"url", "http://a/"}});
    EXPECT_EQ(url, "http://a/");
    EXPECT_EQ(center.observerCount("tuisongWebUrl"), 1u);  // the newly added one, not delivered this time
}
