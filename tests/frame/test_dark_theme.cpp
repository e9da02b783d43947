// Every native screen stays readable under the light and the dark theme: the
// frame's own surfaces are white by design, so their text must not follow a
// dark theme's near-white text colour. Each screen is rendered under both
// themes (GTK's Adwaita and Adwaita's dark variant, switched at run time),
// and for every label on it the rendered text must stand out from the
// background around it (a contrast ratio of at least 3 between the label's
// background and its strongest text pixels).
#include "components/choice_alert.h"
#include "components/system_share_sheet.h"
#include "components/zv_refresh_view.h"
#include "frame/about_view_controller.h"
#include "platform/widget_style.h"
#include "support/main_loop.h"
#include "support/side_screen_world.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>

using namespace velmora;

namespace {

// Relative luminance as WCAG defines it. Each sRGB channel is linearized and the channels are
// weighted. White gives 1.0 and black gives 0.
double luminance(const test::Pixel& p) {
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(p.red) + 0.7152 * channel(p.green) + 0.0722 * channel(p.blue);
}

// WCAG contrast ratio, ranging from 1 (same colour) to 21 (white against black). The order of the
// two arguments does not matter.
double contrast(const test::Pixel& a, const test::Pixel& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Unmapped subtrees are pruned whole, since nothing under them is drawn. Labels with empty text or
// zero width are skipped because they put no text pixels on screen.
void collectLabels(GtkWidget* root, std::vector<GtkWidget*>& out) {
    if (!gtk_widget_get_mapped(root)) return;
    if (GTK_IS_LABEL(root)) {
        const char* text = gtk_label_get_text(GTK_LABEL(root));
        if (text && *text && gtk_widget_get_width(root) > 0) out.push_back(root);
    }
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c))
        collectLabels(c, out);
}

// Labels under `root` whose text does not stand out in `root`'s rendering
// (empty when all are readable), and how many were looked at.
std::string unreadableLabels(GtkWidget* root, int* checked = nullptr) {
    // Three frames let layout and styles settle before the snapshot is taken.
    test::waitFrames(root, 3);
    test::RenderedImage image = test::renderWidget(root);
    if (!image) return "not rendered";
    std::vector<GtkWidget*> labels;
    collectLabels(root, labels);
    std::ostringstream problems;
    int count = 0;
    for (GtkWidget* label : labels) {
        graphene_rect_t r;
        // Bounds are taken in root's coordinates so they index the rendered image. A label that
        // cannot be placed there is skipped.
        if (!gtk_widget_compute_bounds(label, root, &r)) continue;
        const int x0 = std::max(0, static_cast<int>(r.origin.x)), y0 = std::max(0, static_cast<int>(r.origin.y));
        const int x1 = std::min(image.width(), static_cast<int>(r.origin.x + r.size.width));
        const int y1 = std::min(image.height(), static_cast<int>(r.origin.y + r.size.height));
        if (x1 <= x0 || y1 <= y0) continue;
        // Counts each colour inside the label's box. The most frequent colour is taken as the
        // background, assuming text pixels are fewer than the pixels around them.
        std::map<std::tuple<int, int, int>, int> counts;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const test::Pixel p = image.at(x, y);
                ++counts[{p.red, p.green, p.blue}];
            }
        auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
        const test::Pixel background{std::get<0>(most->first), std::get<1>(most->first), std::get<2>(most->first), 255};
        // Starts at 1, so a box holding a single colour scores 1 and is reported.
        double best = 1;
        for (const auto& [colour, n] : counts) {
            const test::Pixel p{std::get<0>(colour), std::get<1>(colour), std::get<2>(colour), 255};
            best = std::max(best, contrast(p, background));
        }
        ++count;
        if (best < 3.0)
            problems << "\"" << gtk_label_get_text(GTK_LABEL(label)) << "\" contrast " << best << " on ("
                     << background.red << "," << background.green << "," << background.blue << "); ";
    }
    // Only labels that were actually measured are counted, which lets callers check that the
    // expected labels were looked at.
    if (checked) *checked = count;
    return problems.str();
}

// The parameter chooses the theme: true is dark, false is light.
class DarkTheme : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        // The GTK_THEME environment variable overrides the settings changed below, so both runs
        // would render the same theme.
        if (g_getenv("GTK_THEME")) GTEST_SKIP() << "GTK_THEME fixes the theme";
        g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme",
                     GetParam() ? TRUE : FALSE, nullptr);
    }
    void TearDown() override {
        if (window) gtk_window_destroy(window);
        // Clears the dark preference so that later tests in the same process start light.
        if (GtkSettings* settings = gtk_settings_get_default())
            g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, nullptr);
    }
    std::string shot(const std::string& name) const {
        return test::picturePath("velmora-" + name + (GetParam() ? "-dark.png" : "-light.png"));
    }

    // A 390×844 window with an overlay over a white page.
    GtkOverlay* overlayWindow() {
        // Kept in the window member so that TearDown destroys it after each test.
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 390, 844);
        GtkWidget* overlay = gtk_overlay_new();
        // An empty label given the white-page class fills the overlay as the white page that the
        // alerts, sheets and toasts sit over.
        GtkWidget* page = gtk_label_new("");
        gtk_widget_add_css_class(page, "velmora-white-page");
        gtk_widget_set_hexpand(page, TRUE);
        gtk_widget_set_vexpand(page, TRUE);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), page);
        gtk_window_set_child(window, overlay);
        gtk_window_present(window);
        // Waits until the overlay has a size, so that widgets added later are laid out against it.
        EXPECT_TRUE(test::runUntil([&] { return gtk_widget_get_height(overlay) > 0; }));
        return GTK_OVERLAY(overlay);
    }

    GtkWindow* window = nullptr;
};

}  // namespace

TEST_P(DarkTheme, TheDrawerAndTheAboutScreenKeepTheirTextReadable) {
    test::SideScreenWorld world;
    world.openMenu();
    ASSERT_TRUE(world.settle());
    int checked = 0;
    EXPECT_EQ(unreadableLabels(world.menu->view(), &checked), "") << "the drawer";
    EXPECT_GE(checked, 4);
    world.savePng(world.menu->view(), GetParam() ? "drawer-dark" : "drawer-light");

    // Row 0 opens the About screen. The next line waits until the drawer's centre is no longer the
    // main frame.
    world.menu->didSelectRow(0);  // About
    ASSERT_TRUE(test::runUntil([&] { return world.drawer->centerViewController() != world.mainFrame; }));
    ASSERT_TRUE(world.settle());
    GtkWidget* about = world.drawer->centerViewController()->view();
    EXPECT_EQ(unreadableLabels(about, &checked), "") << "the About screen";
    EXPECT_GE(checked, 2) << "name and version, rights";
    std::vector<GtkWidget*> labels;
    collectLabels(about, labels);
    bool rights = false;
    // An exact comparison, so a rights line with its spaces collapsed or trimmed would not count.
    for (GtkWidget* l : labels) rights = rights || std::string(gtk_label_get_text(GTK_LABEL(l))) == "©2026 示例科技 版权所有";
    EXPECT_TRUE(rights) << "the rights line keeps its spaces";
    world.savePng(about, GetParam() ? "about-dark" : "about-light");
}

TEST_P(DarkTheme, AlertsAndTheShareSheetKeepTheirTextReadable) {
    GtkOverlay* overlay = overlayWindow();
    // A title, a message, a cancel button and one choice make the four labels the check expects.
    auto alert = ChoiceAlert::show(overlay, {"A title", "A message for the user", "Cancel", {"OK"}}, nullptr);
    ASSERT_TRUE(alert);
    int checked = 0;
    EXPECT_EQ(unreadableLabels(GTK_WIDGET(window), &checked), "") << "the alert";
    EXPECT_GE(checked, 4);
    test::renderWidget(GTK_WIDGET(window)).savePng(shot("alert"));
    // Dismisses the alert so that the share sheet is measured on its own.
    alert->choose(ChoiceAlert::kCancelled);

    auto sheet = SystemShareSheet::show(overlay, {std::string("Shared text"), nullptr, std::string("http://127.0.0.1/")});
    ASSERT_TRUE(sheet);
    EXPECT_EQ(unreadableLabels(GTK_WIDGET(window), &checked), "") << "the share sheet";
    EXPECT_GE(checked, 4);
    test::renderWidget(GTK_WIDGET(window)).savePng(shot("share-sheet"));
    sheet->choose(ChoiceAlert::kCancelled);
}

TEST_P(DarkTheme, ThePullHeaderKeepsItsTextReadableOnThePagesBackdrop) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("strings.xml", "<r><string name=\"IsCloseRefresh\">1</string></r>");
    GtkOverlay* overlay = overlayWindow();
    // The backdrops a page may set (SetBgColor), the header over each.
    const std::vector<std::array<int, 3>> backdrops{{255, 255, 255}, {0, 0, 0}, {51, 102, 204}, {255, 204, 0},
                                                    {128, 128, 128}};
    // For each backdrop, the header is told the backdrop's colour and must keep its two text lines
    // readable against it.
    for (const auto& [r, g, b] : backdrops) {
        GtkWidget* backdrop = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        addWidgetCss(backdrop, "box { background: rgb(" + std::to_string(r) + "," + std::to_string(g) + "," +
                                   std::to_string(b) + "); }");
        GtkWidget* content = gtk_drawing_area_new();
        auto container = std::make_unique<ZvRefreshScrollContainer>(content);
        gtk_box_append(GTK_BOX(backdrop), container->widget());
        gtk_overlay_add_overlay(overlay, backdrop);
        container->setHeaderBackdrop(r / 255.0, g / 255.0, b / 255.0);
        container->addHeaderWithTarget([] {});
        container->header()->setLastUpdateTime(1700000000);
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(container->widget()); }));
        container->touchDragged(90);  // the header in view, pulled past the threshold
        int checked = 0;
        EXPECT_EQ(unreadableLabels(backdrop, &checked), "") << "on " << r << "," << g << "," << b;
        EXPECT_EQ(checked, 2) << "the state line and the time line";
        test::renderWidget(GTK_WIDGET(window))
            .savePng(shot("pull-header-" + std::to_string(r) + "-" + std::to_string(g) + "-" + std::to_string(b)));
        // Releases the drag and removes this backdrop before the next one, so only one header is
        // on screen at a time.
        container->touchEnded();
        container.reset();
        gtk_overlay_remove_overlay(overlay, backdrop);
    }
}

// Gives the two runs the suffixes Light and Dark instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Themes, DarkTheme, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

#include "components/toast.h"
#include "frame/hw_reader_view_controller.h"

TEST_P(DarkTheme, TheToastKeepsItsSizeAndStandsOutOnAWhitePage) {
    GtkOverlay* overlay = overlayWindow();
    // Sets a white background on the page's label. That label is the page, so the white page is
    // the background under the toast.
    addWidgetCss(gtk_overlay_get_child(overlay), "label { background: white; }");
    GtkWidget* toast = showToast(overlay, "Saved: report (2).txt");
    ASSERT_TRUE(toast);
    // Waits until the fade-in is nearly complete, so that the text is measured at full strength.
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_opacity(toast) >= 0.95; }));
    EXPECT_LE(gtk_widget_get_width(toast), 170) << "the toast keeps its width; a long text wraps";
    EXPECT_EQ(unreadableLabels(toast), "");
    test::RenderedImage image = test::renderWidget(GTK_WIDGET(window));
    image.savePng(shot("toast"));
    // Its edge stands out from the white page around it.
    graphene_rect_t r;
    ASSERT_TRUE(gtk_widget_compute_bounds(toast, GTK_WIDGET(window), &r));
    // Samples the pixel one row below the toast's bottom edge, at its horizontal centre. Pure
    // white would have a luminance of 1.0, so anything under 0.9 shows that something darker is
    // drawn there.
    const test::Pixel edge = image.at(static_cast<int>(r.origin.x + r.size.width / 2),
                                      static_cast<int>(r.origin.y + r.size.height + 1));
    EXPECT_LT(luminance(edge), 0.9) << "a shadow under the toast";
}

TEST_P(DarkTheme, TheScannerWithoutACameraSaysSo) {
    test::SideScreenWorld world;
    // The opener always fails with a message. The scanner screen must then show its no-camera text
    // instead of a preview.
    HwReaderViewController::setCaptureSessionOpener([](std::string& failure) {
        failure = "no camera on this machine";
        return std::unique_ptr<CodeCaptureSession>();
    });
    world.openMenu();
    ASSERT_TRUE(world.settle());
    world.menu->didSelectRow(2);  // 扫一扫
    ASSERT_TRUE(test::runUntil([&] { return world.drawer->centerViewController() != world.mainFrame; }));
    ASSERT_TRUE(world.settle());
    GtkWidget* screen = world.drawer->centerViewController()->view();
    std::vector<GtkWidget*> labels;
    collectLabels(screen, labels);
    bool said = false;
    for (GtkWidget* l : labels) said = said || std::string(gtk_label_get_text(GTK_LABEL(l))) == "No camera was found";
    EXPECT_TRUE(said);
    EXPECT_EQ(unreadableLabels(screen), "");
    test::renderWidget(screen).savePng(shot("scanner"));
    // Clears the opener so that later tests are not served this failing one.
    HwReaderViewController::setCaptureSessionOpener({});
}

TEST_P(DarkTheme, ASheetWithoutATitleHasNoEmptyTitleRow) {
    GtkOverlay* overlay = overlayWindow();
    auto sheet = ChoiceAlert::show(overlay, {"", "", "Cancel", {"Save image"}}, nullptr);
    ASSERT_TRUE(sheet);
    test::waitFrames(sheet->widget(), 2);
    std::vector<GtkWidget*> labels;
    // Unlike collectLabels, this walk includes unmapped and empty labels, so a hidden empty title
    // row would still be counted.
    std::function<void(GtkWidget*)> walk = [&](GtkWidget* w) {
        if (GTK_IS_LABEL(w)) labels.push_back(w);
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c)) walk(c);
    };
    walk(sheet->widget());
    for (GtkWidget* l : labels) EXPECT_STRNE(gtk_label_get_text(GTK_LABEL(l)), "") << "an empty row";
    // With no title or message, only the two buttons' labels may remain.
    EXPECT_EQ(labels.size(), 2u) << "the two buttons' labels only";
    test::renderWidget(GTK_WIDGET(window)).savePng(shot("untitled-sheet"));
    sheet->choose(ChoiceAlert::kCancelled);
}
