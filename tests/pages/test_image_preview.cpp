// The image preview: reading the page's list, the start image, and the photo
// browser opened from real pages of both engines by clicking a marked image.
#include "components/photo_browser.h"
#include "pages/images/image_preview.h"
#include "pages/images/page_images.h"
#include "support/frame_page_world.h"
#include "support/test_images.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

using namespace velmora;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// Builds a list entry with both keys set as given; std::nullopt stands for a key that is absent or
// null, so the tables below can spell out the expected entries.
JWImgBrowserRoot entry(std::optional<std::string> title, std::optional<std::string> url) {
    JWImgBrowserRoot e;
    e.set_title(std::move(title));
    e.set_url(std::move(url));
    return e;
}

// Runs the raw text through readImageListText and then the model, so these tests see what the page
// sees. A missing root and an empty root both come back as an empty vector.
std::vector<JWImgBrowserRoot> entriesOf(std::string_view text) {
    auto base = JWImgBrowserBase::modelObjectWithDictionary(readImageListText(text));
    return base.root() ? *base.root() : std::vector<JWImgBrowserRoot>{};
}

}  // namespace

// Each case pairs an input with the root the model should read. Array elements that are not
// objects ("skip", 3) are dropped, and a null title reads as absent. A lone object becomes a
// one-entry list. A string or null root gives an empty list, and input that is not an object (an
// array, null) gives no root at all.
TEST(ImagePreviewModel, RootReadingTable) {
    struct Case {
        json input;
        std::optional<std::vector<JWImgBrowserRoot>> root;
    };
    const std::vector<Case> cases = {
        {json::parse(R"({"root":[{"title":"a","url":"u1"},"skip",3,{"url":"u2","title":null}]})"),
         std::vector{entry("a", "u1"), entry(std::nullopt, "u2")}},
        {json::parse(R"({"root":{"title":"one","url":"u"}})"), std::vector{entry("one", "u")}},
        {json::parse(R"({"root":"text"})"), std::vector<JWImgBrowserRoot>{}},
        {json::parse(R"({"root":null})"), std::vector<JWImgBrowserRoot>{}},
        {json::parse(R"({"root":[{"title":null,"url":null}]})"), std::vector{entry(std::nullopt, std::nullopt)}},
        {json::parse(R"(["not","a","dictionary"])"), std::nullopt},
        {json(nullptr), std::nullopt},
    };
    for (const Case& c : cases) {
        auto base = JWImgBrowserBase::modelObjectWithDictionary(c.input);
        EXPECT_EQ(base.root(), c.root) << c.input.dump();
    }
}

// The representation gives back the keys it was given: the second entry has no title, so none
// appears. Encoding into a JSON coder and reading it back gives an equal object. A top-level array
// reads as no root and represents as an empty object.
TEST(ImagePreviewModel, RepresentationArchiveAndCopyKeepTheKeys) {
    auto base = JWImgBrowserBase::modelObjectWithDictionary(
        json::parse(R"({"root":[{"title":"t","url":"u"},{"url":"v"}]})"));
    EXPECT_EQ(base.dictionaryRepresentation(), json::parse(R"({"root":[{"title":"t","url":"u"},{"url":"v"}]})"));
    json coder;
    base.encodeWithCoder(coder);
    EXPECT_EQ(JWImgBrowserBase::initWithCoder(coder), base);
    JWImgBrowserBase copy = base;
    EXPECT_EQ(copy.description(), base.description());
    EXPECT_EQ(JWImgBrowserBase::modelObjectWithDictionary(json::array()).dictionaryRepresentation(), json::object());
}

// Parsing comes before any percent-decoding: the text is tried as it stands, and only a legacy
// (encoded) list is decoded.
TEST(ImagePreviewList, TextIsParsedAsItIsBeforeAnyDecoding) {
    // A title with a bare "%" (never encoded on the modern engine) keeps the list.
    auto offer = entriesOf(R"({"root":[{"title":"50% off","url":"http://h/a.png"}]})");
    ASSERT_EQ(offer.size(), 1u);
    EXPECT_EQ(offer[0].title(), "50% off");
    // An address with escapes stays as it was given.
    auto escaped = entriesOf(R"({"root":[{"title":"","url":"http://h/a%20b.png"}]})");
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_EQ(escaped[0].url(), "http://h/a%20b.png");
    // An encoded (legacy) list is decoded, escaped quotes included.
    auto legacy = entriesOf("%7B%22root%22:%5B%7B%22title%22:%22say%20%5C%22hi%5C%22%22,%22url%22:%22http://h/c.png%22%7D%5D%7D");
    ASSERT_EQ(legacy.size(), 1u);
    EXPECT_EQ(legacy[0].title(), "say \"hi\"");
    // A legacy list whose "%" signs do not decode, and text that never parses: no images.
    EXPECT_TRUE(entriesOf("%7B%22root%22:%5B%7B%22title%22:%2250%%20off%22%7D%5D%7D").empty());
    EXPECT_TRUE(entriesOf("{root: nope").empty());
}

// The list holds two equal escaped addresses and one entry without an address. The index found is
// that of the first match, tried first as given and then decoded. No match, or an empty list,
// gives 0.
TEST(ImagePreviewList, StartIndexMatchesAsGivenThenDecoded) {
    const std::vector<JWImgBrowserRoot> entries = {entry("", "http://h/0.png"), entry("", "http://h/a%20b.png"),
                                                   entry("", "http://h/a%20b.png"), entry("", std::nullopt),
                                                   entry("", "http://h/4.png")};
    EXPECT_EQ(imageStartIndex(entries, "http://h/a%20b.png"), 1u);  // the first of two
    EXPECT_EQ(imageStartIndex(entries, "http://h/a b.png"), 1u);    // decoded tap
    EXPECT_EQ(imageStartIndex(entries, "http://h/4.png"), 4u);
    EXPECT_EQ(imageStartIndex(entries, "http://h/none.png"), 0u);
    EXPECT_EQ(imageStartIndex({}, "http://h/0.png"), 0u);
}

// Existing escapes and the query stay untouched. A space becomes %20, a lone "%" becomes %25, and
// non-ASCII is written as its UTF-8 bytes, each percent-escaped.
TEST(ImagePreviewList, LoadAddressesEscapeOnlyWhatMustBe) {
    EXPECT_EQ(loadableImageAddress("http://h/a%20b.png?x=1&y=2"), "http://h/a%20b.png?x=1&y=2");
    EXPECT_EQ(loadableImageAddress("http://h/a b.png"), "http://h/a%20b.png");
    EXPECT_EQ(loadableImageAddress("http://h/50%.png"), "http://h/50%25.png");
    EXPECT_EQ(loadableImageAddress("http://h/图.png"), "http://h/%E5%9B%BE.png");
}

namespace {

// Six images carry iszqimg (one as "TRUE"), but the browser tests expect five with i3 at index 3.
// So the marked image inside a link is not counted, nor is the unmarked one. missing.png is never
// served, so index 2 fails to load.
const char* kGalleryPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<img id="i0" iszqimg="true" title="first" src="/img/a.png" width="40" height="40">
<img id="i1" iszqimg="TRUE" title="50% off" src="/img/a%20b.png" width="40" height="40">
<a href="#"><img iszqimg="true" src="/img/linked.png"></a>
<img id="i2" iszqimg="true" title="broken" src="/img/missing.png" width="40" height="40">
<img id="i3" iszqimg="true" title="fourth" src="/img/d.png" width="40" height="40">
<img id="i4" iszqimg="true" title="fifth" src="/img/e.png" width="40" height="40">
<img id="plain" src="/img/a.png">
</body></html>)";

// Runs each test once per engine (false: modern, true: legacy). The images are served as 64 × 48
// PNGs, and the gallery page is shown before each test starts.
class ImagePreviewPages : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        // The base SetUp skips when there is no display; returning here keeps the rest from
        // running without a window.
        if (IsSkipped()) return;
        for (const char* path : {"/img/a.png", "/img/a b.png", "/img/d.png", "/img/e.png"}) {
            server.reply(path, test::CannedReply::with(test::pngOf(64, 48, 0x3366ccff), "image/png"));
        }
        server.reply("/gallery", test::CannedReply::html(kGalleryPage));
        // The OldVersionWebView string picks the legacy engine; the assertion below checks the
        // page really got the engine asked for.
        if (legacy()) configure({{"OldVersionWebView", "1"}});
        page = showRootPage("/gallery");
        ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
        if (legacy()) {
            // The legacy page marks its images when it asks for the preview.
            test::runJs(page->activeWebView(), "location.href = 'zqbridge:%23%23//ImageViewState/?1'; 1");
            // The legacy page's marking is done once some image has an onclick handler; clicking
            // before then would open nothing.
            ASSERT_TRUE(test::waitUntil([&] {
                return test::runJs(page->activeWebView(),
                                   "String(Array.prototype.some.call(document.images, function(o) { return !!o.onclick; }))") == "true";
            }, "the page's images marked"));
        }
    }
    void TearDown() override {
        page.reset();
        test::FramePageWorld::TearDown();
    }
    bool legacy() const { return GetParam(); }

    // Polls until the page's preview has a browser view that is shown. It returns nullptr when the
    // wait runs out, so callers assert on the result.
    PhotoBrowser* browserShown() {
        PhotoBrowser* browser = nullptr;
        test::runUntil([&] {
            const auto& preview = page->images().imagePreview;
            browser = preview && preview->browserView ? preview->browserView.get() : nullptr;
            return browser && browser->isShown();
        });
        return browser && browser->isShown() ? browser : nullptr;
    }
    void click(const std::string& id) { test::runJs(page->activeWebView(), "document.getElementById('" + id + "').click(); 1"); }

    std::shared_ptr<HwOnePageViewController> page;
};

}  // namespace

TEST_P(ImagePreviewPages, ClickingAMarkedImageOpensTheBrowserThere) {
    click("i3");
    PhotoBrowser* browser = browserShown();
    ASSERT_TRUE(browser);
    // Five images, opened at index 3; the title counts from one, hence "4/5", and the description
    // is empty.
    EXPECT_EQ(browser->count(), 5u);
    EXPECT_EQ(browser->currentIndex(), 3u);
    EXPECT_EQ(browser->titleText(), "4/5");
    EXPECT_EQ(browser->descriptionText(), "");
    ASSERT_TRUE(test::runUntil([&] { return browser->imageState() == PhotoBrowser::ImageState::Shown; }));
    // Decoded at the window's size, the aspect ratio kept (64 × 48).
    const int width = gdk_pixbuf_get_width(browser->currentImage());
    const int height = gdk_pixbuf_get_height(browser->currentImage());
    EXPECT_GE(width, 64);
    // The height must keep 48/64 of the width to within a pixel. For example, a width of 800 needs
    // a height of 600.
    EXPECT_NEAR(width * 48.0 / 64.0, height, 1.0);

    // Paging by keys; a failed image shows the placeholder.
    EXPECT_TRUE(browser->handleKey(GDK_KEY_Left));
    EXPECT_EQ(browser->titleText(), "3/5");
    ASSERT_TRUE(test::runUntil([&] { return browser->imageState() == PhotoBrowser::ImageState::Failed; }));
    // Index 1 is the address written with %20; it loads only if the browser escapes it correctly,
    // and it reaches the image served as "/img/a b.png".
    browser->showPrevious();
    EXPECT_EQ(browser->titleText(), "2/5");
    ASSERT_TRUE(test::runUntil([&] { return browser->imageState() == PhotoBrowser::ImageState::Shown; }))
        << "the escaped address loads";

    // Escape is Done: the browser goes.
    EXPECT_TRUE(browser->handleKey(GDK_KEY_Escape));
    EXPECT_FALSE(browser->isShown());
}

TEST_P(ImagePreviewPages, TheEscapedAddressOpensAtItsOwnImageAndTheFirstShowsOneOfFive) {
    click("i1");
    PhotoBrowser* browser = browserShown();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->currentIndex(), 1u);
    // Closing first means the next click has to open the browser again rather than find it still
    // shown.
    browser->tapDone();
    ASSERT_FALSE(browser->isShown());
    click("i0");
    browser = browserShown();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->titleText(), "1/5");
    // The bare "%" in this title survives from the page's list into the preview's data.
    EXPECT_EQ(page->images().imagePreview->dataArray.at(1).title(), "50% off");
}

INSTANTIATE_TEST_SUITE_P(ImagePreview, ImagePreviewPages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

// Builds its own window and overlay instead of a page world, since the browser is shown in
// AppDelegate's windowOverlay. Unparsable list text still opens a browser, with no images and an
// empty title.
TEST(ImagePreviewUnparsable, AnUnparsableListOpensEmptyAndDoneCloses) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    // The shared delegate is reset here and again at the end, so its overlay never points at a
    // window from another test or one destroyed below.
    AppDelegate::resetShared();
    GtkWindow* window = GTK_WINDOW(gtk_window_new());
    GtkWidget* overlay = gtk_overlay_new();
    gtk_window_set_child(window, overlay);
    AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);
    gtk_window_present(window);
    auto page = std::make_shared<HwOnePageViewController>();
    page->images().picShow("{not json", "http://h/a.png");
    ASSERT_TRUE(page->images().imagePreview && page->images().imagePreview->browserView);
    PhotoBrowser& browser = *page->images().imagePreview->browserView;
    EXPECT_TRUE(browser.isShown());
    EXPECT_EQ(browser.count(), 0u);
    EXPECT_EQ(browser.titleText(), "");
    browser.tapDone();
    EXPECT_FALSE(browser.isShown());
    // The page, and with it the preview, is released before the window it was shown in is
    // destroyed.
    page.reset();
    gtk_window_destroy(window);
    AppDelegate::resetShared();
}

namespace {

class ImagePreviewDemo : public test::FramePageWorld {};

}  // namespace

// The demo site's gallery: tapping the escaped-address photo opens the
// browser at it and draws it over the whole window (saved for looking at).
TEST_F(ImagePreviewDemo, TheDemoGalleryOpensThePhotoBrowser) {
    // Serves the demo site's files from the source tree, so this test uses the real gallery and
    // its photos.
    server.serveFolder("/", std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/site");
    auto page = showRootPage("/gallery.html");
    // A naturalWidth of 480 on the first image means the photo with the escaped address has loaded
    // in the page itself.
    ASSERT_TRUE(test::runUntil([&] {
        return test::runJs(page->activeWebView(), "String(document.images[0].complete && document.images[0].naturalWidth)") == "480";
    })) << "the demo photo with an escaped address loads in the page";
    test::runJs(page->activeWebView(), "document.images[0].click(); 1");
    PhotoBrowser* browser = nullptr;
    ASSERT_TRUE(test::runUntil([&] {
        const auto& preview = page->images().imagePreview;
        browser = preview && preview->browserView ? preview->browserView.get() : nullptr;
        return browser && browser->imageState() == PhotoBrowser::ImageState::Shown;
    }));
    // The demo gallery holds three photos, and the first one was tapped.
    EXPECT_EQ(browser->titleText(), "1/3");
    // Waiting three frames lets the browser be drawn over the window before the screenshot is
    // taken.
    test::waitFrames(GTK_WIDGET(window), 3);
    test::RenderedImage shot = screenshot(test::picturePath("velmora-photo-browser.png"));
    ASSERT_TRUE(shot);
    // Black around the photo, the photo's own colours in the middle.
    EXPECT_LE(test::pixelDistance(shot.at(4, shot.height() - 60), 0, 0, 0), 8);
    const test::Pixel middle = shot.at(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(test::pixelDistance(middle, 0, 0, 0), 40);
}
