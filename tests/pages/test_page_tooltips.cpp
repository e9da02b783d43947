// The pointer resting on an image with a title (real pointer motion, XTEST
// on a private X server), on both engines: the image's title shows as a
// tooltip on one line as wide as the title, never one character per line
// (GTK's own tooltip label took its narrowest width for a short title
// without spaces, such as a Chinese one; users met it on a long press on the
// legacy engine, where the pointer rests on the image while the save sheet
// comes up). Whether the tooltip comes before or after a button press is up
// to the engine's timing, so the pointer only rests here.
#include "support/frame_page_world.h"
#include "support/test_images.h"
#include "support/x_input.h"

#include <tuple>

using namespace velmora;
using test::XInput;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

std::string pageWithTitle(const std::string& title) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body style=\"margin:0\">"
           "<img id=\"pic\" src=\"/pic.png\" title=\"" + title + "\""
           " style=\"position:absolute; left:40px; top:40px; width:200px; height:200px\"></body></html>";
}

GtkWidget* shownTooltip(GtkWidget* root) {
    if (std::string(G_OBJECT_TYPE_NAME(root)) == "GtkTooltipWindow" && gtk_widget_get_mapped(root)) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = shownTooltip(c)) return found;
    }
    return nullptr;
}

// The width and height of `text` on one line in `widget`'s font.
std::pair<int, int> oneLineSize(GtkWidget* widget, const std::string& text) {
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return {w, h};
}

class PageTooltips : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        if (!XInput::available()) GTEST_SKIP() << "no XTEST";
        server.reply("/pic.png", test::CannedReply::with(test::pngOf(30, 20, 0xcc3322ff), "image/png"));
        if (GetParam()) configure({{"OldVersionWebView", "1"}});
    }
};

}  // namespace

TEST_P(PageTooltips, TheImagesTitleReadsOnOneLine) {
    for (const std::string title : {"海港", "山景 50% 折扣", "The harbour at dawn"}) {
        SCOPED_TRACE(title);
        server.reply("/page", test::CannedReply::html(pageWithTitle(title)));
        auto page = showRootPage("/page");
        ASSERT_EQ(page->engine(), GetParam() ? WebEngine::Legacy : WebEngine::Modern);
        ASSERT_TRUE(test::runUntil([&] {
            return test::runJs(page->activeWebView(), "String(document.getElementById('pic').naturalWidth)") == "30";
        }));
        ASSERT_TRUE(test::waitPagePainted(page->activeWebView()));
        ASSERT_TRUE(XInput::focus(window));
        GtkWidget* view = GTK_WIDGET(page->activeWebView());
        // The pointer comes to rest on the image; the engine reports the
        // image under it (a move the engine missed while busy is made again).
        bool onImage = false;
        const gulong watch = g_signal_connect(view, "mouse-target-changed",
                                              G_CALLBACK(+[](WebKitWebView*, WebKitHitTestResult* hit, guint, gpointer data) {
                                                  if (webkit_hit_test_result_context_is_image(hit))
                                                      *static_cast<bool*>(data) = true;
                                              }),
                                              &onImage);
        for (int attempt = 0; attempt < 5 && !onImage; ++attempt) {
            ASSERT_TRUE(XInput::pointTo(view, 100, 100 + attempt));
            ASSERT_TRUE(XInput::pointTo(view, 110, 110 + attempt));
            test::runUntil([&] { return onImage; }, std::chrono::seconds(5));
        }
        g_signal_handler_disconnect(view, watch);
        ASSERT_TRUE(onImage) << "the pointer rests on the image";
        // The tooltip comes up. GTK asks for it once the pointer has rested a
        // while after the engine's last word on it; on a loaded machine the
        // engine's tooltip can come after GTK's last question, and then a
        // pointer resting quite still gets none, so the pointer moves by a
        // pixel on the image, as a resting hand's does, until one shows.
        GtkWidget* tip = nullptr;
        auto tipShown = [&] {
            tip = shownTooltip(GTK_WIDGET(window));
            return tip && gtk_widget_get_width(tip) > 0;
        };
        for (int nudge = 0; !test::runUntil(tipShown, std::chrono::seconds(5)); ++nudge) {
            ASSERT_LT(nudge, 5) << "no tooltip shows for the image";
            ASSERT_TRUE(XInput::pointTo(view, 111 + nudge, 110));
        }
        // The tooltip, once laid out, is as wide as the title and one line high.
        int width = 0, height = 0, textWidth = 0, textHeight = 0;
        EXPECT_TRUE(test::runUntil([&] {
            if (!tipShown()) return false;
            std::tie(textWidth, textHeight) = oneLineSize(tip, title);
            width = gtk_widget_get_width(tip);
            height = gtk_widget_get_height(tip);
            return width >= textWidth && height < 2 * textHeight;
        })) << (tip ? "" : "no tooltip shown; ") << "the tooltip is " << width << "×" << height << " for a title of " << textWidth << "×" << textHeight;
        ASSERT_TRUE(XInput::pointTo(GTK_WIDGET(window), 380, 830));  // away, so the next page's tooltip is new
        AppDelegate::shared().drawerController.reset();
        AppDelegate::shared().currentVC.reset();
        drawer.reset();
        host.reset();
        nav.reset();
        test::drainPending();
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PageTooltips, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });
