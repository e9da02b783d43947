#pragma once
// The progress overlay's short messages: a success or error text with its
// mark, centred over the window, that goes by itself after a moment. A new
// message replaces the one on screen. The window under it stays usable. One
// per window overlay.
#include "platform/timer_source.h"

#include <gtk/gtk.h>

#include <string>

namespace velmora {

class ProgressHud {
public:
    enum class Kind { None, Success, Error };

    static ProgressHud& on(GtkOverlay* windowOverlay);

    void showSuccess(const std::string& text);
    void showError(const std::string& text);
    void dismiss();

    bool isShown() const;
    Kind kind() const { return kind_; }
    std::string text() const;
    GtkWidget* widget() const { return box_; }

    // How long a message stays.
    static constexpr double kShowSeconds = 1.6;
    // The clock that takes messages away (tests drive their own).
    static TimerSource*& timers();

    ~ProgressHud();

private:
    explicit ProgressHud(GtkOverlay* windowOverlay);
    void show(Kind kind, const std::string& text);

    GtkOverlay* overlay_;  // owns us
    GtkWidget* box_ = nullptr;
    GtkWidget* mark_ = nullptr;
    GtkWidget* label_ = nullptr;
    Kind kind_ = Kind::None;
    Timer hideTimer_;
};

}  // namespace velmora
