// Sharing: the share content and per-target units built from a ShareModel,
// the sharing SDK's set-up from the platforms list, the record of sharing
// accounts, and the sheet's outcomes (progress overlay, pasteboard).
#include "app/app_delegate.h"
#include "components/progress_hud.h"
#include "pages/media/page_media.h"
#include "platform/kept_file.h"
#include "platform/localized_strings.h"
#include "platform/sdk/sdks.h"
#include "services/share_sheet.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;
using sdk::SharePlatform;

namespace {

// The clipboard belongs to the X display: on the display tests share, a test
// running beside this one could own it between a copy and its check.
[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// The placeholder passed to buildShareContent. When the content contains it anywhere, the share
// text is the link alone.
const std::string kPlaceholder = "Shared from the app";

// ---------------------------------------------------------------------------
// Rules

TEST(SharingRules, ShareTextFollowsThePlaceholderRule) {
    struct Case {
        const char* name;
        std::string content;
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {"placeholder gives the link alone", kPlaceholder, "http://a.example/p", "http://a.example/p"},
        {"placeholder inside a longer text", "Look: " + kPlaceholder + "!", "http://a.example/p", "http://a.example/p"},
        {"text and link", "T", "http://a.example/p", "T http://a.example/p"},
        {"empty text gives the link", "", "http://a.example/p", "http://a.example/p"},
        {"Chinese text", "好文章", "http://a.example/p", "好文章 http://a.example/p"},
    };
    for (const Case& c : cases) {
        ShareModel model{"title", c.content, c.url, "http://a.example/i.png"};
        ShareBuild build = buildShareContent(model, "App", kPlaceholder);
        EXPECT_EQ(build.concent, c.expected) << c.name;
        EXPECT_EQ(build.content.text, c.expected) << c.name;
    }
}

// An empty title is replaced by the display name in the caller's model itself, and the same name
// goes into the content and the options. A title that is already set is left as it is.
TEST(SharingRules, MissingTitleTakesTheDisplayNameIntoTheModel) {
    ShareModel model{"", "T", "http://a.example/p", ""};
    ShareBuild build = buildShareContent(model, "Velmora 示例", kPlaceholder);
    EXPECT_EQ(model.sTitle, "Velmora 示例");
    EXPECT_EQ(build.content.title, "Velmora 示例");
    EXPECT_EQ(build.options.title, "Velmora 示例");

    ShareModel titled{"Mine", "T", "http://a.example/p", ""};
    buildShareContent(titled, "Velmora 示例", kPlaceholder);
    EXPECT_EQ(titled.sTitle, "Mine");
}

// With no image address, the image falls back to the AppIcon-160x60 resource name.
TEST(SharingRules, ImageIsTheAddressOrTheAppIcon) {
    ShareModel withImage{"t", "c", "http://a.example/p", "http://a.example/i.png"};
    EXPECT_EQ(buildShareContent(withImage, "App", kPlaceholder).content.image,
              (sdk::ShareImage{"http://a.example/i.png", ""}));
    ShareModel without{"t", "c", "http://a.example/p", ""};
    EXPECT_EQ(buildShareContent(without, "App", kPlaceholder).content.image, (sdk::ShareImage{"", "AppIcon-160x60"}));
}

TEST(SharingRules, ContentUnitsAndOptions) {
    ShareModel model{"Title", "T", "http://a.example/p", "http://a.example/i.png"};
    ShareBuild build = buildShareContent(model, "App", kPlaceholder);
    const sdk::ShareContent& c = build.content;
    const sdk::ShareImage image{"http://a.example/i.png", ""};
    // There is no default text and no description; the media type is News.
    EXPECT_EQ(c.defaultText, "");
    EXPECT_EQ(c.url, "http://a.example/p");
    EXPECT_FALSE(c.description.has_value());
    EXPECT_EQ(c.mediaType, sdk::ShareMediaType::News);

    // The units come in a fixed order that differs from the sheet's order in shareTargets below.
    std::vector<SharePlatform> unitOrder;
    for (const auto& u : c.units) unitOrder.push_back(u.platform);
    EXPECT_EQ(unitOrder, (std::vector<SharePlatform>{SharePlatform::QZone, SharePlatform::QQ,
                                                     SharePlatform::WeChatSession, SharePlatform::WeChatTimeline,
                                                     SharePlatform::WeChatFav, SharePlatform::Sms, SharePlatform::Copy}));
    const std::string text = "T http://a.example/p";
    using MT = sdk::ShareMediaType;
    // QZone carries the text in the fourth field and leaves the third empty, while QQ does the
    // reverse. QQ's media type is News, whereas QZone inherits.
    sdk::ShareUnit qzone{SharePlatform::QZone, MT::Inherit, std::nullopt, text, "Title", "http://a.example/p", image};
    EXPECT_EQ(*c.unitFor(SharePlatform::QZone), qzone);
    sdk::ShareUnit qq{SharePlatform::QQ, MT::News, text, std::nullopt, "Title", "http://a.example/p", image};
    EXPECT_EQ(*c.unitFor(SharePlatform::QQ), qq);
    for (auto [platform, type] : {std::pair{SharePlatform::WeChatSession, MT::Inherit},
                                  std::pair{SharePlatform::WeChatTimeline, MT::News},
                                  std::pair{SharePlatform::WeChatFav, MT::Inherit}}) {
        // WeChat units carry the image twice. Of the three, only the timeline sets News.
        sdk::ShareUnit weChat{platform, type, text, std::nullopt, "Title", "http://a.example/p", image, image};
        EXPECT_EQ(*c.unitFor(platform), weChat) << sdk::sharePlatformName(platform);
    }
    // SMS gets only the text, with no title, url or image.
    EXPECT_EQ(*c.unitFor(SharePlatform::Sms), (sdk::ShareUnit{SharePlatform::Sms, MT::Inherit, text}));
    // The pasteboard gets the text and no image.
    EXPECT_EQ(*c.unitFor(SharePlatform::Copy), (sdk::ShareUnit{SharePlatform::Copy, MT::Inherit, text}));

    // shareTargets is the sheet's order. It includes SinaWeibo, although no content unit is built
    // for it.
    EXPECT_EQ(shareTargets(), (std::vector<SharePlatform>{SharePlatform::WeChatSession, SharePlatform::WeChatTimeline,
                                                          SharePlatform::SinaWeibo, SharePlatform::QQ,
                                                          SharePlatform::QZone, SharePlatform::Sms,
                                                          SharePlatform::Copy}));
    // The auth and options settings are fixed values, the same for every model.
    EXPECT_TRUE(build.auth.autoAuth);
    EXPECT_FALSE(build.auth.allowCallback);
    EXPECT_EQ(build.auth.viewStyle, 2);
    EXPECT_TRUE(build.auth.powerByHidden);
    EXPECT_TRUE(build.options.defaultOneKeyShareList);
    EXPECT_FALSE(build.options.showKeyboardOnEdit);
    EXPECT_EQ(build.options.hiddenEditViewButtons,
              (std::vector<SharePlatform>{SharePlatform::QQ, SharePlatform::WeChatSession, SharePlatform::WeChatTimeline}));
}

// The first %d gets the code and the first %s or %@ gets the description, once each. Inserted text
// is not read again, so a description full of directives stays literal, and any further directives
// stay in place.
TEST(SharingRules, FailureFormatIsFilledWithoutPrintf) {
    EXPECT_EQ(fillShareFailureFormat("Sharing failed (error %d): %s", 7, "boom"), "Sharing failed (error 7): boom");
    EXPECT_EQ(fillShareFailureFormat("失败 %d %@", -1, "x"), "失败 -1 x");
    // A description with format directives is text, and extra directives stay.
    EXPECT_EQ(fillShareFailureFormat("%s %s %n %d", 1, "%s%n"), "%s%n %s %n 1");
}

// ---------------------------------------------------------------------------
// Set-up

TEST(SharingSetup, SevenEntriesGiveTheCallsInOrder) {
    // The entries follow a fixed order: share key, WeChat, unused, Sina Weibo, unused, QQ, QZone.
    // Entries 2 and 4 feed no connection.
    sdk::SdkCallLog log;
    sdk::RecordingSharingSdk sharing(log);
    std::vector<std::map<std::string, std::string>> entries = {
        {{"AppKey", "ssk"}},
        {{"AppId", "wx1"}, {"AppSecret", "wxs"}},
        {{"AppKey", "unused"}},
        {{"AppKey", "sina"}, {"AppSecret", "sinas"}, {"RedirectUrl", "http://r.example/cb"}},
        {{"AppKey", "unused"}},
        {{"AppId", "qq1"}},
        {{"AppId", "qz1"}, {"AppKey", "qzk"}},
    };
    test::LogCapture capture;
    // registerApp takes the first entry's AppKey, then come the observer and QZone web
    // authorisation. Text message and pasteboard are connected last.
    initSharePlatforms(sharing, entries);
    EXPECT_EQ(log.texts(), (std::vector<std::string>{
                               "sharing.registerApp(ssk)",
                               "sharing.setUserInfoObserver()",
                               "sharing.allowQZoneWebAuthorisation()",
                               "sharing.connectWeChat(wx1, wxs)",
                               "sharing.connectSinaWeibo(sina, sinas, http://r.example/cb)",
                               "sharing.connectQQ(qq1)",
                               "sharing.connectQZone(qz1, qzk)",
                               "sharing.connectTextMessage()",
                               "sharing.connectPasteboard()",
                           }));
    EXPECT_FALSE(capture.contains("not connected"));
}

// With only two entries, the first one's AppKey still goes to registerApp. Each platform left
// unconnected is named with its entry index in a single warning.
TEST(SharingSetup, ShortListsConnectWhatTheyHaveAndWarnOnce) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("SharePlatforms.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<platforms>
	<platform Platform="SMS" AppKey="sms" />
	<platform Platform="Copy" AppKey="copy" />
</platforms>)");
    sdk::RecordingSdks sdks;
    test::LogCapture capture;
    initSharePlatforms();
    EXPECT_EQ(sdks.log.texts(), (std::vector<std::string>{"sharing.registerApp(sms)", "sharing.setUserInfoObserver()",
                                                          "sharing.allowQZoneWebAuthorisation()",
                                                          "sharing.connectTextMessage()", "sharing.connectPasteboard()"}));
    EXPECT_EQ(capture.count("not connected"), 1u);
    EXPECT_TRUE(capture.contains("WeChat (entry 1), Sina Weibo (entry 3), QQ (entry 5), QZone (entry 6)"));

    // No file, and an empty list: text message and pasteboard only.
    for (const char* bytes : {"", "<platforms/>", "<platforms><broken"}) {
        // Removed every time; an empty string then leaves the file missing.
        std::filesystem::remove(sandbox.bundle() / "SharePlatforms.xml");
        if (*bytes) sandbox.writeBundleFile("SharePlatforms.xml", bytes);
        sdks.log.clear();
        initSharePlatforms();
        EXPECT_EQ(sdks.log.names(), (std::vector<std::string>{"sharing.connectTextMessage", "sharing.connectPasteboard"}))
            << bytes;
    }
}

// ---------------------------------------------------------------------------
// Account record

class SharingAccounts : public ::testing::Test {
protected:
    // The English strings give the platform names stored in each account. resetShared makes the
    // strings load from this sandbox, and TearDown undoes that for later tests.
    void SetUp() override {
        sandbox.writeBundleFile("strings/en.json",
                                R"({"TEXT_QZONE":"QZone","TEXT_SINA_WEIBO":"Sina Weibo","TEXT_UNKNOWN":"Unknown"})");
        LocalizedStrings::resetShared();
    }
    void TearDown() override { LocalizedStrings::resetShared(); }
    test::AppSandbox sandbox;
};

// There is one record per platform type: a second QZone update replaces the name, and new types
// are appended in arrival order. Type 99 takes the TEXT_UNKNOWN name, and XML-special characters
// in names survive the round trip.
TEST_F(SharingAccounts, SameTypeUpdatesOtherTypesAppend) {
    userInfoUpdateHandler({sdk::SharingSdk::kPlatformQZone, "first"});
    userInfoUpdateHandler({sdk::SharingSdk::kPlatformQZone, "later <&> \"name\""});
    EXPECT_EQ(readSharingAccounts(sharingAccountsFile()),
              (std::vector<SharingAccount>{{"QZone", 6, "later <&> \"name\""}}));
    userInfoUpdateHandler({sdk::SharingSdk::kPlatformSinaWeibo, "微博用户"});
    userInfoUpdateHandler({99, "x"});
    EXPECT_EQ(readSharingAccounts(sharingAccountsFile()),
              (std::vector<SharingAccount>{
                  {"QZone", 6, "later <&> \"name\""}, {"Sina Weibo", 1, "微博用户"}, {"Unknown", 99, "x"}}));
    // The file is a property list.
    std::string bytes;
    // The file is saved off the main loop, so flushKeptFiles is called before reading its raw
    // bytes.
    flushKeptFiles();  // saved off the main loop
    ASSERT_TRUE(readWholeFile(sharingAccountsFile(), bytes));
    EXPECT_NE(bytes.find("<plist version=\"1.0\">"), std::string::npos);
    EXPECT_NE(bytes.find("<integer>6</integer>"), std::string::npos);
}

// Each malformed or foreign file reads as an empty list. An update written over a garbage file
// starts a fresh list holding only the new account.
TEST_F(SharingAccounts, CorruptOrForeignFilesStartEmpty) {
    for (const char* bytes : {"not xml at all", "<plist><dict/></plist>", "<other/>", "\xff\xfe<plist"}) {
        test::TempFolder folder;
        std::filesystem::path file = folder.write("authListCache.plist", bytes);
        EXPECT_TRUE(readSharingAccounts(file).empty()) << bytes;
    }
    std::filesystem::create_directories(sharingAccountsFile().parent_path());
    ASSERT_TRUE(writeFileAtomically(sharingAccountsFile(), "garbage"));
    userInfoUpdateHandler({sdk::SharingSdk::kPlatformQZone, "n"});
    EXPECT_EQ(readSharingAccounts(sharingAccountsFile()), (std::vector<SharingAccount>{{"QZone", 6, "n"}}));
}

// ---------------------------------------------------------------------------
// Sheet outcomes (under Xvfb)

class SharingSheet : public ::testing::Test {
protected:
    // The sheet and the progress overlay find their window through AppDelegate. A fresh window and
    // overlay are installed before installShareSheetUi, and TearDown destroys the window and
    // resets the delegate.
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        AppDelegate::resetShared();
        window = GTK_WINDOW(gtk_window_new());
        GtkWidget* overlay = gtk_overlay_new();
        gtk_window_set_child(window, overlay);
        AppDelegate::shared().window = window;
        AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);
        gtk_window_present(window);
        installShareSheetUi();
    }
    void TearDown() override {
        if (window) gtk_window_destroy(window);
        AppDelegate::resetShared();
    }
    std::vector<ProgressHud::Shown> hud() const {
        return ProgressHud::messagesOn(AppDelegate::shared().windowOverlay);
    }
    ShareBuild build() {
        ShareModel model{"Title", "T", "http://a.example/p", ""};
        return buildShareContent(model, "App", kPlaceholder);
    }

    test::AppSandbox sandbox;
    sdk::RecordingSdks sdks;
    GtkWindow* window = nullptr;
};

// Success and failure each show one overlay message that goes away by itself. The failure message
// includes the error description, and a cancel shows nothing.
TEST_F(SharingSheet, OutcomesShowOnTheProgressOverlay) {
    sdks.sharing.shareAnswer = sdk::ShareState::Success;
    HwShareSheet::shareTo(SharePlatform::WeChatSession, build(), nullptr);
    ASSERT_TRUE(test::runUntil([&] { return !hud().empty(); }));
    EXPECT_EQ(hud(), (std::vector<ProgressHud::Shown>{{ProgressHud::Kind::Success, "分享成功"}}));
    ASSERT_EQ(sdks.sharing.shares.size(), 1u);
    EXPECT_EQ(sdks.sharing.shares[0].content.text, "T http://a.example/p");

    // The message fades out and goes by itself.
    ASSERT_TRUE(test::runUntil([&] { return hud().empty(); }, 5s));

    test::LogCapture capture;
    sdks.sharing.shareAnswer = sdk::ShareState::Fail;
    sdks.sharing.shareError = {42, "boom"};
    HwShareSheet::shareTo(SharePlatform::QQ, build(), nullptr);
    ASSERT_TRUE(test::runUntil([&] { return !hud().empty(); }));
    EXPECT_EQ(hud(), (std::vector<ProgressHud::Shown>{{ProgressHud::Kind::Error, "分享失败，boom"}}));
    ASSERT_TRUE(test::runUntil([&] { return hud().empty(); }, 5s));

    sdks.sharing.shareAnswer = sdk::ShareState::Cancel;
    HwShareSheet::shareTo(SharePlatform::QZone, build(), nullptr);
    // The wait on the share count, then drainPending, makes sure the cancel answer has been
    // handled before checking that the overlay stayed empty.
    ASSERT_TRUE(test::waitUntil([&] { return sdks.sharing.shares.size() == 3; }, "the third share"));
    test::drainPending();  // the share's answer comes on a later turn
    EXPECT_TRUE(hud().empty());
}

// The sheet is built as buttons on the window overlay. Their labels in tree order start with the
// seven targets, and at least one more labelled button follows.
TEST_F(SharingSheet, SheetListsTheTargetsAndPasteboardCopiesTheShareText) {
    ShareModel model{"", "Read this", "http://a.example/p", ""};
    HwShareSheet sheet;
    sheet.shareAllButtonClickHandler(nullptr, model);
    // The sheet is a ChoiceAlert over the window with the seven targets.
    GtkWidget* overlay = GTK_WIDGET(AppDelegate::shared().windowOverlay);
    std::vector<std::string> labels;
    // A depth-first walk that collects the label of every labelled button.
    std::function<void(GtkWidget*)> collect = [&](GtkWidget* w) {
        if (GTK_IS_BUTTON(w) && gtk_button_get_label(GTK_BUTTON(w))) labels.push_back(gtk_button_get_label(GTK_BUTTON(w)));
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) collect(c);
    };
    collect(overlay);
    ASSERT_GE(labels.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(labels.begin(), labels.begin() + 7),
              (std::vector<std::string>{"微信好友", "微信朋友圈", "新浪微博", "QQ", "QQ空间", "短信", "复制"}));

    // Tap "复制" (the pasteboard).
    GtkWidget* copyButton = nullptr;
    std::function<void(GtkWidget*)> find = [&](GtkWidget* w) {
        if (GTK_IS_BUTTON(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), "复制") == 0) copyButton = w;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) find(c);
    };
    find(overlay);
    ASSERT_NE(copyButton, nullptr);
    // Copy writes to the clipboard without any share call to the SDK, yet still reports success on
    // the overlay.
    g_signal_emit_by_name(copyButton, "clicked");
    EXPECT_TRUE(sdks.sharing.shares.empty());
    ASSERT_TRUE(test::runUntil([&] { return !hud().empty(); }));
    EXPECT_EQ(hud().front().text, "分享成功");

    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    std::optional<std::string> text;
    // Reading the clipboard is asynchronous. The callback stores an empty string when there is no
    // text, so the wait still ends.
    gdk_clipboard_read_text_async(clipboard, nullptr,
                                  [](GObject* source, GAsyncResult* res, gpointer data) {
                                      char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), res, nullptr);
                                      *static_cast<std::optional<std::string>*>(data) = t ? t : "";
                                      g_free(t);
                                  },
                                  &text);
    ASSERT_TRUE(test::runUntil([&] { return text.has_value(); }));
    // The clipboard holds the share text, content then link; the title filled in from the display
    // name is not included.
    EXPECT_EQ(*text, "Read this http://a.example/p");
}

// With the default SDKs installed, a share shows an error on the overlay whose text says the SDK
// is not available.
TEST_F(SharingSheet, UnavailableSdkReportsAFailure) {
    sdk::installDefaultSdks();
    HwShareSheet::shareTo(SharePlatform::SinaWeibo, build(), nullptr);
    ASSERT_TRUE(test::runUntil([&] { return !hud().empty(); }));
    EXPECT_EQ(hud().front().kind, ProgressHud::Kind::Error);
    EXPECT_NE(hud().front().text.find("not available"), std::string::npos);
}

}  // namespace
