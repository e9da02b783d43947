#pragma once
// Plain values of drawing code: a colour with alpha and a rectangle in points.
// No toolkit types, so layout arithmetic that uses them stays testable alone.
#include "platform/text_values.h"

namespace velmora {

// A colour with alpha. The clear colour (all zero) is the "no colour" that a
// look hands over for parts it wants invisible.
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;

    static constexpr Rgba clear() { return {0, 0, 0, 0}; }
    static constexpr Rgba grey(double white, double alpha = 1) { return {white, white, white, alpha}; }
    static constexpr Rgba opaque(const Rgb& rgb) { return {rgb.red, rgb.green, rgb.blue, 1}; }
    bool isClear() const { return *this == clear(); }
    bool operator==(const Rgba&) const = default;
};

// A colour text read by the colour text rule, opaque (black when unreadable).
inline Rgba colourOfText(const std::optional<std::string>& text) { return Rgba::opaque(colourFromText(text)); }

// Origin at the top left, y growing downwards.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool contains(double px, double py) const { return px >= x && px < maxX() && py >= y && py < maxY(); }
    bool operator==(const Rect&) const = default;
};

}  // namespace velmora
