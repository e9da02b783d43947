// The toast: readable over a page of any colour (it brings its own opaque
// ground), and a long file name cut in the middle to one line instead of
// being broken inside its words. The rendered toasts are saved as pictures
// (see picturePath) for looking at.
#include "components/toast.h"

#include "support/main_loop.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace velmora;

namespace {

double channel(int c) {
    const double v = c / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double luminance(const test::Pixel& p) {
    return 0.2126 * channel(p.red) + 0.7152 * channel(p.green) + 0.0722 * channel(p.blue);
}

double contrast(const test::Pixel& a, const test::Pixel& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

TEST(ToastNames, LongNamesAreCutInTheMiddleKeepingTheirEnds) {
    struct Case {
        std::string text;
        int columns;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"report.txt", 14, "report.txt"},                              // fits: unchanged
        {"report (2).txt", 14, "report (2).txt"},                      // exactly fits
        {"quarterly-results-2026-final.pdf", 14, "quarte…nal.pdf"},    // the end (extension) keeps the larger half
        {"abcdefghij", 5, "ab…ij"},
        {"abcdefghij", 1, "…"},
        {"abcdefghij", 0, ""},
        {"", 14, ""},
        {"报告报告报告报告报告.pdf", 10, "报告….pdf"},  // a wide character takes two columns
        {"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", 5, "e\u0301e\u0301…e\u0301e\u0301"},  // marks stay with their letter
        {"abcdefgh\u0301ij", 5, "ab…ij"},  // a mark whose letter was cut goes with it
        {std::string("bad\xff\xfe") + "name-long-enough.bin", 10, "bad\uFFFD…h.bin"},  // not UTF-8: made valid, then cut
    };
    for (const Case& c : cases) {
        const std::string out = ellipsizeMiddle(c.text, c.columns);
        EXPECT_EQ(out, c.expected) << c.text << " in " << c.columns;
        EXPECT_TRUE(g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) << c.text;
    }
}

// A window with a page of one colour under the overlay, and a toast naming a
// file with a long name as a saved download does.
class ToastLooks : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 390, 600);
        overlay = gtk_overlay_new();
        GtkWidget* page = gtk_drawing_area_new();
        gtk_widget_set_hexpand(page, TRUE);
        gtk_widget_set_vexpand(page, TRUE);
        gdk_rgba_parse(&pageColour, GetParam());
        gtk_drawing_area_set_draw_func(
            GTK_DRAWING_AREA(page),
            [](GtkDrawingArea*, cairo_t* cr, int, int, gpointer data) {
                gdk_cairo_set_source_rgba(cr, static_cast<GdkRGBA*>(data));
                cairo_paint(cr);
            },
            &pageColour, nullptr);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), page);
        gtk_window_set_child(window, overlay);
        gtk_window_present(window);
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_height(overlay) > 0; }));
    }
    void TearDown() override {
        if (window) gtk_window_destroy(window);
        test::drainPending();
    }

    GtkWindow* window = nullptr;
    GtkWidget* overlay = nullptr;
    GdkRGBA pageColour{};
};

TEST_P(ToastLooks, ItIsReadableOnThePageAndTheNameStaysWholeOnOneLine) {
    const std::string name = ellipsizeMiddle("quarterly-results-2026-final-version.pdf", kToastNameColumns);
    GtkWidget* toast = showToast(GTK_OVERLAY(overlay), "Saved: " + name);
    ASSERT_TRUE(toast);
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_opacity(toast) >= 0.95; }));
    test::waitFrames(toast, 2);

    // The name is one line of its own: never broken inside a word.
    PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(toast));
    const std::string text = pango_layout_get_text(layout);
    std::vector<std::string> lines;
    for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
        auto* line = static_cast<PangoLayoutLine*>(l->data);
        std::string part = text.substr(static_cast<std::size_t>(line->start_index), static_cast<std::size_t>(line->length));
        while (!part.empty() && part.back() == ' ') part.pop_back();
        lines.push_back(part);
    }
    ASSERT_EQ(lines.size(), 2u) << text;
    EXPECT_EQ(lines[0], "Saved:");
    EXPECT_EQ(lines[1], name);
    EXPECT_LE(gtk_widget_get_width(toast), 170) << "the toast keeps its width";

    test::RenderedImage image = test::renderWidget(GTK_WIDGET(window));
    ASSERT_TRUE(image);
    std::string colour = GetParam();
    std::replace(colour.begin(), colour.end(), '#', '_');
    image.savePng(test::picturePath("velmora-toast-on-" + colour + ".png"));

    graphene_rect_t r;
    ASSERT_TRUE(gtk_widget_compute_bounds(toast, GTK_WIDGET(window), &r));
    const test::Pixel page{static_cast<int>(std::lround(pageColour.red * 255)),
                           static_cast<int>(std::lround(pageColour.green * 255)),
                           static_cast<int>(std::lround(pageColour.blue * 255)), 255};
    // Its ground: the most common colour inside it, away from the rounded
    // corners; the text: the colour that stands out most from that ground.
    std::map<std::tuple<int, int, int>, int> counts;
    for (int y = static_cast<int>(r.origin.y) + 6; y < static_cast<int>(r.origin.y + r.size.height) - 6; ++y)
        for (int x = static_cast<int>(r.origin.x) + 6; x < static_cast<int>(r.origin.x + r.size.width) - 6; ++x) {
            const test::Pixel p = image.at(x, y);
            ++counts[{p.red, p.green, p.blue}];
        }
    ASSERT_FALSE(counts.empty());
    auto most = std::max_element(counts.begin(), counts.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
    const test::Pixel ground{std::get<0>(most->first), std::get<1>(most->first), std::get<2>(most->first), 255};
    double textContrast = 1;
    for (const auto& [c, n] : counts)
        textContrast = std::max(textContrast, contrast(test::Pixel{std::get<0>(c), std::get<1>(c), std::get<2>(c), 255}, ground));
    EXPECT_GE(textContrast, 7.0) << "the text on the toast's own ground";
    // The toast stands apart from the page: its ground, or its rim where
    // ground and page are alike.
    double edge = contrast(ground, page);
    const int midX = static_cast<int>(r.origin.x + r.size.width / 2);
    for (int y = static_cast<int>(r.origin.y) - 2; y <= static_cast<int>(r.origin.y) + 2; ++y)
        edge = std::max(edge, contrast(image.at(midX, y), page));
    EXPECT_GE(edge, 3.0) << "the toast stands out from a page of " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(PageColours, ToastLooks, ::testing::Values("#ffffff", "#000000", "#2b2b2b", "#808080", "#ffeb3b"),
                         [](const auto& info) { return std::string(info.param + 1); });
