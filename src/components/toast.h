#pragma once
// A short message over a view: a 160 × 50 white label with rounded corners
// and centred black 18 pt text, centred on the view. It fades in over one
// second, fades out over three, and is removed. Each toast is its own label.
#include <gtk/gtk.h>

#include <string>

namespace velmora {

inline constexpr const char* kToastCssClass = "velmora-toast";

// The label (owned by `overlay`; gone once it has faded out).
GtkWidget* showToast(GtkOverlay* overlay, const std::string& text);

}  // namespace velmora
