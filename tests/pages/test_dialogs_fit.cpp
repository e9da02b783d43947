// Dialogs a user can always answer: a page's alert() and confirm() with a
// very long text, choice alerts and the system share sheet stay within the
// window (the text scrolls, the buttons stay on screen), and Escape, pressed
// on the real keyboard (XTEST on a private X server), answers Cancel — or OK
// where OK is the only answer.
#include "components/choice_alert.h"
#include "components/system_share_sheet.h"
#include "support/frame_page_world.h"
#include "support/x_input.h"

using namespace velmora;
using test::runJs;

namespace {

// The comma expression registers the private display environment while static objects are built,
// before any test runs; the constant itself is never read.
[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// A help text some thousand lines long.
std::string longText() {
    std::string text;
    // \\n puts a backslash and n into the C++ string, which inside the page's single-quoted script
    // literal becomes a newline: 600 lines of text.
    for (int i = 0; i < 600; ++i) text += "Line " + std::to_string(i) + " of the help text of an editor.\\n";
    return text;
}

// Whether `inner`'s bounds lie inside `outer`'s (both in `outer`'s coordinates).
bool inside(GtkWidget* inner, GtkWidget* outer) {
    graphene_rect_t r;
    // Bounds are taken in outer's coordinates; a widget that can't be placed or has an empty size
    // counts as outside, and half a pixel of slack allows for fractional sizes at the far edges.
    if (!gtk_widget_compute_bounds(inner, outer, &r)) return false;
    return r.size.width > 0 && r.size.height > 0 && r.origin.x >= 0 && r.origin.y >= 0 &&
           r.origin.x + r.size.width <= gtk_widget_get_width(outer) + 0.5 &&
           r.origin.y + r.size.height <= gtk_widget_get_height(outer) + 0.5;
}

// Depth first, root included, children in order.
std::vector<GtkWidget*> buttonsUnder(GtkWidget* root) {
    std::vector<GtkWidget*> out;
    if (GTK_IS_BUTTON(root)) out.push_back(root);
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        auto more = buttonsUnder(c);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

class DialogsFit : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        // Escape must come from real key events, so without XTEST the test is skipped.
        if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
        server.reply("/page.html", test::CannedReply::html("<html><body>a page</body></html>"));
        page = showRootPage("/page.html");
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_height(GTK_WIDGET(window)) > 0; }));
    }

    // Starts a script panel from the page and answers the panel with Escape;
    // returns what the page's call got.
    std::string answerWithEscape(const std::string& call) {
        // The call runs from a zero-delay timer so this script returns 1 at once instead of
        // waiting on the modal panel; the result lands in the title prefixed answer:, which the
        // loop below polls.
        runJs(page->activeWebView(), "document.title = 'waiting'; setTimeout(() => { document.title = 'answer:' + " +
                                         call + "; }, 0); 1");
        GtkWindow* panel = nullptr;
        EXPECT_TRUE(test::runUntil([&] {
            // The panel is the first window other than the main one, waited for until it is mapped
            // and has a height.
            auto others = test::otherWindows(window);
            panel = others.empty() ? nullptr : others.front();
            return panel && gtk_widget_get_mapped(GTK_WIDGET(panel)) && gtk_widget_get_height(GTK_WIDGET(panel)) > 0;
        }));
        if (!panel) return "no panel";
        // Two frames pass so its layout is final before its size and buttons are measured.
        test::waitFrames(GTK_WIDGET(panel), 2);
        const int windowHeight = gtk_widget_get_height(GTK_WIDGET(window));
        EXPECT_LE(gtk_widget_get_height(GTK_WIDGET(panel)), windowHeight) << "the panel fits the window";
        auto buttons = buttonsUnder(GTK_WIDGET(panel));
        EXPECT_FALSE(buttons.empty());
        for (GtkWidget* b : buttons) EXPECT_TRUE(inside(b, GTK_WIDGET(panel))) << "every button is on screen";
        EXPECT_TRUE(test::XInput::focus(panel));
        test::XInput::key(GDK_KEY_Escape);
        std::string title;
        EXPECT_TRUE(test::runUntil([&] {
            const char* t = webkit_web_view_get_title(page->activeWebView());
            title = t ? t : "";
            return title.rfind("answer:", 0) == 0;
        }));
        EXPECT_TRUE(test::otherWindows(window).empty()) << "the panel is gone";
        return title;
    }

    std::shared_ptr<HwOnePageViewController> page;
};

}  // namespace

TEST_F(DialogsFit, ALongAlertScrollsAndEscapeAnswersOk) {
    // alert returns nothing, so the comma expression gives ok once the alert is dismissed.
    EXPECT_EQ(answerWithEscape("(alert('" + longText() + "'), 'ok')"), "answer:ok");
}

TEST_F(DialogsFit, ALongConfirmScrollsAndEscapeAnswersCancel) {
    // confirm gives false when Escape dismisses it.
    EXPECT_EQ(answerWithEscape("String(confirm('" + longText() + "'))"), "answer:false");
}

TEST_F(DialogsFit, AChoiceAlertWithALongMessageKeepsItsButtonsOnScreenAndEscapeCancels) {
    // 99 is a sentinel no choice uses; the wait below ends when the callback changes it.
    int answer = 99;
    std::string message;
    for (int i = 0; i < 600; ++i) message += "Line " + std::to_string(i) + " of a long message.\n";
    auto alert = ChoiceAlert::show(AppDelegate::shared().windowOverlay, {"Title", message, "Cancel", {"One", "Two"}},
                                   [&](int choice) { answer = choice; });
    ASSERT_TRUE(alert);
    test::waitFrames(alert->widget(), 3);
    // Cancel and both choices, by index, must lie inside the window.
    for (int choice : {ChoiceAlert::kCancelled, 0, 1})
        EXPECT_TRUE(inside(alert->buttonFor(choice), GTK_WIDGET(window))) << "button " << choice << " is on screen";
    ASSERT_TRUE(test::XInput::focus(window));
    test::XInput::key(GDK_KEY_Escape);
    ASSERT_TRUE(test::runUntil([&] { return answer != 99; }));
    EXPECT_EQ(answer, ChoiceAlert::kCancelled);
    EXPECT_FALSE(alert->isShown());
}

TEST_F(DialogsFit, TheSystemShareSheetClosesOnEscape) {
    std::string text;
    for (int i = 0; i < 400; ++i) text += "A long shared text. ";
    auto sheet = SystemShareSheet::show(AppDelegate::shared().windowOverlay,
                                        {text, nullptr, std::string("http://127.0.0.1/x")});
    ASSERT_TRUE(sheet);
    test::waitFrames(sheet->widget(), 3);
    // Only Cancel's position is checked; Escape must then close the sheet.
    EXPECT_TRUE(inside(sheet->buttonFor(ChoiceAlert::kCancelled), GTK_WIDGET(window)));
    ASSERT_TRUE(test::XInput::focus(window));
    test::XInput::key(GDK_KEY_Escape);
    ASSERT_TRUE(test::runUntil([&] { return !sheet->isShown(); }));
    EXPECT_TRUE(opened.empty()) << "Escape does nothing but close";
}
