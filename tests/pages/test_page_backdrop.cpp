// The web view's backdrop (webviewbg, SetGlobal's colour, SetBgColor) on a
// real page, drawn and read back as pixels: it is the scroll view's, seen only
// where the page has not drawn (before its first paint); a page without a
// background of its own stays on the engine's white canvas and readable, a
// page with one keeps it, and "0" repeats the "webViewBgImg" image.
// Screenshots are saved as velmora-backdrop-*.png for looking at (picturePath).
#include "platform/app_folders.h"
#include "support/frame_page_world.h"

#include <cairo.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

class PageBackdrop : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        server.reply("/plain", test::CannedReply::html(
                                   "<html><body><h1 style='font-size:60px'>Plain text on no background</h1></body></html>"));
        server.reply("/green", test::CannedReply::html(
                                   "<html><body style='background:#00AA00'><p>Own background</p></body></html>"));
        // A page that takes its time: nothing is painted until it comes.
        server.reply("/slow", test::CannedReply::html("<html><body>late</body></html>").delayedBy(6s));
    }

    // The window once the page shows `colour` at `point` (so after its first
    // paint, or before it); false when it never does.
    bool shows(int x, int y, int red, int green, int blue, const std::string& file) {
        test::RenderedImage shot;
        const bool seen = test::runUntil([&] {
            shot = screenshot(file);
            return shot && test::pixelDistance(shot.at(x, y), red, green, blue) < 12;
        });
        if (!seen && shot) {
            const test::Pixel p = shot.at(x, y);
            ADD_FAILURE() << file << ": (" << x << "," << y << ") is " << p.red << "," << p.green << "," << p.blue;
        }
        return seen;
    }

    // Dark text on the page, once it has painted: some pixel of the heading is dark.
    bool hasDarkText(const std::string& file) {
        return test::runUntil([&] {
            test::RenderedImage shot = screenshot(file);
            return shot && hasDarkPixel(shot);
        });
    }
    static bool hasDarkPixel(const test::RenderedImage& shot) {
        for (int y = 60; y < 300; y += 2) {
            for (int x = 0; x < shot.width(); x += 2) {
                const test::Pixel p = shot.at(x, y);
                if (p.red < 80 && p.green < 80 && p.blue < 80) return true;
            }
        }
        return false;
    }

    std::shared_ptr<HwOnePageViewController> showSlowPage() {
        auto page = std::make_shared<HwOnePageViewController>();
        page->setCurrentUrlStr(server.url("/slow"));
        showRoot(page, "");
        return page;
    }
};

// A 4 × 4 image: two red columns, then two blue ones.
void writeStripedImage(const std::filesystem::path& file) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 4);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 0, 0, 2, 4);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_rectangle(cr, 2, 0, 2, 4);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

}  // namespace

TEST_F(PageBackdrop, APlainPageStaysWhiteAndReadableWhateverTheBackdrop) {
    // No webviewbg: the backdrop reads black.
    auto page = showRootPage("/plain");
    EXPECT_EQ(page->scrollViewBackground().colour, (Rgb{0, 0, 0}));
    ASSERT_TRUE(shows(200, 600, 255, 255, 255, test::picturePath("velmora-backdrop-absent.png")));
    EXPECT_TRUE(hasDarkText(test::picturePath("velmora-backdrop-absent.png")));

    // SetBgColor recolours the backdrop, not the page.
    page->handleBridgeCall("SetBgColor", ScriptMessageBody{std::string("#FF0000")});
    EXPECT_EQ(page->scrollViewBackground().colour, (Rgb{1, 0, 0}));
    test::waitFrames(GTK_WIDGET(window), 2);
    ASSERT_TRUE(shows(200, 600, 255, 255, 255, test::picturePath("velmora-backdrop-setbgcolor.png")));
    EXPECT_TRUE(hasDarkText(test::picturePath("velmora-backdrop-setbgcolor.png")));

    // webviewbg "#000000", on a page pushed over it.
    configure({{"webviewbg", "#000000"}});
    page->pushNewPage(server.url("/plain"), false, false);
    ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2 && !nav->isTransitioning(); }));
    auto pushed = std::dynamic_pointer_cast<HwOnePageViewController>(nav->viewControllers()[1]);
    ASSERT_TRUE(waitLoaded(*pushed, server.url("/plain")));
    EXPECT_EQ(pushed->scrollViewBackground().colour, (Rgb{0, 0, 0}));
    ASSERT_TRUE(shows(200, 600, 255, 255, 255, test::picturePath("velmora-backdrop-black.png")));
    EXPECT_TRUE(hasDarkText(test::picturePath("velmora-backdrop-black.png")));
}

TEST_F(PageBackdrop, APageWithABackgroundOfItsOwnKeepsIt) {
    configure({{"webviewbg", "#FF0000"}});
    showRootPage("/green");
    EXPECT_TRUE(shows(200, 600, 0, 0xAA, 0, test::picturePath("velmora-backdrop-own.png")));
}

TEST_F(PageBackdrop, TheBackdropShowsUntilThePageFirstPaints) {
    configure({{"webviewbg", "#0000FF"}});
    auto page = showSlowPage();
    EXPECT_TRUE(shows(20, 800, 0, 0, 255, test::picturePath("velmora-backdrop-before-paint.png")));
    ASSERT_TRUE(waitLoaded(*page, server.url("/slow")));
    EXPECT_TRUE(shows(20, 800, 255, 255, 255, test::picturePath("velmora-backdrop-after-paint.png"))) << "then the page's own white";
}

TEST_F(PageBackdrop, WebviewbgZeroRepeatsTheBackdropImage) {
    writeStripedImage(sandbox.bundle() / "webViewBgImg.png");
    configure({{"webviewbg", "0"}});
    auto page = showSlowPage();
    EXPECT_TRUE(page->scrollViewBackground().pattern);
    test::RenderedImage shot;
    // Red and blue stripes two points wide, all the way down the page.
    const auto striped = [&](int y) {
        int reds = 0, blues = 0;
        for (int x = 0; x < 40; ++x) {
            const test::Pixel p = shot.at(x, y);
            if (test::pixelDistance(p, 255, 0, 0) < 12) ++reds;
            else if (test::pixelDistance(p, 0, 0, 255) < 12) ++blues;
        }
        return reds == 20 && blues == 20;
    };
    ASSERT_TRUE(test::runUntil([&] {
        shot = screenshot(test::picturePath("velmora-backdrop-pattern.png"));
        return shot && striped(500) && striped(800);
    }));
    const test::Pixel a = shot.at(100, 500), b = shot.at(102, 500), c = shot.at(104, 500);
    EXPECT_GT(test::pixelDistance(a, b.red, b.green, b.blue), 200) << "neighbouring stripes differ";
    EXPECT_EQ(test::pixelDistance(a, c.red, c.green, c.blue), 0) << "the image repeats every four points";
}
