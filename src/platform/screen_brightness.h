#pragma once
// The main screen's brightness, 0 (darkest) to 1 (brightest). The desktop has
// no screen brightness a program may set, so the default keeps the value in
// memory and logs it; a display backend can stand in its place.
#include <memory>

namespace velmora {

class ScreenBrightness {
public:
    virtual ~ScreenBrightness() = default;
    // Sets the brightness; values outside 0…1 (and NaN, which reads as 0)
    // are brought into that range.
    virtual void setBrightness(double value) = 0;
    virtual double brightness() const = 0;
};

// Keeps the value and writes it to the log.
class InMemoryScreenBrightness : public ScreenBrightness {
public:
    void setBrightness(double value) override;
    double brightness() const override { return value_; }

private:
    double value_ = 1.0;
};

// The process's screen.
ScreenBrightness& screenBrightness();
// Replaces the process's screen (nullptr puts the in-memory default back).
void setScreenBrightness(std::unique_ptr<ScreenBrightness> screen);

// 0…1, NaN as 0.
double clampedBrightness(double value);

}  // namespace velmora
