#include "platform/screen_brightness.h"

#include <glib.h>

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {
std::unique_ptr<ScreenBrightness>& slot() {
    static std::unique_ptr<ScreenBrightness> screen = std::make_unique<InMemoryScreenBrightness>();
    return screen;
}
}  // namespace

double clampedBrightness(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

void InMemoryScreenBrightness::setBrightness(double value) {
    value_ = clampedBrightness(value);
    g_message("screen brightness: %.3f (kept in memory; this display has no brightness control)", value_);
}

ScreenBrightness& screenBrightness() { return *slot(); }

void setScreenBrightness(std::unique_ptr<ScreenBrightness> screen) {
    slot() = screen ? std::move(screen) : std::make_unique<InMemoryScreenBrightness>();
}

}  // namespace velmora
