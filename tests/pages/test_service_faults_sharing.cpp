// Sharing faults: the drawer's share of a page that gave no share content
// shares the address alone in every locale on both engines (the placeholder
// a page stores is the placeholder, translated or not); overlapping system
// shares leave on disk what the newest one decided.
#include "app/app_delegate.h"
#include "components/progress_hud.h"
#include "pages/media/page_media.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "services/share_sheet.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"
#include "support/test_images.h"
#include "support/x_input.h"

#include <gdk/gdk.h>
#include <nlohmann/json.hpp>

#include <tuple>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The clipboard belongs to the X display: on the display tests share, a test
// running beside this one could own it between a copy and its check.
[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// A locale variable set for one test, the strings table reloaded for it.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* locale) {
        for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = g_getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            g_unsetenv(name);
        }
        g_setenv("LC_ALL", locale, TRUE);
        LocalizedStrings::resetShared();
    }
    ~ScopedLocale() {
        for (const auto& [name, value] : saved_) {
            if (value) g_setenv(name.c_str(), value->c_str(), TRUE);
            else g_unsetenv(name.c_str());
        }
        LocalizedStrings::resetShared();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

GtkWidget* buttonLabelled(GtkWidget* root, const std::string& label) {
    if (GTK_IS_BUTTON(root) && gtk_button_get_label(GTK_BUTTON(root)) && label == gtk_button_get_label(GTK_BUTTON(root)))
        return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = buttonLabelled(c, label)) return found;
    }
    return nullptr;
}

std::optional<std::string> clipboardText() {
    GdkClipboard* clipboard = gdk_display_get_clipboard(gdk_display_get_default());
    std::optional<std::string> text;
    bool done = false;
    struct Read {
        std::optional<std::string>* text;
        bool* done;
    };
    gdk_clipboard_read_text_async(
        clipboard, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<Read> read(static_cast<Read*>(data));
            char* t = gdk_clipboard_read_text_finish(GDK_CLIPBOARD(source), res, nullptr);
            if (t) *read->text = t;
            g_free(t);
            *read->done = true;
        },
        new Read{&text, &done});
    test::runUntil([&] { return done; }, 10s);
    return text;
}

// Parameters: legacy engine, locale.
class ServiceFaultsSharing : public test::FramePageWorld,
                             public ::testing::WithParamInterface<std::tuple<bool, std::string>> {};

std::string paramName(const ::testing::TestParamInfo<std::tuple<bool, std::string>>& info) {
    std::string locale = std::get<1>(info.param);
    for (char& c : locale) {
        if (!g_ascii_isalnum(c)) c = '_';
    }
    return std::string(std::get<0>(info.param) ? "Legacy_" : "Modern_") + locale;
}

}  // namespace

TEST_P(ServiceFaultsSharing, DrawerShareOfAPageWithoutContentCopiesTheAddressAlone) {
    const auto [legacy, locale] = GetParam();
    sandbox.writeBundleFile("strings/en.json", R"({"shareEnterContent": "Shared from the app", "cancel": "Cancel"})");
    sandbox.writeBundleFile("strings/zh-Hans.json", R"({"shareEnterContent": "来自应用的分享", "cancel": "取消"})");
    ScopedLocale scoped(locale.c_str());
    installShareSheetUi();
    server.reply("/gallery.html",
                 test::CannedReply::html("<html><head><title>Gallery</title></head><body>g</body></html>"));
    if (legacy) configure({{"OldVersionWebView", "1"}});
    auto page = showRootPage("/gallery.html");
    ASSERT_EQ(page->engine(), legacy ? WebEngine::Legacy : WebEngine::Modern);
    const std::string address = server.url("/gallery.html");
    ASSERT_TRUE(test::runUntil([&] {
        const ShareModel& m = AppDelegate::shared().sModel;
        return m.sTitle == "Gallery" && m.sUrl == address && !m.sContent.empty();
    }));

    HwShareSheet sheet;
    sheet.shareAllButtonClickHandler(nullptr, AppDelegate::shared().sModel);
    GtkWidget* copy = nullptr;
    ASSERT_TRUE(test::runUntil(
        [&] { return (copy = buttonLabelled(GTK_WIDGET(AppDelegate::shared().windowOverlay), "复制")) != nullptr; }));
    g_signal_emit_by_name(copy, "clicked");
    ASSERT_TRUE(test::runUntil([&] { return !ProgressHud::messagesOn(AppDelegate::shared().windowOverlay).empty(); }));
    EXPECT_EQ(clipboardText(), address);
    page.reset();
}

INSTANTIATE_TEST_SUITE_P(ServiceFaults, ServiceFaultsSharing,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(std::string("en_US.UTF-8"), std::string("zh_CN.UTF-8"),
                                                              std::string("C"))),
                         paramName);

// Overlapping system shares: the newest share's outcome decides the share
// image on disk, however late an older share's large image arrives.
namespace {

class ServiceFaultsSystemShares : public test::FramePageWorld {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        if (IsSkipped()) return;
        configure({{"appsid", "100"}});
        server.reply("/p", test::CannedReply::html(
                               "<html><body><script>function share(args) {"
                               " window.webkit.messageHandlers.iOSSystemShare.postMessage(args); }</script>p</body></html>"));
        // The older share's large image arrives late; the newer ones at once.
        server.reply("/large.png",
                     test::CannedReply::with(test::pngOf(1600, 1200, 0x3366CCFF), "image/png").delayedBy(700ms));
        server.reply("/small.png", test::CannedReply::with(test::pngOf(20, 10, 0xCC3333FF), "image/png"));
        page = showRootPage("/p");
    }
    void TearDown() override {
        page.reset();
        test::FramePageWorld::TearDown();
    }
    void share(const std::string& image) {
        test::runJs(page->activeWebView(), "share(" + nlohmann::json("T," + server.url(image) + ",http://a.example/p").dump() + "); 1");
    }
    std::filesystem::path shareImageFile() const { return sandbox.documents() / "100shareImage"; }
    // Every share has come to its outcome: an image written or left to a
    // newer share (both after the work on the file), or a failure (whose
    // removal goes before any later work on the file).
    bool settled(test::LogCapture& log, size_t shares) {
        return test::runUntil(
            [&] {
                return log.count("下载完成") + log.count("a newer share decides") +
                           log.count("the image was not downloaded") >=
                       shares;
            },
            30s);
    }

    std::shared_ptr<HwOnePageViewController> page;
};

}  // namespace

TEST_F(ServiceFaultsSystemShares, ALaterFailedShareLeavesNoImageWhateverTheEarlierOneWrites) {
    ASSERT_TRUE(writeFileAtomically(shareImageFile(), "an earlier share's picture"));
    test::LogCapture log;
    share("/large.png");
    ASSERT_TRUE(server.waitForRequests(2));  // the page, then the large image
    share("/missing.png");
    ASSERT_TRUE(settled(log, 2));
    EXPECT_FALSE(std::filesystem::exists(shareImageFile()));
}

TEST_F(ServiceFaultsSystemShares, ALaterSuccessfulShareKeepsItsOwnImage) {
    test::LogCapture log;
    share("/large.png");
    ASSERT_TRUE(server.waitForRequests(2));
    share("/small.png");
    ASSERT_TRUE(settled(log, 2));
    GError* error = nullptr;
    GdkTexture* written = gdk_texture_new_from_filename(shareImageFile().c_str(), &error);
    ASSERT_NE(written, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_texture_get_width(written), 20);
    EXPECT_EQ(gdk_texture_get_height(written), 10);
    g_object_unref(written);
}
