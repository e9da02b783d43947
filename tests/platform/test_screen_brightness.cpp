// The screen's backlight through logind: the device chosen under a sysfs
// folder, the level asked of the session's SetBrightness on a private system
// bus (a logind stand-in of our own that writes the level where the kernel
// would show it), and what happens without a backlight, without logind and
// when logind refuses.
#include "platform/screen_brightness.h"

#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/private_system_bus.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr const char* kLogind = "org.freedesktop.login1";

// A folder laid out like /sys/class/backlight.
struct SysfsBacklights {
    test::TempFolder folder;
    void add(const std::string& name, const std::string& maximum, const std::string& level,
             const std::string& type = "raw") const {
        folder.write(name + "/max_brightness", maximum + "\n");
        folder.write(name + "/brightness", level + "\n");
        folder.write(name + "/type", type + "\n");
    }
    std::string level(const std::string& name) const {
        std::ifstream in(folder.path() / name / "brightness");
        std::string text;
        in >> text;
        return text;
    }
};

class LogindBacklight : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_NE(test::PrivateSystemBus::shared(&error), nullptr) << error;
    }

    // The logind stand-in of our own, writing levels into the test's sysfs folder.
    std::unique_ptr<test::DbusMock> startLogind(nlohmann::json parameters = nlohmann::json::object()) {
        parameters["sysfs_root"] = sysfs.folder.path().string();
        auto mock = std::make_unique<test::DbusMock>(
            std::vector<std::string>{"--template", std::string(VELMORA_FIXTURES) + "/dbusmock/logind_session.py",
                                     "--parameters", parameters.dump(), "--logfile",
                                     (sysfs.folder.path() / "calls.log").string()},
            kLogind);
        EXPECT_TRUE(mock->running()) << mock->error;
        return mock;
    }
    std::string calls() const {
        std::ifstream in(sysfs.folder.path() / "calls.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    SysfsBacklights sysfs;
};

}  // namespace

TEST(BacklightChoice, FirmwareBeforePlatformBeforeRawThenByName) {
    struct Case {
        std::vector<std::array<std::string, 4>> devices;  // name, max, level, type
        std::optional<std::string> chosen;
        const char* why;
    } cases[] = {
        {{}, std::nullopt, "no device"},
        {{{"intel_backlight", "1000", "500", "raw"}}, "intel_backlight", "the only one"},
        {{{"intel_backlight", "1000", "500", "raw"}, {"acpi_video0", "15", "7", "firmware"}}, "acpi_video0",
         "firmware first"},
        {{{"b_raw", "10", "1", "raw"}, {"a_platform", "10", "1", "platform"}}, "a_platform", "platform before raw"},
        {{{"panel1", "10", "1", "raw"}, {"panel0", "10", "1", "raw"}}, "panel0", "same kind: by name"},
        {{{"dead", "0", "0", "firmware"}, {"live", "255", "3", "raw"}}, "live", "a maximum of 0 drives nothing"},
        {{{"junk", "bright", "1", "firmware"}}, std::nullopt, "an unreadable maximum"},
    };
    for (const auto& c : cases) {
        SysfsBacklights sysfs;
        for (const auto& d : c.devices) sysfs.add(d[0], d[1], d[2], d[3]);
        const std::optional<Backlight> found = findBacklight(sysfs.folder.path());
        EXPECT_EQ(found ? std::optional<std::string>(found->name) : std::nullopt, c.chosen) << c.why;
    }
    EXPECT_FALSE(findBacklight("/no/such/folder"));
}

TEST(BacklightChoice, LevelIsTheRoundedFractionOfTheMaximum) {
    EXPECT_EQ(backlightLevel(0.25, 1000), 250u);
    EXPECT_EQ(backlightLevel(0.5, 15), 8u);   // 7.5 rounds up
    EXPECT_EQ(backlightLevel(0.0, 15), 0u);
    EXPECT_EQ(backlightLevel(3.0, 15), 15u);  // brought into 0…1 first
    EXPECT_EQ(backlightLevel(-1.0, 15), 0u);
    EXPECT_EQ(backlightLevel(std::nan(""), 15), 0u);
}

TEST_F(LogindBacklight, LogindSetsTheLevelAndItIsReadBackFromSysfs) {
    sysfs.add("intel_backlight", "1000", "500");
    auto logind = startLogind();
    ASSERT_TRUE(logind->running());
    LogindScreenBrightness screen(sysfs.folder.path());
    EXPECT_DOUBLE_EQ(screen.brightness(), 0.5);

    screen.setBrightness(0.25);
    ASSERT_TRUE(test::runUntil([&] { return !screen.isBusy(); }));
    EXPECT_EQ(sysfs.level("intel_backlight"), "250");
    EXPECT_DOUBLE_EQ(screen.brightness(), 0.25);
    EXPECT_NE(calls().find("SetBrightness \"backlight\" \"intel_backlight\" 250"), std::string::npos) << calls();

    // Several in a row: the last one set is the one that stays, whatever
    // order the bus would answer in.
    for (int round = 0; round < 5; ++round) {
        for (double v : {0.9, 3.0, 0.1}) screen.setBrightness(v);
        ASSERT_TRUE(test::runUntil([&] { return !screen.isBusy(); }));
        EXPECT_EQ(sysfs.level("intel_backlight"), "100") << calls();
        const std::string log = calls();
        EXPECT_EQ(log.substr(log.rfind("SetBrightness")), "SetBrightness \"backlight\" \"intel_backlight\" 100\n");
        screen.setBrightness(1.0);
        ASSERT_TRUE(test::runUntil([&] { return !screen.isBusy(); }));
        EXPECT_EQ(sysfs.level("intel_backlight"), "1000");
    }
}

TEST_F(LogindBacklight, TheProcessScreenIsTheLogindOneOnTheSystemFolder) {
    setScreenBrightness(nullptr);
    EXPECT_NE(dynamic_cast<LogindScreenBrightness*>(&screenBrightness()), nullptr);
}

TEST_F(LogindBacklight, RefusedOrUnansweredCallsAreLoggedAndTheScreenStays) {
    sysfs.add("intel_backlight", "1000", "500");
    {
        // No logind on the bus at all.
        test::LogCapture log;
        LogindScreenBrightness screen(sysfs.folder.path());
        screen.setBrightness(0.3);
        ASSERT_TRUE(test::runUntil([&] { return !screen.isBusy(); }));
        EXPECT_EQ(log.count("logind did not set intel_backlight to 300"), 1u);
        EXPECT_DOUBLE_EQ(screen.brightness(), 0.5);
    }
    {
        auto logind = startLogind({{"refuse", "org.freedesktop.DBus.Error.AccessDenied"}});
        ASSERT_TRUE(logind->running());
        test::LogCapture log;
        LogindScreenBrightness screen(sysfs.folder.path());
        screen.setBrightness(0.7);
        ASSERT_TRUE(test::runUntil([&] { return !screen.isBusy(); }));
        EXPECT_EQ(log.count("AccessDenied"), 1u);
        EXPECT_EQ(sysfs.level("intel_backlight"), "500");
        EXPECT_DOUBLE_EQ(screen.brightness(), 0.5);
    }
    {
        // Gone while its call is out: the answer finds nothing to touch.
        auto logind = startLogind();
        ASSERT_TRUE(logind->running());
        auto screen = std::make_unique<LogindScreenBrightness>(sysfs.folder.path());
        screen->setBrightness(0.2);
        screen.reset();
        // Fence: a second screen's call, answered after the first one's (the
        // service answers in turn); the first answer found nothing to touch.
        LogindScreenBrightness other(sysfs.folder.path());
        other.setBrightness(0.4);
        ASSERT_TRUE(test::waitUntil([&] { return !other.isBusy(); }, "the second call's answer"));
        test::drainPending();
    }
}

TEST_F(LogindBacklight, WithoutABacklightTheValueIsKeptAndSaidOnce) {
    auto logind = startLogind();
    ASSERT_TRUE(logind->running());
    test::LogCapture log;
    LogindScreenBrightness screen(sysfs.folder.path());
    for (double v : {0.25, 0.8, 5.0}) screen.setBrightness(v);
    EXPECT_DOUBLE_EQ(screen.brightness(), 1.0);
    screen.setBrightness(std::nan(""));
    EXPECT_DOUBLE_EQ(screen.brightness(), 0.0);
    EXPECT_EQ(log.count("no backlight"), 1u);
    EXPECT_FALSE(screen.isBusy());
    test::drainPending();  // nothing is under way; what was queued has run
    EXPECT_EQ(calls().find("SetBrightness"), std::string::npos) << "nothing is asked of logind";
}
