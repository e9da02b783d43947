// The focus ring colour on a bar of any colour the bundle may set: contrast
// ratios by the usual relative-luminance formula, and a ring that stands out
// from the bar by at least 3:1.
#include "frame/focus_ring.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora;

TEST(FocusRingColour, ContrastRatiosOfKnownPairs) {
    struct Case {
        Rgb a, b;
        double ratio;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, 21.0},
        {{1, 1, 1}, {1, 1, 1}, 1.0},
        {{0, 0, 0}, {0, 0, 0}, 1.0},
        // #777777 on white: the classic 4.48:1.
        {{0x77 / 255.0, 0x77 / 255.0, 0x77 / 255.0}, {1, 1, 1}, 4.48},
        // Pure red, green and blue against black.
        {{1, 0, 0}, {0, 0, 0}, 5.25},
        {{0, 1, 0}, {0, 0, 0}, 15.3},
        {{0, 0, 1}, {0, 0, 0}, 2.44},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01) << c.ratio;
        EXPECT_NEAR(contrastRatio(c.b, c.a), c.ratio, 0.01) << "symmetric";
    }
}

TEST(FocusRingColour, TheRingStandsOutFromEveryBarColour) {
    struct Case {
        const char* bar;
        const char* ring;  // expected CSS colour
    };
    const Case cases[] = {
        {"#1E88E5", "#ffffff"},  // the demo's blue: white reaches 3.7:1
        {"#0D47A1", "#ffffff"},  // dark blue: white
        {"#000000", "#ffffff"},
        {"#FFFFFF", "#000000"},
        {"#FFD400", "#000000"},  // yellow: white would be invisible
        {"#E53935", "#ffffff"},  // red
        {"#767676", "#ffffff"},  // the mid grey where white just reaches 4.5:1
        {"#A0A0A0", "#000000"},  // a lighter grey: white falls under 3:1
        {"#43A047", "#ffffff"},  // green: white reaches 3.3:1
    };
    for (const Case& c : cases) {
        const Rgb bar = colourFromText(std::string_view(c.bar));
        const Rgb ring = focusRingColour(bar);
        EXPECT_GE(contrastRatio(ring, bar), kFocusRingMinimumContrast) << c.bar;
        EXPECT_EQ(cssColour(ring), c.ring) << c.bar;
    }
    // Every grey and a sweep of hues: never under 3:1.
    for (int v = 0; v <= 255; v += 5) {
        const Rgb grey{v / 255.0, v / 255.0, v / 255.0};
        EXPECT_GE(contrastRatio(focusRingColour(grey), grey), kFocusRingMinimumContrast) << v;
        for (const Rgb& hue : {Rgb{v / 255.0, 0, 0}, Rgb{0, v / 255.0, 0}, Rgb{0, 0, v / 255.0},
                               Rgb{1, v / 255.0, 0}, Rgb{0, 1, v / 255.0}, Rgb{v / 255.0, 0, 1}})
            EXPECT_GE(contrastRatio(focusRingColour(hue), hue), kFocusRingMinimumContrast);
    }
}
