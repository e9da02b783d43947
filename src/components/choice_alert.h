#pragma once
// A callback-style alert over the whole window: a title, an optional message,
// a cancel button and further buttons, stacked one under the other. It
// answers once, with the index of the chosen button (0 for the first of the
// further buttons) or kCancelled, and then goes.
//
// The alert keeps itself alive while it is shown; it goes when answered or
// when the overlay it sits on is destroyed (then without an answer).
#include "components/keyboard_access.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora {

class ChoiceAlert : public std::enable_shared_from_this<ChoiceAlert> {
public:
    static constexpr int kCancelled = -1;
    using Callback = std::function<void(int choice)>;

    struct Texts {
        std::string title;
        std::string message;  // empty: no message line
        std::string cancelButton;
        std::vector<std::string> otherButtons;
    };

    // Shows the alert on top of `overlay`. Nothing (and a warning) without an overlay.
    static std::shared_ptr<ChoiceAlert> show(GtkOverlay* overlay, Texts texts, Callback callback);
    ~ChoiceAlert();
    ChoiceAlert(const ChoiceAlert&) = delete;
    ChoiceAlert& operator=(const ChoiceAlert&) = delete;

    // Answers as if the button had been clicked: kCancelled or an index of
    // the further buttons; other values are refused. Only the first answer counts.
    bool choose(int choice);
    bool isShown() const;
    const Texts& texts() const { return texts_; }
    GtkWidget* widget() const { return widget_; }
    // The button of an answer (kCancelled for the cancel button), or nullptr.
    GtkWidget* buttonFor(int choice) const;
    // Makes the alert modal for the keyboard: until it is answered, every key
    // pressed in its window goes to the alert (Tab and the arrows move
    // between its buttons, Return and space answer with the focused one,
    // Escape cancels) and nothing behind it hears one.
    void holdKeyboard();

private:
    ChoiceAlert(Texts texts, Callback callback);
    void build();

    Texts texts_;
    Callback callback_;
    GtkWidget* widget_ = nullptr;  // one reference of our own
    GtkWidget* cancel_ = nullptr;
    std::vector<GtkWidget*> others_;
    bool answered_ = false;
    GtkEventController* heldKeys_ = nullptr;  // on the window, while the keyboard is held
    GWeakRef heldWindow_{};
    void releaseKeyboard();
    bool heldKey(guint keyval);
    FocusReturn focusReturn_;  // where the focus was before the alert showed
};

}  // namespace velmora
