#pragma once
// The main screen's brightness, 0 (darkest) to 1 (brightest). On a laptop the
// screen's backlight is set through logind (the session's SetBrightness, on
// the system bus), which lets the user's session change it without special
// rights; the current level is read back from sysfs. A machine without a
// backlight keeps the value in memory.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

// One backlight device under a sysfs class folder.
struct Backlight {
    std::string name;                // the device's folder name ("intel_backlight")
    std::filesystem::path folder;    // <root>/<name>
    long maxBrightness = 0;          // its "max_brightness", above 0
};

// The backlight to drive under `root` (a folder laid out like
// /sys/class/backlight): the kernel's kinds in the order the firmware's own
// control is best, "firmware", then "platform", then "raw", each by name.
// Nothing when there is none with a readable maximum above 0.
std::optional<Backlight> findBacklight(const std::filesystem::path& root);

// The level to ask for: the fraction of the maximum, rounded.
unsigned backlightLevel(double value, long maxBrightness);

// Sets the backlight through logind's
// org.freedesktop.login1.Session.SetBrightness on the system bus
// (asynchronous, with a short time-out, one call at a time: a newer value
// replaces one still waiting, so the last value set stays); reads the level
// from the device's "brightness" file. Without a backlight it keeps the value in memory and
// says so once in the log; a refused or unanswered call is logged and the
// screen stays as it was.
class LogindScreenBrightness : public ScreenBrightness {
public:
    static constexpr const char* kSystemBacklightRoot = "/sys/class/backlight";
    explicit LogindScreenBrightness(std::filesystem::path backlightRoot = kSystemBacklightRoot);
    ~LogindScreenBrightness() override;

    void setBrightness(double value) override;
    // The device's current level over its maximum; without a backlight (or
    // when its level cannot be read) the value last set.
    double brightness() const override;

    // A level is being asked for or waits its turn (tests).
    bool isBusy() const;

    struct State;  // shared with the calls in flight

private:
    std::filesystem::path root_;
    std::shared_ptr<State> state_;
};

// The process's screen.
ScreenBrightness& screenBrightness();
// Replaces the process's screen (nullptr puts the machine's default back: the
// logind backlight control on /sys/class/backlight).
void setScreenBrightness(std::unique_ptr<ScreenBrightness> screen);

// 0…1, NaN as 0.
double clampedBrightness(double value);

}  // namespace velmora
