/*
 * Computes sRGB relative luminance and contrast ratios, and picks white or black for a focus ring
 * on a bar colour, preferring white whenever it reaches the minimum contrast.
 */
#include "frame/focus_ring.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

double linear(double channel) {
    const double c = std::clamp(channel, 0.0, 1.0);
    // Channels are clamped to 0…1 before the sRGB transfer curve is undone.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

double relativeLuminance(const Rgb& colour) {
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
}

double contrastRatio(const Rgb& a, const Rgb& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The 0.05 offset bounds the ratio; e.g. white (1) against black (0) gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rgb focusRingColour(const Rgb& bar) {
    const Rgb white{1, 1, 1}, black{0, 0, 0};
    return contrastRatio(white, bar) >= kFocusRingMinimumContrast ? white : black;
}

}  // namespace velmora
