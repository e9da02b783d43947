// appleNavigation opens a route on a map web service that can load and that
// understands saddr, daddr and dirflg: a public one by default, the one that
// VELMORA_MAP_WEB_BASE names otherwise (here the loopback server).
#include "bridge/bridge_commands.h"
#include "pages/bridge/feature_service_commands.h"
#include "platform/http_client.h"
#include "platform/system_opener.h"
#include "platform/velmora_hosts.h"
#include "plugin/map_navigation_manager.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/recording_bridge_context.h"

#include <glib.h>
#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

class ServiceFaultsMaps : public ::testing::Test {
protected:
    void SetUp() override {
        g_unsetenv("VELMORA_MAP_WEB_BASE");
        systemOpener() = [this](const std::string& address) {
            opened.push_back(address);
            return true;
        };
        registerFeatureServiceCommands(registry);
    }
    void TearDown() override {
        g_unsetenv("VELMORA_MAP_WEB_BASE");
        resetSystemOpener();
    }

    BridgeCommandRegistry registry;
    test::RecordingContext context;
    std::vector<std::string> opened;
};

}  // namespace

TEST_F(ServiceFaultsMaps, TheDefaultMapServiceIsAPublicOneThatTakesTheRoute) {
    const std::optional<std::string> address = systemMapRouteAddress({"31.230416", "121.473701", "-33.8688", "151.2093"});
    ASSERT_TRUE(address);
    GUri* uri = g_uri_parse(address->c_str(), G_URI_FLAGS_NONE, nullptr);
    ASSERT_TRUE(uri) << *address;
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const std::string scheme = g_uri_get_scheme(uri);
    g_uri_unref(uri);
    EXPECT_EQ(scheme, "https");
    for (const char* reserved : {".example", ".invalid", ".test", ".localhost", "localhost"}) {
        EXPECT_FALSE(g_str_has_suffix(host.c_str(), reserved)) << host << " is a reserved name";
    }
    EXPECT_EQ(*address, std::string(hosts::kDefaultMapWebBase) +
                            "/?saddr=31.230415,121.473701&daddr=-33.868801,151.209305&dirflg=w");
}

TEST_F(ServiceFaultsMaps, TheEnvironmentNamesTheMapServiceAndItsRouteLoads) {
    test::LoopbackServer server;
    server.reply("/", test::CannedReply::html("<html><body>route</body></html>"));
    g_setenv("VELMORA_MAP_WEB_BASE", (server.baseUrl() + "/").c_str(), TRUE);
    EXPECT_EQ(registry.dispatch(context, "appleNavigation", "31.230416,121.473701,-33.8688,151.2093"),
              DispatchOutcome::Ran);
    ASSERT_TRUE(test::runUntil([&] { return !opened.empty(); }, 10s));
    EXPECT_EQ(opened, (std::vector<std::string>{server.url("/?saddr=31.230415,121.473701&daddr=-33.868801,151.209305"
                                                           "&dirflg=w")}));
    // The address loads: the service gets the route's three fields.
    std::optional<unsigned> status;
    http::get(opened.front(), http::Options{}, [&](const http::Response& response) { status = response.status; });
    ASSERT_TRUE(test::runUntil([&] { return status.has_value(); }, 10s));
    EXPECT_EQ(*status, 200u);
    ASSERT_EQ(server.requestsTo("/").size(), 1u);
    const std::map<std::string, std::string> query = server.requestsTo("/").front().query;
    EXPECT_EQ(query.at("saddr"), "31.230415,121.473701");
    EXPECT_EQ(query.at("daddr"), "-33.868801,151.209305");
    EXPECT_EQ(query.at("dirflg"), "w");
}
