// Location faults against our GeoClue template started by the bus on demand
// after a start delay (as the system bus starts GeoClue): GpsState waits for
// the start instead of answering "false", and the clients GeoClue is asked for
// carry the running app's own application id.
#include "app/app_schemes.h"
#include "plugin/geoclue_location_service.h"
#include "plugin/is_location_gps.h"
#include "plugin/location_record.h"
#include "support/bus_daemon.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const char* kGeoClue = "org.freedesktop.GeoClue2";

// A private bus playing the system bus, which starts our GeoClue template on
// demand 0.3 s after it is asked to; set up before anything in the process
// opens the system bus, gone with the process.
class ActivatingSystemBus : public ::testing::Environment {
public:
    void SetUp() override {
        gchar* made = g_dir_make_tmp("velmora-geoclue-XXXXXX", nullptr);
        ASSERT_TRUE(made);
        root_ = made;
        g_free(made);
        const std::filesystem::path script = root_ / "start-geoclue";
        {
            std::ofstream out(script);
            // The bus tells the service its address in DBUS_STARTER_ADDRESS;
            // the daemon's own output (a pipe read once) is no place for the
            // mock's log of calls.
            out << "#!/bin/sh\nsleep 0.3\nDBUS_SYSTEM_BUS_ADDRESS=\"$DBUS_STARTER_ADDRESS\" exec /usr/bin/python3 -m "
                   "dbusmock --system -t '"
                << VELMORA_FIXTURES << "/dbusmock/geoclue2.py' >/dev/null\n";
        }
        g_chmod(script.c_str(), 0755);
        std::filesystem::create_directories(root_ / "services");
        {
            std::ofstream out(root_ / "services" / "org.freedesktop.GeoClue2.service");
            out << "[D-BUS Service]\nName=org.freedesktop.GeoClue2\nExec=" << script.string() << "\n";
        }
        std::string failure;
        daemon_ = test::BusDaemon::start(
            test::BusDaemon::openConfig(test::BusDaemon::Kind::System, (root_ / "services").string()),
            test::BusDaemon::Errors::Silenced, failure);
        ASSERT_TRUE(daemon_) << failure;
        g_setenv("DBUS_SYSTEM_BUS_ADDRESS", daemon_->address().c_str(), TRUE);
    }
    void TearDown() override {
        daemon_.reset();  // GeoClue's stand-in leaves with its bus
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
    std::unique_ptr<test::BusDaemon> daemon_;
};

[[maybe_unused]] ::testing::Environment* const kBus = ::testing::AddGlobalTestEnvironment(new ActivatingSystemBus);

GDBusConnection* systemBus() {
    static GDBusConnection* bus = [] {
        GError* error = nullptr;
        GDBusConnection* made = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
        if (!made) ADD_FAILURE() << "no system bus: " << (error ? error->message : "?");
        g_clear_error(&error);
        return made;
    }();
    return bus;
}

bool geoClueRuns() {
    GVariant* reply = g_dbus_connection_call_sync(systemBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kGeoClue), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

class ServiceFaultsLocation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(systemBus());
        LocationRecord::shared().reset();
    }
    // The GeoClue the bus started ends with the test: stopped by its id.
    void TearDown() override {
        GVariant* reply = g_dbus_connection_call_sync(
            systemBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetConnectionUnixProcessID", g_variant_new("(s)", kGeoClue), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 pid = 0;
            g_variant_get(reply, "(u)", &pid);
            g_variant_unref(reply);
            if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
            EXPECT_TRUE(test::runUntil([] { return !geoClueRuns(); }, 20s));
        }
        LocationRecord::shared().reset();
    }

    std::string gps() {
        std::optional<std::string> got;
        IsLocationGPS::sharedObject().retanIsOpenGPS([&](const std::string& a) { got = a; });
        EXPECT_TRUE(test::runUntil([&] { return got.has_value(); }, 30s));
        auto parsed = nlohmann::json::parse(got.value_or("{}"), nullptr, false);
        return parsed.is_object() ? parsed.value("gps", std::string("missing")) : "not JSON";
    }

    std::string desktopIdOfFirstClient() {
        GVariant* reply = g_dbus_connection_call_sync(
            systemBus(), kGeoClue, "/org/freedesktop/GeoClue2/Client/1", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.freedesktop.GeoClue2.Client", "DesktopId"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (!reply) return "(no client)";
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string out = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? g_variant_get_string(value, nullptr) : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return out;
    }
};

}  // namespace

TEST_F(ServiceFaultsLocation, GpsStateWaitsForGeoClueToBeStarted) {
    ASSERT_FALSE(geoClueRuns());
    EXPECT_EQ(gps(), "true") << "the first answer, while GeoClue was still starting";
    EXPECT_TRUE(geoClueRuns());
    EXPECT_EQ(gps(), "true");
}

TEST_F(ServiceFaultsLocation, GeoClueIsAskedUnderTheRunningAppsId) {
    // Without a registered application: the bundle's id.
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("Info.json", R"({"CFBundleIdentifier": "com.example.VelmoraDemo"})");
    {
        GeoClueLocationService service;
        service.startUserLocationService();
        ASSERT_TRUE(test::runUntil([&] { return desktopIdOfFirstClient() == "com.example.VelmoraDemo"; }, 30s))
            << desktopIdOfFirstClient();
        service.stopUserLocationService();
    }
    // A running application: its own id, whatever the bundle says.
    GApplication* app = g_application_new("com.example.OtherApp", G_APPLICATION_NON_UNIQUE);
    ASSERT_EQ(g_application_get_default(), app);
    EXPECT_EQ(runningApplicationId(), "com.example.OtherApp");
    {
        GeoClueLocationService service;
        service.startUserLocationService();
        const std::string second = "/org/freedesktop/GeoClue2/Client/2";
        ASSERT_TRUE(test::runUntil(
            [&] {
                GVariant* reply = g_dbus_connection_call_sync(
                    systemBus(), kGeoClue, second.c_str(), "org.freedesktop.DBus.Properties", "Get",
                    g_variant_new("(ss)", "org.freedesktop.GeoClue2.Client", "DesktopId"), G_VARIANT_TYPE("(v)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                if (!reply) return false;
                GVariant* value = nullptr;
                g_variant_get(reply, "(v)", &value);
                const bool match = g_strcmp0(g_variant_get_string(value, nullptr), "com.example.OtherApp") == 0;
                g_variant_unref(value);
                g_variant_unref(reply);
                return match;
            },
            30s));
        service.stopUserLocationService();
    }
    g_object_unref(app);
}
