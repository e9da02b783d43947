// The device-information service against real D-Bus services on a private
// system bus: python3-dbusmock's UPower template for the battery and a plain
// dbusmock object for hostname1.
#include "platform/device_readings.h"
#include "plugin/device_info_object.h"
#include "support/main_loop.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/utsname.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Returned by the replaced vendorIdentifier and expected back unchanged in the answer's "uuid"
// field.
constexpr const char* kUuid = "0A1B2C3D-0000-4000-8000-000000000001";

class DeviceInfoReadings : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // Every reading goes over the shared private system bus, so a test without it stops here
        // before the global readings are touched.
        ASSERT_TRUE(test::PrivateSystemBus::shared(&error)) << error;
        // The process-wide readings are copied here and restored in TearDown, so the replaced
        // vendorIdentifier never outlives the test.
        saved = deviceReadings();
        // The lambda reads the uuid member when it is called, so a test that resets uuid before
        // answer() makes the identifier absent.
        deviceReadings().vendorIdentifier = [this](const std::string&) { return uuid; };
    }
    void TearDown() override { deviceReadings() = saved; }

    // The answer, parsed in key order; it must not come inside the call.
    nlohmann::ordered_json answer() {
        std::optional<std::string> got;
        // The reply must arrive on a later main-loop turn; if the callback ran synchronously, got
        // would already be set at the check below.
        DeviceInfoObject::sharedObject().retanDeviceInfo([&](const std::string& a) { got = a; });
        EXPECT_FALSE(got) << "answered inside the call";
        // Spins the main loop for at most 20 seconds, so a reading that never finishes fails here
        // instead of hanging the test.
        EXPECT_TRUE(test::runUntil([&] { return got.has_value(); }, 20s));
        // With no answer, "{}" is parsed instead of an empty string that would throw, so the field
        // checks that follow fail as plain mismatches.
        return nlohmann::ordered_json::parse(got.value_or("{}"));
    }

    std::optional<std::string> uuid = std::string(kUuid);
    DeviceReadings saved;
};

std::string unameMachine() {
    // Zero-initialised, so a failed uname leaves machine as an empty string.
    struct utsname names {};
    uname(&names);
    return names.machine;
}

}  // namespace

TEST_F(DeviceInfoReadings, BatteryFromUPowerDisplayDevice) {
    test::DbusMock upower({"-t", "upower"}, "org.freedesktop.UPower");
    ASSERT_TRUE(upower.running()) << upower.error;
    struct Case {
        bool present;
        unsigned state;
        double percentage;
        const char* battery;
    };
    // Per the rows, an absent display device expects UnKnow,-100 whatever else is set; states 1
    // and 5 expect Charging, 2, 3 and 6 Unplugged, 4 Full and 0 UnKnow; 99.6 percent expects 100,
    // so the percentage is rounded.
    const Case cases[] = {
        {false, 0, 0, "UnKnow,-100"},  {true, 1, 57, "Charging,57"},   {true, 5, 80, "Charging,80"},
        {true, 2, 99.6, "Unplugged,100"}, {true, 4, 100, "Full,100"},   {true, 3, 0, "Unplugged,0"},
        {true, 6, 12, "Unplugged,12"},  {true, 0, 50, "UnKnow,50"},
    };
    for (const Case& c : cases) {
        // One mock is reconfigured for every row, so each answer() must read the display device
        // afresh.
        ASSERT_TRUE(test::setUpDisplayDevice(upower, c.present, c.state, c.percentage))
            << upower.error;
        EXPECT_EQ(answer()["battery"], c.battery) << c.present << " " << c.state << " " << c.percentage;
    }
}

// No mock runs, so name, type and device come from local facts: the host name, the desktop
// default, and the model derived from uname's machine field.
TEST_F(DeviceInfoReadings, WithoutUPowerOrHostname1TheMachineAnswers) {
    // Nothing runs on the bus: both readings fail at once or time out.
    auto facts = answer();
    EXPECT_EQ(facts["battery"], "UnKnow,-100");
    EXPECT_EQ(facts["name"], g_get_host_name());
    EXPECT_EQ(facts["type"], "desktop");
    EXPECT_EQ(facts["device"], deviceModelName(unameMachine()));
    EXPECT_EQ(facts["uuid"], kUuid);
    char* version = g_get_os_info(G_OS_INFO_KEY_VERSION_ID);
    // The OS version id may be missing or empty; it is compared only when present, but the
    // answer's version must be non-empty either way.
    if (version && *version) {
        EXPECT_EQ(facts["version"], version);
    }
    g_free(version);
    EXPECT_FALSE(facts["version"].get<std::string>().empty());
}

TEST_F(DeviceInfoReadings, Hostname1GivesPrettyNameAndChassis) {
    // Quotes, a backslash and non-ASCII text check that the pretty name passes through JSON
    // encoding unchanged.
    auto hostname = test::startHostname1({{"PrettyHostname", "Li's \"Desk\" \\ 书房"}, {"Chassis", "laptop"}});
    ASSERT_TRUE(hostname->running()) << hostname->error;
    auto facts = answer();
    EXPECT_EQ(facts["name"], "Li's \"Desk\" \\ 书房");
    EXPECT_EQ(facts["type"], "laptop");

    // An empty pretty name falls back to the host name.
    ASSERT_TRUE(hostname->call("/org/freedesktop/hostname1", "org.freedesktop.DBus.Properties", "Set",
                              g_variant_new("(ssv)", "org.freedesktop.hostname1", "PrettyHostname",
                                            g_variant_new_string(""))))
        << hostname->error;
    EXPECT_EQ(answer()["name"], g_get_host_name());
}

TEST_F(DeviceInfoReadings, WithoutVendorIdentifierTheAnswerEndsAfterDevice) {
    test::DbusMock upower({"-t", "upower"}, "org.freedesktop.UPower");
    ASSERT_TRUE(upower.running()) << upower.error;
    // With uuid reset, the replaced vendorIdentifier returns no value.
    uuid.reset();
    auto facts = answer();
    std::vector<std::string> keys;
    for (auto& [key, value] : facts.items()) keys.push_back(key);
    // ordered_json keeps the answer's key order, so this checks order as well as content: neither
    // battery nor uuid appears, even though UPower runs.
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "type", "version", "device"}));
}

TEST_F(DeviceInfoReadings, ServicesThatNeverAnswerCountAsAbsent) {
    // Both services hold their names and read nothing: each reading gives up
    // after its time-out, and the answer still comes.
    test::SilentService upower("org.freedesktop.UPower");
    // Each reading's time-out must end within the 20 seconds answer() waits, or the answer check
    // fails.
    test::SilentService hostname("org.freedesktop.hostname1");
    ASSERT_TRUE(upower.running()) << upower.error();
    ASSERT_TRUE(hostname.running()) << hostname.error();
    auto facts = answer();
    EXPECT_EQ(facts["battery"], "UnKnow,-100");
    EXPECT_EQ(facts["name"], g_get_host_name());
    EXPECT_EQ(facts["type"], "desktop");
}
