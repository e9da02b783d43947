// The page's alert() and confirm() panels: a small modal window of our own
// that answers the keyboard (its default button holds the focus, Enter
// answers it, Escape cancels) and that screen readers can name. Text-input
// panels (prompt()) are left to the engine's own dialog.
#include "pages/hw_one_page_view_controller.h"

#include "platform/localized_strings.h"
#include "platform/widget_style.h"

#include <algorithm>

namespace velmora {

namespace {

// The host of the address the page shows, for naming its panels ("" when
// it has none).
std::string hostOfPage(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    if (!uri) return {};
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    const char* host = g_uri_get_host(parsed);
    std::string out = host ? host : "";
    g_uri_unref(parsed);
    return out;
}

// What a panel's buttons share: the engine's dialog, held until a button
// answers it or the window goes (which answers the engine's default).
struct Answer {
    WebKitScriptDialog* dialog;
    GtkWidget* window;
    bool answered = false;
};

void answerWith(GtkButton* button, gpointer data) {
    auto* a = static_cast<Answer*>(data);
    if (a->answered) return;
    a->answered = true;
    const bool yes = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "velmora-answer-value")) != 0;
    if (webkit_script_dialog_get_dialog_type(a->dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
        webkit_script_dialog_confirm_set_confirmed(a->dialog, yes);
    }
    webkit_script_dialog_close(a->dialog);
    gtk_window_destroy(GTK_WINDOW(a->window));
}

}  // namespace

bool HwOnePageViewController::onScriptDialog(WebKitScriptDialog* dialog) {
    ScriptPanelKind kind;
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_ALERT: kind = ScriptPanelKind::Alert; break;
    case WEBKIT_SCRIPT_DIALOG_CONFIRM: kind = ScriptPanelKind::Confirm; break;
    default:
        // Text-input panels (and the leave-page question) get the engine's
        // default: its own dialog, so a page's prompt() gets what the user
        // typed.
        return FALSE;
    }
    std::optional<ScriptPanel> panel = scriptPanelFor(kind, webkit_script_dialog_get_message(dialog));
    if (!panel) return FALSE;
    showScriptPanel(dialog, *panel);
    return TRUE;
}

void HwOnePageViewController::showScriptPanel(WebKitScriptDialog* dialog, const ScriptPanel& panel) {
    GtkWindow* parent = nullptr;
    if (GtkRoot* root = pageOverlay_ ? gtk_widget_get_root(pageOverlay_) : nullptr) {
        if (GTK_IS_WINDOW(root)) parent = GTK_WINDOW(root);
    }
    const std::string titleText = localizedString(panel.titleKey);
    // Screen readers name the panel by the site that asks (or by its title
    // when the page has no host), and read it as a dialog.
    const std::string host = hostOfPage(webViewWidget_);
    const std::string name = host.empty() ? titleText : host;
    GtkWidget* window =
        GTK_WIDGET(g_object_new(GTK_TYPE_WINDOW, "accessible-role", GTK_ACCESSIBLE_ROLE_ALERT_DIALOG, nullptr));
    gtk_window_set_title(GTK_WINDOW(window), name.c_str());
    gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    if (parent) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_widget_add_css_class(window, "velmora-script-panel");
    setAccessibleLabel(window, name);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_widget_set_margin_top(box, 20);
    gtk_widget_set_margin_bottom(box, 12);
    gtk_widget_set_margin_start(box, 20);
    gtk_widget_set_margin_end(box, 20);
    gtk_widget_set_size_request(box, 270, -1);
    GtkWidget* title = gtk_label_new(titleText.c_str());
    gtk_widget_add_css_class(title, "title-4");
    GtkWidget* message = gtk_label_new(panel.message.c_str());
    gtk_label_set_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(message), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 30);
    // The text can be selected (and copied) with the mouse; the keyboard
    // starts on the buttons.
    gtk_label_set_selectable(GTK_LABEL(message), TRUE);
    gtk_box_append(GTK_BOX(box), title);
    // A long text scrolls inside a panel that fits the window, so the
    // buttons are always there to answer it.
    const int windowHeight = parent ? gtk_widget_get_height(GTK_WIDGET(parent)) : 0;
    gtk_box_append(GTK_BOX(box), scrollingMessage(message, std::max(120, (windowHeight > 0 ? windowHeight : 600) - 200)));
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    gtk_box_set_homogeneous(GTK_BOX(buttons), TRUE);
    gtk_box_append(GTK_BOX(box), buttons);
    gtk_window_set_child(GTK_WINDOW(window), box);
    gtk_accessible_update_relation(GTK_ACCESSIBLE(window), GTK_ACCESSIBLE_RELATION_DESCRIBED_BY, message, nullptr, -1);

    auto* answer = new Answer{webkit_script_dialog_ref(dialog), window};
    g_object_set_data_full(G_OBJECT(window), "velmora-answer", answer, [](gpointer data) {
        auto* a = static_cast<Answer*>(data);
        if (!a->answered) webkit_script_dialog_close(a->dialog);
        webkit_script_dialog_unref(a->dialog);
        delete a;
    });
    GtkWidget* defaultButton = nullptr;
    for (const ScriptPanelButton& b : panel.buttons) {
        GtkWidget* button = gtk_button_new_with_label(localizedString(b.titleKey).c_str());
        if (!b.cancelStyle) gtk_widget_add_css_class(button, "suggested-action");
        g_object_set_data(G_OBJECT(button), "velmora-answer-value", GINT_TO_POINTER(b.answer ? 1 : 0));
        g_signal_connect(button, "clicked", G_CALLBACK(answerWith), answer);
        gtk_box_append(GTK_BOX(buttons), button);
        // OK (the answer "yes") is the default: it holds the focus when the
        // panel opens and Enter answers it.
        if (b.answer && !defaultButton) defaultButton = button;
        // Escape answers as the cancel button does (the only button of an alert).
        if (b.cancelStyle || panel.buttons.size() == 1) g_object_set_data(G_OBJECT(window), "velmora-escape", button);
    }
    GtkEventController* keys = gtk_event_controller_key_new();
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer w) -> gboolean {
                         if (keyval != GDK_KEY_Escape) return FALSE;
                         if (auto* b = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), "velmora-escape")))
                             g_signal_emit_by_name(b, "clicked");
                         return TRUE;
                     }),
                     window);
    gtk_widget_add_controller(window, keys);
    if (defaultButton) {
        gtk_window_set_default_widget(GTK_WINDOW(window), defaultButton);
        gtk_window_set_focus(GTK_WINDOW(window), defaultButton);
    }
    gtk_window_present(GTK_WINDOW(window));
}

}  // namespace velmora
