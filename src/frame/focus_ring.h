#pragma once
// The colour of the keyboard focus ring on a coloured bar. The bar's colour
// comes from the bundle, so the ring's colour is worked out from it: white
// (the bar's own text colour) where white stands out from the bar by a
// contrast of at least 3:1, black otherwise. One of the two always does.
#include "platform/text_values.h"

namespace velmora {

// The relative luminance of an sRGB colour (0 black … 1 white).
double relativeLuminance(const Rgb& colour);
// The contrast ratio of two colours, 1 (none) … 21 (black on white).
double contrastRatio(const Rgb& a, const Rgb& b);

inline constexpr double kFocusRingMinimumContrast = 3.0;

// The focus ring colour for controls on a bar of colour `bar`.
Rgb focusRingColour(const Rgb& bar);

}  // namespace velmora
