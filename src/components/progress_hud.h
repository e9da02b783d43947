#pragma once
// The progress overlay's short messages: a small success or error card in
// the middle of the window that stays about two seconds, fades out and goes.
// Several may be shown at once (each goes on its own). Used for the outcome
// of shares, payments, logins and cache clearing.
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace velmora {

class ProgressHud {
public:
    enum class Kind { Success, Error };

    // Shows a message on `overlay`; the returned card (not owned) goes by
    // itself. Nothing (and a log line) without an overlay.
    static GtkWidget* show(GtkOverlay* overlay, Kind kind, const std::string& text);
    static GtkWidget* showSuccess(GtkOverlay* overlay, const std::string& text) {
        return show(overlay, Kind::Success, text);
    }
    static GtkWidget* showError(GtkOverlay* overlay, const std::string& text) {
        return show(overlay, Kind::Error, text);
    }
    // On the app window's overlay.
    static GtkWidget* showSuccess(const std::string& text);
    static GtkWidget* showError(const std::string& text);

    struct Shown {
        Kind kind;
        std::string text;
        bool operator==(const Shown&) const = default;
    };
    // The messages on `overlay` now, oldest first.
    static std::vector<Shown> messagesOn(GtkOverlay* overlay);

    // How long a message stays fully shown, and how long it fades.
    static constexpr unsigned kShownMs = 1600;
    static constexpr unsigned kFadeMs = 400;
};

}  // namespace velmora
