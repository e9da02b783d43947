// The desktop's user-location service against our GeoClue template on a
// private system bus: one client per service made with CreateClient, its
// settings, positions, stops that touch only their own client, and what the
// location record notes when GeoClue refuses or is not there.
#include "app/app_schemes.h"
#include "plugin/geoclue_location_service.h"
#include "plugin/location_record.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const std::string kGeoClue = "org.freedesktop.GeoClue2";
const std::string kManager = "/org/freedesktop/GeoClue2/Manager";
const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
const char* kMockInterface = "org.freedesktop.DBus.Mock";

struct Recorder : sdk::UserLocationDelegate {
    std::vector<std::string> reports;
    std::vector<std::array<double, 3>> positions;
    void didStartUserLocation() override { reports.push_back("start"); }
    void didStopUserLocation() override { reports.push_back("stop"); }
    void didUpdateUserLocation(double latitude, double longitude, double heading) override {
        reports.push_back("position");
        positions.push_back({latitude, longitude, heading});
    }
};

class GeoClueLocation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before anything in the process opens the system bus.
        std::string error;
        if (!test::PrivateSystemBus::shared(&error)) suiteError = error;
    }
    void SetUp() override {
        ASSERT_TRUE(suiteError.empty()) << suiteError;
        bus = test::PrivateSystemBus::shared();
        LocationRecord::shared().reset();
    }
    void TearDown() override { LocationRecord::shared().reset(); }

    void startGeoClue() {
        geoclue = std::make_unique<test::DbusMock>(
            std::vector<std::string>{"-t", std::string(VELMORA_FIXTURES) + "/dbusmock/geoclue2.py"}, kGeoClue);
        ASSERT_TRUE(geoclue->running()) << geoclue->error;
    }

    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters) {
        return g_dbus_connection_call_sync(bus->connection(), kGeoClue.c_str(), path.c_str(), interface, method,
                                           parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }
    // A client property, or null when the client does not exist.
    GVariant* clientProperty(int client, const char* name) {
        const std::string path = "/org/freedesktop/GeoClue2/Client/" + std::to_string(client);
        GVariant* reply = call(path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", kClientInterface, name));
        if (!reply) return nullptr;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        g_variant_unref(reply);
        return value;
    }
    std::optional<bool> active(int client) {
        GVariant* v = clientProperty(client, "Active");
        if (!v) return std::nullopt;
        const bool on = g_variant_get_boolean(v);
        g_variant_unref(v);
        return on;
    }
    // The manager's methods that were called, by name.
    std::vector<std::string> managerCalls() {
        GVariant* reply = call(kManager, kMockInterface, "GetCalls", nullptr);
        std::vector<std::string> names;
        if (!reply) return names;
        GVariantIter* iter = nullptr;
        g_variant_get(reply, "(a(tsav))", &iter);
        guint64 when = 0;
        const gchar* method = nullptr;
        GVariantIter* args = nullptr;
        while (g_variant_iter_loop(iter, "(t&sav)", &when, &method, &args)) names.emplace_back(method);
        g_variant_iter_free(iter);
        g_variant_unref(reply);
        return names;
    }
    bool setLocation(double latitude, double longitude, double heading) {
        GVariant* reply = call(kManager, kMockInterface, "SetLocation", g_variant_new("(ddd)", latitude, longitude, heading));
        if (reply) g_variant_unref(reply);
        return reply != nullptr;
    }

    static inline std::string suiteError;
    test::PrivateSystemBus* bus = nullptr;
    std::unique_ptr<test::DbusMock> geoclue;
};

}  // namespace

TEST_F(GeoClueLocation, EachServiceHasItsOwnClientWithOurSettings) {
    startGeoClue();
    Recorder first, second;
    GeoClueLocationService a, b;
    a.setDelegate(&first);
    b.setDelegate(&second);
    a.startUserLocationService();
    b.startUserLocationService();
    // Reports from inside start: the flags of that moment decide.
    EXPECT_EQ(first.reports, (std::vector<std::string>{"start"}));
    ASSERT_TRUE(test::runUntil([&] { return active(1) == true && active(2) == true; }, 20s));
    std::vector<std::string> calls = managerCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateClient"), 2);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetClient"), 0);
    EXPECT_TRUE(test::runUntil(
        [&] { return LocationRecord::shared().lastOutcome() == LocationRecord::Outcome::Accepted; }, 20s));
    EXPECT_EQ(LocationRecord::shared().authorizationState(), LocationRecord::kInUse);

    for (int client : {1, 2}) {
        SCOPED_TRACE(client);
        GVariant* id = clientProperty(client, "DesktopId");
        ASSERT_TRUE(id);
        EXPECT_STREQ(g_variant_get_string(id, nullptr), "org.velmora.Shell");
        g_variant_unref(id);
        GVariant* accuracy = clientProperty(client, "RequestedAccuracyLevel");
        ASSERT_TRUE(accuracy);
        EXPECT_EQ(g_variant_get_uint32(accuracy), 8u);
        g_variant_unref(accuracy);
        GVariant* threshold = clientProperty(client, "DistanceThreshold");
        ASSERT_TRUE(threshold);
        EXPECT_EQ(g_variant_get_uint32(threshold), 100u);
        g_variant_unref(threshold);
    }

    // A position reaches both, exactly as set, on a later turn.
    ASSERT_TRUE(setLocation(31.2304161, 121.4737009, 45.5));
    ASSERT_TRUE(test::runUntil([&] { return !first.positions.empty() && !second.positions.empty(); }, 20s));
    EXPECT_EQ(first.positions[0], (std::array<double, 3>{31.2304161, 121.4737009, 45.5}));

    // Stopping one page's service leaves the other's client running.
    a.stopUserLocationService();
    EXPECT_EQ(first.reports.back(), "stop");
    // (Which of the two clients is a's depends on GeoClue's answer order.)
    ASSERT_TRUE(test::runUntil([&] { return active(1) != active(2); }, 20s));
    test::systemBusFence();  // what GeoClue sent the app before it answered has been handled
    EXPECT_TRUE(active(1) == true || active(2) == true);
    ASSERT_TRUE(setLocation(1.5, 2.5, 0));
    ASSERT_TRUE(test::runUntil([&] { return second.positions.size() == 2; }, 20s));
    test::systemBusFence();  // what GeoClue sent the app before it answered has been handled
    EXPECT_EQ(first.positions.size(), 1u);
}

TEST_F(GeoClueLocation, ServiceGoneDeletesItsClient) {
    startGeoClue();
    {
        GeoClueLocationService service;
        service.startUserLocationService();
        ASSERT_TRUE(test::runUntil([&] { return active(1) == true; }, 20s));
    }
    EXPECT_TRUE(test::runUntil([&] { return !active(1).has_value(); }, 20s)) << "client 1 still exists";
}

TEST_F(GeoClueLocation, AbsentGeoClueStillReportsTheStartAndIsNoted) {
    ASSERT_FALSE(bus->hasOwner(kGeoClue));
    test::LogCapture log;
    Recorder recorder;
    GeoClueLocationService service;
    service.setDelegate(&recorder);
    service.startUserLocationService();
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"start"}));
    ASSERT_TRUE(test::runUntil(
        [&] { return LocationRecord::shared().lastOutcome() == LocationRecord::Outcome::NotReachable; }, 30s));
    EXPECT_TRUE(log.contains("location: GeoClue"));
    EXPECT_EQ(LocationRecord::shared().authorizationState(), LocationRecord::kNotDetermined);
    test::systemBusFence();  // what GeoClue sent the app before it answered has been handled
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"start"}));
}

TEST_F(GeoClueLocation, RefusedStartIsNotedAsRefused) {
    startGeoClue();
    GVariant* reply = call(kManager, kMockInterface, "SetStartRefused", g_variant_new("(b)", TRUE));
    ASSERT_TRUE(reply);
    g_variant_unref(reply);
    test::LogCapture log;
    Recorder recorder;
    GeoClueLocationService service;
    service.setDelegate(&recorder);
    service.startUserLocationService();
    ASSERT_TRUE(test::runUntil(
        [&] { return LocationRecord::shared().lastOutcome() == LocationRecord::Outcome::Refused; }, 20s));
    EXPECT_EQ(LocationRecord::shared().authorizationState(), LocationRecord::kDenied);
    EXPECT_TRUE(log.contains("refused"));
    ASSERT_TRUE(setLocation(1, 2, 0));
    test::systemBusFence();  // what GeoClue sent the app before it answered has been handled
    EXPECT_TRUE(recorder.positions.empty());
}

TEST_F(GeoClueLocation, StopBeforeGeoClueAnsweredLeavesTheClientStopped) {
    startGeoClue();
    Recorder recorder;
    GeoClueLocationService service;
    service.setDelegate(&recorder);
    service.startUserLocationService();
    service.stopUserLocationService();
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"start", "stop"}));
    ASSERT_TRUE(test::runUntil([&] { return active(1).has_value(); }, 20s));
    ASSERT_TRUE(setLocation(1, 2, 0));
    test::systemBusFence();  // what GeoClue sent the app before it answered has been handled
    EXPECT_EQ(active(1), false);
    EXPECT_TRUE(recorder.positions.empty());
}

TEST_F(GeoClueLocation, ShippedDesktopEntryCarriesTheDesktopId) {
    // The location agent finds the app's name through the client's desktop
    // id: the shipped entry is that of the shell run without an app id.
    const std::string path =
        std::string(VELMORA_SOURCE_DIR) + "/data/" + applicationIdFromAppsid(std::nullopt) + ".desktop";
    GKeyFile* entry = g_key_file_new();
    ASSERT_TRUE(g_key_file_load_from_file(entry, path.c_str(), G_KEY_FILE_NONE, nullptr)) << path;
    gchar* name = g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr);
    gchar* exec = g_key_file_get_string(entry, G_KEY_FILE_DESKTOP_GROUP, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    EXPECT_STREQ(name, "Velmora");
    EXPECT_TRUE(exec && g_str_has_prefix(exec, "velmora-shell"));
    g_free(name);
    g_free(exec);
    g_key_file_free(entry);
}
