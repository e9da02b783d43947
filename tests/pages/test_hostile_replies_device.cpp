// Hostile values through the device answers: the machine's pretty name and
// chassis from hostname1 (a dbusmock on a private system bus) in
// GetBaseInfo's JSON, the Wi-Fi network's name and the vendor identifier from
// the device readings (GetWifiSsid, GetDeviceInformation, both engines), and
// GeoClue's position (GetGPS, both engines). The device JSON loses every space and line feed on its way
// (its values' own line breaks travel escaped); the network name arrives as
// it is. Nothing from a value may run.
#include "pages/hw_one_page_view_controller.h"
#include "platform/device_readings.h"
#include "support/hostile_reply_page.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace velmora;
using namespace std::chrono_literals;
using test::HostileValue;

namespace {

// A page on the engine that legacy() names.
class HostileRepliesDevicePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before anything in the process opens the system bus.
        std::string error;
        if (!test::PrivateSystemBus::shared(&error)) suiteError = error;
    }
    void SetUp() override {
        ASSERT_TRUE(suiteError.empty()) << suiteError;
        if (!world.openWorld()) GTEST_SKIP() << "no display";
        saved = deviceReadings();
        world.server.reply("/device", test::CannedReply::html(test::kHostileReplyPage));
        world.sandbox.writeBundleFile("strings.xml",
                                      legacy() ? "<r><string name=\"OldVersionWebView\">1</string></r>" : "<r/>");
        page = world.showPage(world.server.url("/device"));
        ASSERT_TRUE(world.waitLoaded(*page, world.server.url("/device")));
        ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
        replies = std::make_unique<test::HostileReplyPage>(page->activeWebView());
    }
    void TearDown() override {
        deviceReadings() = saved;
        replies.reset();
        page.reset();
        world.closeWorld();
    }
    virtual bool legacy() const = 0;

    static inline std::string suiteError;
    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> page;
    std::unique_ptr<test::HostileReplyPage> replies;
    DeviceReadings saved;
};

// Commands both engines accept: each test runs on both.
class HostileRepliesDevice : public HostileRepliesDevicePage, public ::testing::WithParamInterface<bool> {
protected:
    bool legacy() const override { return GetParam(); }
};

// Commands of the modern engine only.
class HostileRepliesModernDevice : public HostileRepliesDevicePage {
protected:
    bool legacy() const override { return false; }
};

std::string engineName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Legacy" : "Modern"; }

}  // namespace

TEST_P(HostileRepliesDevice, WifiNameAndVendorIdentifierFromTheReadings) {
    std::string current;
    deviceReadings().wifiNetworkName = [&](ReadingAnswer answer) { answer(current); };
    deviceReadings().vendorIdentifier = [&](const std::string&) { return std::optional<std::string>(current); };
    for (const char* command : {"GetWifiSsid", "GetDeviceInformation"}) {
        test::HostilePath path;
        path.label = std::string(command) + " with the device's reading";
        path.feed = [&](const HostileValue& value) {
            current = value.bytes;
            replies->call(legacy(), command, "got");
        };
        // A reading that is not UTF-8 is no text.
        path.expect = test::sameValueOrAbsent;
        test::expectEveryValueArrives(*replies, test::hostileValues(), path);
    }
}

TEST_F(HostileRepliesModernDevice, MachineNameFromHostname1) {
    auto hostname = test::startHostname1({{"PrettyHostname", "start"}, {"Chassis", "laptop"}});
    ASSERT_TRUE(hostname->running()) << hostname->error;
    test::DbusMock upower({"-t", "upower"}, "org.freedesktop.UPower");
    ASSERT_TRUE(upower.running()) << upower.error;
    ASSERT_TRUE(test::setUpDisplayDevice(upower, true, 1, 57)) << upower.error;

    test::HostilePath path;
    path.label = "GetBaseInfo with hostname1's pretty name";
    path.feed = [&](const HostileValue& value) {
        GVariantBuilder changes;
        g_variant_builder_init(&changes, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&changes, "{sv}", "PrettyHostname", g_variant_new_string(value.bytes.c_str()));
        g_variant_builder_add(&changes, "{sv}", "Chassis", g_variant_new_string(value.bytes.c_str()));
        ASSERT_TRUE(hostname->call("/org/freedesktop/hostname1", "org.freedesktop.DBus.Mock", "UpdateProperties",
                                   g_variant_new("(sa{sv})", "org.freedesktop.hostname1", &changes)))
            << hostname->error;
        replies->call(false, "GetBaseInfo", "got");
    };
    path.check = [](const HostileValue& value, const std::vector<std::string>& got) -> std::string {
        if (got.size() != 1) return "not one argument";
        auto info = nlohmann::json::parse(got[0], nullptr, false);
        if (!info.is_object()) return "not a JSON object: " + test::differenceOf("{...}", got[0].substr(0, 200));
        if (got[0].find_first_of(" \n") != std::string::npos) return "a space or line feed is left";
        std::string expected = value.bytes;
        expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
        const std::string name = info.value("name", "");
        if (name != expected) return "name: " + test::differenceOf(expected, name);
        const std::string type = info.value("type", "");
        return type == expected ? "" : "type: " + test::differenceOf(expected, type);
    };
    // D-Bus carries UTF-8 only: hostname1's names always are.
    test::expectEveryValueArrives(*replies, test::hostileUtf8Values(), path);
}

INSTANTIATE_TEST_SUITE_P(BothEngines, HostileRepliesDevice, ::testing::Values(false, true), engineName);

TEST_P(HostileRepliesDevice, PositionFromGeoClue) {
    test::DbusMock geoclue({"-t", std::string(VELMORA_FIXTURES) + "/dbusmock/geoclue2.py"}, "org.freedesktop.GeoClue2");
    ASSERT_TRUE(geoclue.running()) << geoclue.error;
    // Coordinates at and past the edges of what a double holds; the page
    // gets each as C's "%f" writes it ("inf", "nan" and 309-digit numbers
    // included), quoted like any other.
    struct Position {
        const char* name;
        double latitude, longitude;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Position positions[] = {
        {"edges", -90.0, 180.0},
        {"negative-zero-and-tiny", -0.0, 5e-324},
        {"huge", 1.7976931348623157e308, -1.7976931348623157e308},
        {"rounding", 31.2304165, -121.4737005},
        {"infinite", inf, -inf},
        {"not-a-number", nan, 1.0},
    };
    size_t calls = 0;
    for (const Position& p : positions) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(geoclue.call("/org/freedesktop/GeoClue2/Manager", "org.freedesktop.DBus.Mock", "SetLocation",
                                 g_variant_new("(ddd)", p.latitude, p.longitude, 0.0)))
            << geoclue.error;
        replies->call(legacy(), "GetGPS", "got");
        ASSERT_TRUE(replies->waitCallCount(++calls)) << "no answer";
        char latitude[400], longitude[400];
        std::snprintf(latitude, sizeof latitude, "%f", p.latitude);
        std::snprintf(longitude, sizeof longitude, "%f", p.longitude);
        EXPECT_EQ(replies->callArguments(calls - 1), (std::vector<std::string>{latitude, longitude}));
    }
    // Fence: one answer per call, none after.
    EXPECT_EQ(replies->callsBeforeFence(legacy()), calls);
    EXPECT_FALSE(replies->pwned());
}
