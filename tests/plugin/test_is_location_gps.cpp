// The location-permission answer against our GeoClue template on a private
// system bus, and the template itself as the location code will use it.
#include "plugin/is_location_gps.h"
#include "plugin/location_record.h"
#include "support/main_loop.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Well-known bus name under which the dbusmock template is started and which every call below
// targets.
const std::string kGeoClue = "org.freedesktop.GeoClue2";
const std::string kManager = "/org/freedesktop/GeoClue2/Manager";

// Builds the dbusmock arguments: the template path always, plus "-p" and a JSON parameter string
// only when one is given; for example {"AvailableAccuracyLevel": 0} yields -t, the template, -p,
// that JSON.
std::vector<std::string> geoClueArguments(const std::string& parameters = "") {
    std::vector<std::string> args = {"-t", std::string(VELMORA_FIXTURES) + "/dbusmock/geoclue2.py"};
    if (!parameters.empty()) args.insert(args.end(), {"-p", parameters});
    return args;
}

class LocationPermission : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        bus = test::PrivateSystemBus::shared(&error);
        // Fails the test before LocationRecord is touched if the private system bus could not be
        // started.
        ASSERT_TRUE(bus) << error;
        // The shared record lives across tests, so it is cleared before and after each one;
        // otherwise a verdict noted in one test would change another's gps answer.
        LocationRecord::shared().reset();
    }
    void TearDown() override { LocationRecord::shared().reset(); }

    std::string gps() {
        std::optional<std::string> got;
        // The callback only stores the text; whether it ran synchronously is checked right after.
        IsLocationGPS::sharedObject().retanIsOpenGPS([&](const std::string& a) { got = a; });
        EXPECT_FALSE(got) << "answered inside the call";
        EXPECT_TRUE(test::runUntil([&] { return got.has_value(); }, 20s));
        // A missing answer parses as an empty object, which the size check and the "missing"
        // default then report instead of a throw.
        auto parsed = nlohmann::json::parse(got.value_or("{}"));
        // Exactly one key is allowed, so any extra field in the answer fails here.
        EXPECT_EQ(parsed.size(), 1u);
        return parsed.value("gps", std::string("missing"));
    }

    // What the location code does with a client: make it, start it, and
    // note GeoClue's verdict in the record.
    GVariant* callGeoClue(const std::string& path, const std::string& interface, const std::string& method,
                          GVariant* parameters, GError** error) {
        // A timeout of -1 uses GDBus's default; error may be null when the caller ignores the
        // reason.
        return g_dbus_connection_call_sync(bus->connection(), kGeoClue.c_str(), path.c_str(), interface.c_str(),
                                           method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                                           nullptr, error);
    }
    std::string createClient() {
        GVariant* reply = callGeoClue(kManager, "org.freedesktop.GeoClue2.Manager", "CreateClient", nullptr, nullptr);
        // An empty string signals that CreateClient failed; callers assert on that.
        if (!reply) return "";
        const gchar* path = nullptr;
        // &o borrows the path from the reply, so it is copied into out before the reply is
        // released.
        g_variant_get(reply, "(&o)", &path);
        std::string out = path;
        g_variant_unref(reply);
        return out;
    }
    bool startClient(const std::string& client, std::string* errorName = nullptr) {
        GError* error = nullptr;
        GVariant* reply = callGeoClue(client, "org.freedesktop.GeoClue2.Client", "Start", nullptr, &error);
        if (reply) {
            g_variant_unref(reply);
            // A successful Start is noted as accepted, the verdict that the location code records.
            LocationRecord::shared().noteStartAccepted();
            return true;
        }
        if (errorName) {
            // Returns null when the error did not come from the remote side, which leaves an empty
            // name.
            gchar* name = g_dbus_error_get_remote_error(error);
            *errorName = name ? name : "";
            g_free(name);
        }
        g_clear_error(&error);
        // Every failure is noted as refused, whatever the error was, including a call to a client
        // that does not exist.
        LocationRecord::shared().noteStartRefused();
        return false;
    }

    test::PrivateSystemBus* bus = nullptr;
};

}  // namespace

TEST_F(LocationPermission, WithoutGeoClueLocationIsOff) {
    // No mock owns the GeoClue name in this test, so the answer is false.
    EXPECT_EQ(gps(), "false");
}

TEST_F(LocationPermission, AccuracyLevelZeroMeansOff) {
    test::DbusMock geoclue(geoClueArguments(R"({"AvailableAccuracyLevel": 0})"), kGeoClue);
    ASSERT_TRUE(geoclue.running()) << geoclue.error;
    // Accuracy level 0 reaches the template as a parameter given at start-up.
    EXPECT_EQ(gps(), "false");
    // Even after GeoClue accepted a start, level 0 means location is off.
    LocationRecord::shared().noteStartAccepted();
    // The accepted verdict noted just above does not override level 0.
    EXPECT_EQ(gps(), "false");
}

TEST_F(LocationPermission, FollowsWhatGeoClueSaidToOurStarts) {
    test::DbusMock geoclue(geoClueArguments(), kGeoClue);
    ASSERT_TRUE(geoclue.running()) << geoclue.error;
    EXPECT_EQ(gps(), "true") << "nothing started yet: not determined";

    // SetStartRefused makes the template refuse Start on any client until it is switched back.
    ASSERT_TRUE(geoclue.call(kManager, "org.freedesktop.DBus.Mock", "SetStartRefused", g_variant_new("(b)", TRUE)))
        << geoclue.error;
    const std::string client = createClient();
    ASSERT_FALSE(client.empty());
    std::string refusal;
    // The refusal comes back as a D-Bus AccessDenied error and is noted as refused, which turns
    // gps to false.
    EXPECT_FALSE(startClient(client, &refusal));
    EXPECT_EQ(refusal, "org.freedesktop.DBus.Error.AccessDenied");
    EXPECT_EQ(gps(), "false");

    ASSERT_TRUE(geoclue.call(kManager, "org.freedesktop.DBus.Mock", "SetStartRefused", g_variant_new("(b)", FALSE)))
        << geoclue.error;
    // The same client is started again once refusals are off; the accepted verdict replaces the
    // refusal, so the latest verdict decides.
    EXPECT_TRUE(startClient(client));
    EXPECT_EQ(gps(), "true");
}

TEST_F(LocationPermission, TemplateSendsLocationsToActiveClientsOnly) {
    test::DbusMock geoclue(geoClueArguments(), kGeoClue);
    ASSERT_TRUE(geoclue.running()) << geoclue.error;
    const std::string active = createClient();
    const std::string idle = createClient();
    // Two CreateClient calls must give distinct object paths.
    ASSERT_NE(active, idle);

    std::vector<std::string> updated;  // "client new-location"
    // Subscribes to LocationUpdated from the GeoClue name on any object path; the callback records
    // the emitting client and the new location.
    guint subscription = g_dbus_connection_signal_subscribe(
        bus->connection(), kGeoClue.c_str(), "org.freedesktop.GeoClue2.Client", "LocationUpdated", nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params,
           gpointer data) {
            const gchar* next = nullptr;
            // The signal carries the old and new location paths; passing null skips the old one,
            // so only the new one is read.
            g_variant_get(params, "(&o&o)", nullptr, &next);
            // data is &updated, which lives until the unsubscribe at the end of this test.
            static_cast<std::vector<std::string>*>(data)->push_back(std::string(path) + " " + next);
        },
        &updated, nullptr);
    // Only this client is started; idle never is.
    ASSERT_TRUE(startClient(active));
    GVariant* reply = callGeoClue(kManager, "org.freedesktop.DBus.Mock", "SetLocation",
                                  g_variant_new("(ddd)", 31.230416, 121.473701, 90.0), nullptr);
    ASSERT_TRUE(reply);
    const gchar* location = nullptr;
    // SetLocation answers with the object path of the location it created.
    g_variant_get(reply, "(&o)", &location);
    const std::string locationPath = location;
    g_variant_unref(reply);

    EXPECT_TRUE(test::runUntil([&] { return !updated.empty(); }, 10s));
    // Exactly one entry means the idle client had received no update by this point.
    EXPECT_EQ(updated, (std::vector<std::string>{active + " " + locationPath}));

    reply = callGeoClue(locationPath, "org.freedesktop.DBus.Properties", "GetAll",
                        g_variant_new("(s)", "org.freedesktop.GeoClue2.Location"), nullptr);
    ASSERT_TRUE(reply);
    // GetAll replies with a single a{sv}; child 0 is that dictionary, looked up below by key and
    // type.
    GVariant* props = g_variant_get_child_value(reply, 0);
    double latitude = 0, longitude = 0, heading = 0;
    EXPECT_TRUE(g_variant_lookup(props, "Latitude", "d", &latitude));
    EXPECT_TRUE(g_variant_lookup(props, "Longitude", "d", &longitude));
    EXPECT_TRUE(g_variant_lookup(props, "Heading", "d", &heading));
    EXPECT_DOUBLE_EQ(latitude, 31.230416);
    EXPECT_DOUBLE_EQ(longitude, 121.473701);
    EXPECT_DOUBLE_EQ(heading, 90.0);
    g_variant_unref(props);
    g_variant_unref(reply);
    g_dbus_connection_signal_unsubscribe(bus->connection(), subscription);
}
