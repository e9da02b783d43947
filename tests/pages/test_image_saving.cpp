// Long-press saving: a long press on an image of a legacy page offers
// "saveimg"; saving puts the served bytes into the Pictures folder under a
// new name and shows a toast. Text, the modern engine and bad addresses
// behave as they must.
#include "components/choice_alert.h"
#include "components/long_press.h"
#include "components/toast.h"
#include "pages/images/image_saving.h"
#include "pages/images/page_images.h"
#include "platform/app_folders.h"
#include "platform/image_fetch.h"
#include "support/frame_page_world.h"
#include "support/test_images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

std::string pngBytes() { return test::pngOf(30, 20, 0xcc3322ff); }

const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body style="margin:0">
<img id="pic" src="/pic.png" style="position:absolute; left:10px; top:10px; width:100px; height:100px">
<p style="position:absolute; left:10px; top:200px; margin:0; width:200px">plain text here</p>
</body></html>)";

class ImageSavePages : public test::FramePageWorld {
protected:
    std::shared_ptr<HwOnePageViewController> open(bool legacy) {
        server.reply("/pic.png", test::CannedReply::with(pngBytes(), "image/png"));
        server.reply("/page", test::CannedReply::html(kPage));
        if (legacy) configure({{"OldVersionWebView", "1"}});
        auto page = showRootPage("/page");
        EXPECT_EQ(page->engine(), legacy ? WebEngine::Legacy : WebEngine::Modern);
        test::runUntil([&] {
            return test::runJs(page->activeWebView(), "String(document.getElementById('pic').naturalWidth)") == "30";
        });
        return page;
    }
    std::shared_ptr<ChoiceAlert> pressAndWaitForSheet(HwOnePageViewController& page, double x, double y) {
        page.images().saveImageSheet.reset();
        page.images().longPressRecognizer->simulateLongPress(x, y);
        std::shared_ptr<ChoiceAlert> sheet;
        test::runUntil([&] { return (sheet = page.images().saveImageSheet.lock()) != nullptr; }, 3s);
        return sheet;
    }
    std::vector<std::string> toastTexts(HwOnePageViewController& page) {
        std::vector<std::string> texts;
        for (GtkWidget* c = gtk_widget_get_first_child(page.view()); c; c = gtk_widget_get_next_sibling(c)) {
            if (gtk_widget_has_css_class(c, kToastCssClass)) texts.push_back(gtk_label_get_text(GTK_LABEL(c)));
        }
        return texts;
    }
    std::vector<std::filesystem::path> savedFiles() {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(appFolders().pictures, ec)) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }
};

std::string contentOf(const std::filesystem::path& file) {
    std::string bytes;
    readWholeFile(file, bytes);
    return bytes;
}

}  // namespace

TEST_F(ImageSavePages, ALongPressOnAnImageSavesTheServedBytes) {
    auto page = open(true);
    ASSERT_TRUE(page->images().longPressRecognizer);
    auto sheet = pressAndWaitForSheet(*page, 50, 50);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->texts().cancelButton, "cancel");
    EXPECT_EQ(sheet->texts().otherButtons, (std::vector<std::string>{"saveimg"}));
    EXPECT_EQ(page->images().saveImgUrl, server.url("/pic.png"));
    sheet->choose(0);
    ASSERT_TRUE(test::runUntil([&] { return !toastTexts(*page).empty(); }));
    EXPECT_EQ(toastTexts(*page), (std::vector<std::string>{"savepicturesuc"}));
    auto files = savedFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".png");
    EXPECT_TRUE(contentOf(files[0]) == pngBytes());
    // The toast fades in and out and goes.
    ASSERT_TRUE(test::runUntil([&] { return toastTexts(*page).empty(); }, 10s));
}

TEST_F(ImageSavePages, TwoQuickSavesGiveTwoToastsAndTwoFiles) {
    auto page = open(true);
    for (int i = 0; i < 2; ++i) {
        auto sheet = pressAndWaitForSheet(*page, 60, 40);
        ASSERT_TRUE(sheet);
        sheet->choose(0);
    }
    ASSERT_TRUE(test::runUntil([&] { return toastTexts(*page).size() == 2; }));
    auto files = savedFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0], files[1]);
    EXPECT_TRUE(contentOf(files[0]) == contentOf(files[1]));
}

TEST_F(ImageSavePages, MissingOrNonImageAddressesShowTheErrorToast) {
    auto page = open(true);
    server.reply("/text", test::CannedReply::text("not an image"));
    for (const std::string& address : {server.url("/missing.png"), server.url("/text"), std::string("file:///etc/hostname"),
                                       std::string("data:text/plain,hello")}) {
        page->images().saveImgUrl = address;
        const size_t before = toastTexts(*page).size();
        page->images().saveImageAtSaveUrl();
        ASSERT_TRUE(test::runUntil([&] { return toastTexts(*page).size() == before + 1; })) << address;
        EXPECT_EQ(toastTexts(*page).back(), "savepictureerror") << address;
    }
    EXPECT_TRUE(savedFiles().empty());
    // A data: image saves.
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(pngBytes().data()), pngBytes().size());
    page->images().saveImgUrl = std::string("data:image/png;base64,") + encoded;
    g_free(encoded);
    page->images().saveImageAtSaveUrl();
    ASSERT_TRUE(test::runUntil([&] { return savedFiles().size() == 1; }));
}

TEST_F(ImageSavePages, ALongPressOnTextShowsNoSheet) {
    auto legacy = open(true);
    legacy->images().longPressRecognizer->simulateLongPress(40, 205);
    // Fence: the element query at the point has answered before this round
    // trip ends; a sheet would be on screen by then.
    test::pageFence(legacy->activeWebView());
    EXPECT_FALSE(legacy->images().saveImageSheet.lock());
}

TEST_F(ImageSavePages, TheModernEngineShowsNoSheet) {
    auto modern = open(false);
    ASSERT_TRUE(modern->images().longPressRecognizer);
    modern->images().longPressRecognizer->simulateLongPress(50, 50);
    // Fence: the element query at the point has answered before this round
    // trip ends; a sheet would be on screen by then.
    test::pageFence(modern->activeWebView());
    EXPECT_FALSE(modern->images().saveImageSheet.lock());
    // The element query was still loaded, in the app's own world only.
    EXPECT_EQ(test::runJs(modern->activeWebView(), "typeof MyAppGetHTMLElementsAtPoint"), "undefined");
}

TEST(ImageSaveFiles, NewNamesNeverOverwrite) {
    test::TempFolder folder;
    auto first = saveUnderNewName(folder.path() / "Pictures", "image", "png", "one");
    auto second = saveUnderNewName(folder.path() / "Pictures", "image", "png", "two");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    std::string a, b;
    readWholeFile(*first, a);
    readWholeFile(*second, b);
    EXPECT_EQ(a, "one");
    EXPECT_EQ(b, "two");
    EXPECT_FALSE(imageExtensionOf("plain text"));
    EXPECT_EQ(imageExtensionOf(pngBytes()), "png");
}
