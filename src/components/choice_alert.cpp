/*
 * Builds and runs a modal question card on a GtkOverlay. show() creates the alert as a shared_ptr,
 * builds its widget tree and parks a Holder with that shared_ptr on the backdrop widget, so the
 * GTK widget keeps the C++ object alive. choose() is the one exit, reached from a button click,
 * from Escape, or from the window-level key controller that holdKeyboard() installs. Answering
 * drops the keyboard hold, hands the focus back, detaches the widget and clears the keep-alive
 * before the callback runs.
 */
#include "components/choice_alert.h"
#include "components/view_controller.h"
#include "platform/widget_style.h"

#include <exception>

namespace velmora {

namespace {

// Object-data key for the Holder on widget_. Setting it to nullptr runs the Holder's delete and
// drops that shared_ptr, which may be the alert's last owner.
constexpr const char* kKeepAlive = "velmora-choice-alert";

const char* const kStyles =
    ".velmora-choice-backdrop { background-color: rgba(0,0,0,0.4); }"
    ".velmora-choice-alert { background-color: #f7f7f7; border-radius: 12px; min-width: 270px; }"
    ".velmora-choice-title { font-weight: bold; font-size: 17px; margin: 18px 16px 4px 16px; color: #000; }"
    ".velmora-choice-message { font-size: 13px; margin: 0 16px 12px 16px; color: #000; }"
    ".velmora-choice-button { border-radius: 0; border: none; box-shadow: none; background: none;"
    " border-top: 1px solid #d0d0d4; min-height: 44px; color: #007aff; font-size: 17px; }"
    ".velmora-choice-cancel { font-weight: bold; }";


// Boxes the shared_ptr so it can travel as a gpointer with a destroy notify. GLib deletes it when
// the data is replaced or the widget is finalized.
struct Holder {
    std::shared_ptr<ChoiceAlert> alert;
};



}  // namespace

ChoiceAlert::ChoiceAlert(Texts texts, Callback callback) : texts_(std::move(texts)), callback_(std::move(callback)) {}

// The window-level key hold is released first, so no captured key reaches this object once it is
// gone. widget_ was sunk in build(), and the final unref drops that reference of our own.
ChoiceAlert::~ChoiceAlert() {
    releaseKeyboard();
    if (!widget_) return;
    detachFromParent(widget_);
    g_object_unref(widget_);
}

std::shared_ptr<ChoiceAlert> ChoiceAlert::show(GtkOverlay* overlay, Texts texts, Callback callback) {
    if (!overlay) {
        g_warning("alert \"%s\": no window to show it in", texts.title.c_str());
        return nullptr;
    }
    // The constructor is private, so make_shared cannot reach it and new is used. choose() needs
    // the object owned by a shared_ptr for shared_from_this.
    std::shared_ptr<ChoiceAlert> alert(new ChoiceAlert(std::move(texts), std::move(callback)));
    alert->build();
    // Alive while shown: the widget holds the alert until an answer or the
    // overlay's end lets go of it.
    g_object_set_data_full(G_OBJECT(alert->widget_), kKeepAlive, new Holder{alert},
                           [](gpointer data) { delete static_cast<Holder*>(data); });
    // The handler is connected with the widget as its object, so it goes away when the widget is
    // finalized. When the overlay is destroyed first, clearing the data drops the keep-alive
    // without calling choose(), so the callback is not run.
    g_signal_connect_object(overlay, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer widget) {
                                g_object_set_data(G_OBJECT(widget), kKeepAlive, nullptr);
                            }),
                            alert->widget_, G_CONNECT_DEFAULT);
    // The alert takes the keyboard while it shows; the focus goes back
    // where it was once it is answered.
    alert->focusReturn_.remember(GTK_WIDGET(overlay));
    gtk_overlay_add_overlay(overlay, alert->widget_);
    // build() always sets cancel_, so the focus starts on the cancel button.
    if (alert->cancel_) gtk_widget_grab_focus(alert->cancel_);
    return alert;
}

void ChoiceAlert::build() {
    addDisplayCss(kStyles);
    // widget_ is the full-size translucent backdrop. Sinking the floating reference gives the
    // alert its own reference, so detaching the widget from the overlay does not free it.
    widget_ = GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)));
    gtk_widget_add_css_class(widget_, "velmora-choice-backdrop");
    gtk_widget_set_hexpand(widget_, TRUE);
    gtk_widget_set_vexpand(widget_, TRUE);

    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_add_css_class(card, "velmora-choice-alert");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_vexpand(card, TRUE);
    // Clips the buttons to the card, whose CSS gives it rounded corners.
    gtk_widget_set_overflow(card, GTK_OVERFLOW_HIDDEN);

    // A sheet without a title has no empty title row.
    if (!texts_.title.empty()) {
        GtkWidget* title = gtk_label_new(texts_.title.c_str());
        gtk_widget_add_css_class(title, "velmora-choice-title");
        gtk_label_set_wrap(GTK_LABEL(title), TRUE);
        gtk_label_set_justify(GTK_LABEL(title), GTK_JUSTIFY_CENTER);
        gtk_box_append(GTK_BOX(card), title);
    } else {
        gtk_widget_set_margin_top(card, 0);
    }
    if (!texts_.message.empty()) {
        GtkWidget* message = gtk_label_new(texts_.message.c_str());
        gtk_widget_add_css_class(message, "velmora-choice-message");
        gtk_label_set_wrap(GTK_LABEL(message), TRUE);
        gtk_label_set_wrap_mode(GTK_LABEL(message), PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(GTK_LABEL(message), 40);
        gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
        // A long message scrolls: the card never grows past the window, so
        // its buttons stay on screen.
        gtk_box_append(GTK_BOX(card), scrollingMessage(message));
    }

    // Returns the button so the caller can keep it. The order in which buttons are appended to the
    // box is their on-screen order, top to bottom.
    auto makeButton = [this, card](const std::string& label, int choice) {
        GtkWidget* button = gtk_button_new_with_label(label.c_str());
        gtk_widget_add_css_class(button, "velmora-choice-button");
        g_object_set_data(G_OBJECT(button), "velmora-choice", GINT_TO_POINTER(choice));
        // The widget outlives no alert: it goes with the alert's widget.
        g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton* b, gpointer self) {
                             static_cast<ChoiceAlert*>(self)->choose(
                                 GPOINTER_TO_INT(g_object_get_data(G_OBJECT(b), "velmora-choice")));
                         }),
                         this);
        gtk_box_append(GTK_BOX(card), button);
        return button;
    };
    // The further buttons come first with indices 0, 1, …, and the cancel button is appended last,
    // so it sits at the bottom. For example, otherButtons {"Save", "Discard"} answer 0 and 1, and
    // cancel answers −1.
    for (size_t i = 0; i < texts_.otherButtons.size(); ++i) others_.push_back(makeButton(texts_.otherButtons[i], static_cast<int>(i)));
    cancel_ = makeButton(texts_.cancelButton, kCancelled);
    gtk_widget_add_css_class(cancel_, "velmora-choice-cancel");
    gtk_box_append(GTK_BOX(widget_), card);

    // Escape answers as the cancel button does.
    GtkEventController* keys = gtk_event_controller_key_new();
    // This controller sits on widget_ in the default bubble phase, so it only hears Escape while
    // the focus is inside the alert. holdKeyboard() covers keys pressed anywhere in the window.
    g_signal_connect(keys, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer self) -> gboolean {
                         if (keyval != GDK_KEY_Escape) return FALSE;
                         static_cast<ChoiceAlert*>(self)->choose(kCancelled);
                         return TRUE;
                     }),
                     this);
    gtk_widget_add_controller(widget_, keys);
    keepKeyboardInside(widget_);
}

bool ChoiceAlert::choose(int choice) {
    // A second answer, such as a key pressed after a click, is refused with false.
    if (answered_) return false;
    // With two further buttons only −1, 0 and 1 pass. A value of 2 or −2 returns false and leaves
    // the alert open.
    if (choice != kCancelled && (choice < 0 || static_cast<size_t>(choice) >= others_.size())) return false;
    answered_ = true;
    releaseKeyboard();
    // Clearing the keep-alive below may drop the last owner. This local owner keeps the object
    // alive until choose() returns, and the destructor may run as it goes out of scope.
    std::shared_ptr<ChoiceAlert> self = shared_from_this();  // the keep-alive goes next
    focusReturn_.giveBack(widget_);
    detachFromParent(widget_);
    g_object_set_data(G_OBJECT(widget_), kKeepAlive, nullptr);
    // The callback is moved out and callback_ is emptied explicitly, because a moved-from
    // std::function has unspecified contents. A callback that calls choose() again is stopped by
    // answered_.
    Callback callback = std::move(callback_);
    callback_ = nullptr;
    if (!callback) return true;
    // Exceptions from the callback are logged and swallowed, so they never unwind through a GTK
    // signal handler.
    try {
        callback(choice);
    } catch (const std::exception& e) {
        g_warning("alert \"%s\": the answer failed: %s", texts_.title.c_str(), e.what());
    } catch (...) {
        g_warning("alert \"%s\": the answer failed", texts_.title.c_str());
    }
    return true;
}

void ChoiceAlert::holdKeyboard() {
    // A second hold would add a second controller. An alert that is already held, already answered
    // or never built is left as it is.
    if (heldKeys_ || answered_ || !widget_) return;
    GtkRoot* root = gtk_widget_get_root(widget_);
    // The widget must already be in a window; before show() attaches it there is no window root,
    // and nothing is held.
    if (!root || !GTK_IS_WINDOW(root)) return;
    heldKeys_ = gtk_event_controller_key_new();
    // Before any widget of the window sees the key, the focused one included.
    gtk_event_controller_set_propagation_phase(heldKeys_, GTK_PHASE_CAPTURE);
    g_signal_connect(heldKeys_, "key-pressed",
                     G_CALLBACK(+[](GtkEventControllerKey*, guint keyval, guint, GdkModifierType, gpointer self) -> gboolean {
                         return static_cast<ChoiceAlert*>(self)->heldKey(keyval);
                     }),
                     this);
    // The window is tracked only through a weak reference, so releaseKeyboard() can tell whether
    // it still exists. After gtk_widget_add_controller, the controller itself belongs to the
    // window.
    g_weak_ref_init(&heldWindow_, root);
    gtk_widget_add_controller(GTK_WIDGET(root), heldKeys_);
    if (cancel_) gtk_widget_grab_focus(cancel_);
}

void ChoiceAlert::releaseKeyboard() {
    if (!heldKeys_) return;
    // g_weak_ref_get returns a strong reference, which goes into Removal and is released by its
    // destroy notify. The handler is disconnected first, so no further key reaches this object
    // before the idle removal runs.
    if (auto* window = static_cast<GtkWidget*>(g_weak_ref_get(&heldWindow_))) {
        g_signal_handlers_disconnect_by_data(heldKeys_, this);
        // Removed on a later turn: the answer may come from the controller's
        // own key press.
        struct Removal {
            GtkWidget* window;
            GtkEventController* keys;
        };
        g_idle_add_full(G_PRIORITY_DEFAULT,
                        +[](gpointer data) -> gboolean {
                            auto* r = static_cast<Removal*>(data);
                            // Removes the controller only if it is still attached to that same
                            // window.
                            if (gtk_event_controller_get_widget(r->keys) == r->window) {
                                gtk_widget_remove_controller(r->window, r->keys);
                            }
                            return G_SOURCE_REMOVE;
                        },
                        new Removal{window, GTK_EVENT_CONTROLLER(g_object_ref(heldKeys_))},
                        +[](gpointer data) {
                            // Drops the extra controller reference and the window reference taken
                            // above, whether or not the idle callback ran.
                            auto* r = static_cast<Removal*>(data);
                            g_object_unref(r->keys);
                            g_object_unref(r->window);
                            delete r;
                        });
    }
    // If the window is already gone, its controllers went with it, so only the pointer is
    // forgotten.
    g_weak_ref_clear(&heldWindow_);
    heldKeys_ = nullptr;
}

bool ChoiceAlert::heldKey(guint keyval) {
    // Once the alert is answered or detached, keys pass on to the window's own widgets.
    if (!isShown()) return false;
    // Same order as on screen: the further buttons, then cancel last.
    std::vector<GtkWidget*> buttons = others_;
    if (cancel_) buttons.push_back(cancel_);
    if (buttons.empty()) return false;
    // A value of buttons.size() means no button has the focus.
    std::size_t focused = buttons.size();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (gtk_widget_has_focus(buttons[i])) focused = i;
    }
    switch (keyval) {
    case GDK_KEY_Escape:
        choose(kCancelled);
        return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
        // With nothing focused, Return or space only moves the focus to the last button, the
        // cancel button, and does not answer.
        if (focused < buttons.size()) {
            choose(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(buttons[focused]), "velmora-choice")));
        } else {
            gtk_widget_grab_focus(buttons.back());
        }
        return true;
    case GDK_KEY_Tab:
    case GDK_KEY_Right:
    case GDK_KEY_Down:
        // Moves forward and wraps: with three buttons, focused 2 goes to 0. With nothing focused,
        // the focus goes to the first button.
        gtk_widget_grab_focus(buttons[focused < buttons.size() ? (focused + 1) % buttons.size() : 0]);
        return true;
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_Left:
    case GDK_KEY_Up:
        // Adding the size before subtracting keeps the unsigned index from going below zero:
        // focused 0 of 3 gives (0 + 3 − 1) % 3 = 2. With nothing focused, the focus goes to the
        // last button.
        gtk_widget_grab_focus(buttons[focused < buttons.size() ? (focused + buttons.size() - 1) % buttons.size()
                                                               : buttons.size() - 1]);
        return true;
    default:
        // Nothing behind the question hears a key while it is open.
        return true;
    }
}

// A detached widget counts as not shown, as after the overlay drops it.
bool ChoiceAlert::isShown() const { return !answered_ && widget_ && gtk_widget_get_parent(widget_); }

GtkWidget* ChoiceAlert::buttonFor(int choice) const {
    if (choice == kCancelled) return cancel_;
    // Same range rule as choose(): out-of-range indices give nullptr.
    if (choice < 0 || static_cast<size_t>(choice) >= others_.size()) return nullptr;
    return others_[static_cast<size_t>(choice)];
}

}  // namespace velmora
