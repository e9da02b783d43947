#pragma once
// A short message over a view: a 160 × 50 label with rounded corners and
// centred 18 pt text, centred on the view. It fades in over one second, fades
// out over three, and is removed. Each toast is its own label.
//
// It brings its own opaque dark background and light text with a light rim,
// so it reads the same over a white page, a black one or a picture.
#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace velmora {

inline constexpr const char* kToastCssClass = "velmora-toast";

// The label (owned by `overlay`; gone once it has faded out).
GtkWidget* showToast(GtkOverlay* overlay, const std::string& text);

// How many columns of a file name one line of a toast shows.
inline constexpr int kToastNameColumns = 14;

// `text` cut in the middle to at most `maxColumns` columns, "…" standing for
// what was taken out: its start and its end stay, so a file name keeps its
// extension. A wide (East Asian) character takes two columns; cuts fall
// between characters, never inside one or before a combining mark. Text that
// is not UTF-8 is made valid first.
std::string ellipsizeMiddle(std::string_view text, int maxColumns);

}  // namespace velmora
