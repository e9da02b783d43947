// Pages handing the image preview a list nested 150,000 deep, at the depth
// bound and one past it, on both engines, through the real page: a modern
// page posting to buttonClicked, a legacy page navigating to zqbridge:zqimg.
// The app stays alive; a list deeper than the bound opens the browser empty,
// as any list that does not read does, and one at the bound shows its image.
#include "components/photo_browser.h"
#include "pages/images/image_preview.h"
#include "pages/images/page_images.h"
#include "platform/log_excerpt.h"
#include "platform/outside_json.h"

#include "support/frame_page_world.h"
#include "support/log_capture.h"
#include "support/test_images.h"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr size_t kDeep = 150000;

// A JavaScript expression building the page's list text in the page, so the
// 300 KB text is made there, not carried in the script.
std::string listExpression(size_t depth, bool lists) {
    const std::string n = std::to_string(depth);
    if (lists) return "'['.repeat(" + n + ") + ']'.repeat(" + n + ")";
    return "'{\"a\":'.repeat(" + n + ") + '1' + '}'.repeat(" + n + ")";
}

// The same, as one entry's extra member of a list that reads: the whole list
// nests `depth` levels.
std::string entryListExpression(size_t depth, bool lists) {
    return "'{\"root\":[{\"title\":\"t\",\"url\":\"/img/a.png\",\"x\":' + " + listExpression(depth - 3, lists) +
           " + '}]}'";
}

class NestingDepth : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        if (IsSkipped()) return;
        server.reply("/img/a.png", test::CannedReply::with(test::pngOf(32, 32, 0x3366ccff), "image/png"));
        server.reply("/page", test::CannedReply::html("<!DOCTYPE html><html><body>page</body></html>"));
        if (legacy()) configure({{"OldVersionWebView", "1"}});
        page = showRootPage("/page");
        ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
    }
    void TearDown() override {
        page.reset();
        test::FramePageWorld::TearDown();
    }
    bool legacy() const { return GetParam(); }

    // The page hands over the list and the tapped image the way its engine
    // does; answers the browser once it is shown.
    PhotoBrowser* preview(const std::string& listExpr) {
        const auto& shown = page->images().imagePreview;
        if (shown && shown->browserView) shown->browserView->tapDone();
        const std::string script =
            legacy() ? "location.href = 'zqbridge:zqimg' + " + listExpr + " + '$$x'; 1"
                     : "window.webkit.messageHandlers.buttonClicked.postMessage(" + listExpr + " + '$$x'); 1";
        test::runJs(page->activeWebView(), script);
        PhotoBrowser* browser = nullptr;
        test::runUntil(
            [&] {
                const auto& preview = page->images().imagePreview;
                browser = preview && preview->browserView ? preview->browserView.get() : nullptr;
                return browser && browser->isShown();
            },
            30s);
        return browser && browser->isShown() ? browser : nullptr;
    }

    std::shared_ptr<HwOnePageViewController> page;
};

}  // namespace

TEST_P(NestingDepth, ImageListsDeeperThanTheBoundOpenTheBrowserEmpty) {
    struct Case {
        const char* name;
        std::string list;
        size_t images;
    };
    const Case cases[] = {
        {"the reported message: a 150,000-deep list", listExpression(kDeep, true), 0},
        {"a 150,000-deep object", listExpression(kDeep, false), 0},
        {"a list of images nesting 150,000 deep", entryListExpression(kDeep, true), 0},
        {"a list of images at the bound (lists)", entryListExpression(kOutsideJsonDepthLimit, true), 1},
        {"a list of images at the bound (objects)", entryListExpression(kOutsideJsonDepthLimit, false), 1},
        {"one past the bound (lists)", entryListExpression(kOutsideJsonDepthLimit + 1, true), 0},
        {"one past the bound (objects)", entryListExpression(kOutsideJsonDepthLimit + 1, false), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        PhotoBrowser* browser = preview(c.list);
        ASSERT_TRUE(browser) << "the browser opens";
        EXPECT_EQ(browser->count(), c.images);
        EXPECT_EQ(log.contains("nested deeper than"), c.images == 0);
        // Every line of the call (the page's text, the list read) is short.
        for (const std::string& line : log.lines()) EXPECT_LE(line.size(), 4 * kLogExcerptLimit);
    }
    // The page is still answered: a later ordinary list shows its image.
    PhotoBrowser* browser = preview("'{\"root\":[{\"title\":\"t\",\"url\":\"/img/a.png\"}]}'");
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, NestingDepth, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });
