// The messaging SDK's logging default: every call logged, sign-in and
// discussion calls answered with an error on a later loop turn, and screens
// that say in the user's language that messaging is not available.
#include "platform/sdk/messaging_sdk.h"

#include "platform/localized_strings.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Each failing call reports code 30001 through its failure callback and never calls the success or
// token callbacks. Answers arrive on later loop turns, in call order.
TEST(MessagingUnavailableSdk, FailingCallsAnswerAnErrorOnALaterTurn) {
    test::LogCapture capture;
    sdk::UnavailableMessagingSdk sdk;
    std::vector<std::string> answers;
    sdk.connectWithToken("tok", {[&](const std::string&) { answers.push_back("connected"); },
                                 [&](int code) { answers.push_back("connect " + std::to_string(code)); },
                                 [&] { answers.push_back("token"); }});
    sdk.createDiscussion("Team", {"u1"}, {[&](const std::string&) { answers.push_back("created"); },
                                          [&](int code) { answers.push_back("create " + std::to_string(code)); }});
    sdk.addMemberToDiscussion("d1", {"u1"}, {[&] { answers.push_back("added"); },
                                             [&](int code) { answers.push_back("add " + std::to_string(code)); }});
    sdk.removeMemberFromDiscussion("d1", "u1", {[&] { answers.push_back("removed"); },
                                                [&](int code) { answers.push_back("remove " + std::to_string(code)); }});
    sdk.removeMemberFromDiscussion("d1", "u1", {});  // no callbacks: nothing to call
    EXPECT_TRUE(answers.empty()) << "never inside the call";
    ASSERT_TRUE(test::runUntil([&] { return answers.size() == 4; }));
    test::drainPending();  // a fifth answer would be queued by now
    EXPECT_EQ(answers, (std::vector<std::string>{"connect 30001", "create 30001", "add 30001", "remove 30001"}));
    for (const char* op : {"connectWithToken", "createDiscussion", "addMemberToDiscussion", "removeMemberFromDiscussion"})
        EXPECT_TRUE(capture.contains(std::string("messaging: ") + op + " (not available)")) << op;

    // Storing user info signs nobody in, so currentUserInfo() stays empty afterwards.
    sdk.setCurrentUserInfo({"u1", "Ann", ""});
    EXPECT_FALSE(sdk.currentUserInfo()) << "nobody is signed in";
}

TEST(MessagingUnavailableSdk, ScreensShowTheLocalizedNotAvailableLine) {
    // Building and rendering screens needs GTK with a display, so without one the test is skipped
    // rather than failed.
    if (!test::ensureGtk()) GTEST_SKIP() << "needs a display";
    test::AppSandbox sandbox;
    // Only the demo bundle's zh-Hans and en tables are copied into the sandbox. The locale is set
    // to zh_CN, and resetShared makes the shared strings load again under it.
    const std::filesystem::path strings = std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/strings";
    std::filesystem::create_directories(sandbox.bundle() / "strings");
    std::filesystem::copy_file(strings / "zh-Hans.json", sandbox.bundle() / "strings/zh-Hans.json");
    std::filesystem::copy_file(strings / "en.json", sandbox.bundle() / "strings/en.json");
    g_setenv("LANGUAGE", "", TRUE);
    g_setenv("LC_ALL", "zh_CN.UTF-8", TRUE);
    LocalizedStrings::resetShared();

    sdk::UnavailableMessagingSdk sdk;
    GtkWidget* chat = g_object_ref_sink(sdk.createConversationView({}));
    GtkWidget* list = g_object_ref_sink(sdk.createConversationListView({}, [](int, const sdk::ConversationModel&) {}));
    // Each screen's first child must be a label holding the localized line, the chat view and the
    // list view alike.
    for (GtkWidget* screen : {chat, list}) {
        GtkWidget* label = gtk_widget_get_first_child(screen);
        ASSERT_TRUE(GTK_IS_LABEL(label));
        EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "此电脑上无法使用消息功能。");
    }
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 390, 500);
    gtk_window_set_child(window, chat);
    gtk_window_present(window);
    test::RenderedImage shot;
    // Rendering may not succeed on the first loop turn, so the loop runs until renderWidget
    // returns an image. The picture is saved only if one was made.
    test::runUntil([&] {
        shot = test::renderWidget(GTK_WIDGET(window));
        return static_cast<bool>(shot);
    });
    if (shot) shot.savePng(test::picturePath("i23-messaging-unavailable.png"));
    gtk_window_destroy(window);
    // g_object_ref_sink took a reference on each screen, released here after the window is gone.
    // LC_ALL is unset and the strings reset so later tests do not read the Chinese table.
    g_object_unref(chat);
    g_object_unref(list);
    g_unsetenv("LC_ALL");
    LocalizedStrings::resetShared();
}

}  // namespace
