// A page's alert() and confirm() answered from the keyboard, on both engines,
// by real key events (XTEST on a private X server): the panel opens with the
// focus on OK, Enter and Space answer it, Escape answers Cancel (OK where OK
// is the only button); the message is not selected when the panel opens but
// the mouse can still select it; screen readers hear an alert dialog named
// by the page's host. A page's prompt() gets the engine's own text-input
// dialog, and what the user types there.
#include "platform/localized_strings.h"
#include "support/frame_page_world.h"
#include "support/widget_tree.h"
#include "support/x_input.h"

using namespace velmora;
using test::runJs;
using test::XInput;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

GtkWidget* firstLabelWithText(GtkWidget* root, const std::string& text) {
    if (GTK_IS_LABEL(root) && text == gtk_label_get_text(GTK_LABEL(root))) return root;
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        if (GtkWidget* found = firstLabelWithText(c, text)) return found;
    }
    return nullptr;
}

class ScriptDialogKeys : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        if (!XInput::available()) GTEST_SKIP() << "no XTEST";
        if (GetParam()) configure({{"appsid", "9"}, {"OldVersionWebView", "1"}});
        server.reply("/page.html", test::CannedReply::html("<html><body>a page</body></html>"));
        page = showRootPage("/page.html");
        ASSERT_EQ(page->engine(), GetParam() ? WebEngine::Legacy : WebEngine::Modern);
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_height(GTK_WIDGET(window)) > 0; }));
    }

    // Starts `call` in the page (its answer becomes the page's title) and
    // waits for our panel, focused on the X server.
    GtkWindow* openPanel(const std::string& call) {
        runJs(page->activeWebView(),
              "document.title = 'waiting'; setTimeout(() => { document.title = 'answer:' + " + call + "; }, 0); 1");
        GtkWindow* panel = nullptr;
        EXPECT_TRUE(test::runUntil([&] {
            auto others = test::otherWindows(window);
            panel = others.empty() ? nullptr : others.front();
            return panel && gtk_widget_get_mapped(GTK_WIDGET(panel)) && gtk_widget_get_height(GTK_WIDGET(panel)) > 0;
        }));
        if (!panel) return nullptr;
        test::waitFrames(GTK_WIDGET(panel), 2);
        EXPECT_TRUE(XInput::focus(panel));
        return panel;
    }

    std::string answer() {
        std::string title;
        EXPECT_TRUE(test::runUntil([&] {
            const char* t = webkit_web_view_get_title(page->activeWebView());
            title = t ? t : "";
            return title.rfind("answer:", 0) == 0;
        }));
        EXPECT_TRUE(test::runUntil([&] { return test::otherWindows(window).empty(); })) << "the panel is gone";
        return title;
    }

    std::shared_ptr<HwOnePageViewController> page;
};

}  // namespace

TEST_P(ScriptDialogKeys, ThePanelOpensOnOkWithTheMessageUnselectedAndNamedForScreenReaders) {
    GtkWindow* panel = openPanel("(alert('Saved. Open the list?'), 'ok')");
    ASSERT_NE(panel, nullptr);
    GtkWidget* focus = gtk_root_get_focus(GTK_ROOT(panel));
    ASSERT_NE(focus, nullptr);
    GtkWidget* ok = test::findButtonLabelled(GTK_WIDGET(panel), localizedString("submit"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(focus == ok || gtk_widget_is_ancestor(focus, ok)) << G_OBJECT_TYPE_NAME(focus);
    EXPECT_EQ(gtk_window_get_default_widget(panel), ok);

    GtkWidget* message = firstLabelWithText(GTK_WIDGET(panel), "Saved. Open the list?");
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(message)));
    int start = 0, end = 0;
    EXPECT_FALSE(gtk_label_get_selection_bounds(GTK_LABEL(message), &start, &end)) << "nothing highlighted";
    EXPECT_FALSE(gtk_widget_has_focus(message));

    // An alert dialog named by the page's host.
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(panel)), GTK_ACCESSIBLE_ROLE_ALERT_DIALOG);
    char* problem = gtk_test_accessible_check_property(GTK_ACCESSIBLE(panel), GTK_ACCESSIBLE_PROPERTY_LABEL, "127.0.0.1");
    EXPECT_EQ(problem, nullptr) << problem;
    g_free(problem);
    EXPECT_STREQ(gtk_window_get_title(panel), "127.0.0.1");

    // The mouse still selects the text: a real drag across it.
    ASSERT_TRUE(XInput::pointTo(message, 1, gtk_widget_get_height(message) / 2.0));
    XInput::press(1);
    ASSERT_TRUE(XInput::pointTo(message, gtk_widget_get_width(message) - 1, gtk_widget_get_height(message) / 2.0));
    XInput::release(1);
    EXPECT_TRUE(test::runUntil([&] { return gtk_label_get_selection_bounds(GTK_LABEL(message), &start, &end); }))
        << "the drag selects";

    // Back on OK from the keyboard, Enter answers.
    gtk_widget_grab_focus(ok);
    XInput::key(GDK_KEY_Return);
    EXPECT_EQ(answer(), "answer:ok");
}

TEST_P(ScriptDialogKeys, KeysAnswerAlertAndConfirm) {
    struct Case {
        const char* call;
        guint key;
        const char* answer;
    };
    const Case cases[] = {
        {"(alert('Hello'), 'ok')", GDK_KEY_Return, "answer:ok"},
        {"(alert('Hello'), 'ok')", GDK_KEY_KP_Enter, "answer:ok"},
        {"(alert('Hello'), 'ok')", GDK_KEY_space, "answer:ok"},
        {"(alert('Hello'), 'ok')", GDK_KEY_Escape, "answer:ok"},
        {"String(confirm('Delete it?'))", GDK_KEY_Return, "answer:true"},
        {"String(confirm('Delete it?'))", GDK_KEY_space, "answer:true"},
        {"String(confirm('Delete it?'))", GDK_KEY_Escape, "answer:false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " key " + std::to_string(c.key));
        GtkWindow* panel = openPanel(c.call);
        ASSERT_NE(panel, nullptr);
        XInput::key(c.key);
        EXPECT_EQ(answer(), c.answer);
    }
}

TEST_P(ScriptDialogKeys, APromptGetsTheEnginesDialogAndWhatTheUserTypes) {
    runJs(page->activeWebView(),
          "document.title = 'waiting'; setTimeout(() => { document.title = 'answer:' + prompt('Name?', ''); }, 0); 1");
    // The engine's own dialog, inside the web view, with its text entry.
    GtkWidget* entry = nullptr;
    ASSERT_TRUE(test::runUntil([&] {
        entry = test::findWidgetOfType(GTK_WIDGET(page->activeWebView()), GTK_TYPE_TEXT);
        return entry && gtk_widget_get_mapped(entry);
    })) << "no text-input dialog";
    EXPECT_TRUE(test::otherWindows(window).empty()) << "no panel of ours";
    ASSERT_TRUE(XInput::focus(window));
    ASSERT_TRUE(test::runUntil([&] { return gtk_widget_has_focus(entry) || gtk_widget_grab_focus(entry); }));
    for (guint key : {GDK_KEY_a, GDK_KEY_b, GDK_KEY_c}) XInput::key(key);
    ASSERT_TRUE(test::runUntil([&] { return std::string(gtk_editable_get_text(GTK_EDITABLE(entry))) == "abc"; }));
    XInput::key(GDK_KEY_Return);
    std::string title;
    ASSERT_TRUE(test::runUntil([&] {
        const char* t = webkit_web_view_get_title(page->activeWebView());
        title = t ? t : "";
        return title.rfind("answer:", 0) == 0;
    }));
    EXPECT_EQ(title, "answer:abc");
}

INSTANTIATE_TEST_SUITE_P(Engines, ScriptDialogKeys, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });
