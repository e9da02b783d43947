// Map hand-off through real GIO: the process's XDG folders point into a
// temporary folder before GIO's first use, and desktop entries there play the
// map apps and the web browser. Each entry's program appends the address it
// was given to a file, which is what the tests read.
#include "bridge/bridge_commands.h"
#include "bridge/bridge_reply.h"
#include "pages/bridge/feature_service_commands.h"
#include "plugin/map_navigation_manager.h"
#include "support/main_loop.h"
#include "support/private_system_bus.h"
#include "support/recording_bridge_context.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Handler {
    const char* id;       // desktop file name without ".desktop"
    const char* scheme;   // x-scheme-handler/<scheme>
};
constexpr Handler kBaidu{"test-baidu-map", "baidumap"};
constexpr Handler kGaode{"test-gaode-map", "iosamap"};
constexpr Handler kGoogle{"test-google-map", "comgooglemaps"};
constexpr Handler kBrowser{"test-browser", "http"};

class MapHandOff : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = std::make_unique<test::TempFolder>();
        const fs::path& r = root->path();
        g_setenv("XDG_DATA_HOME", (r / "data").c_str(), TRUE);
        g_setenv("XDG_DATA_DIRS", (r / "system-data").c_str(), TRUE);
        g_setenv("XDG_CONFIG_HOME", (r / "config").c_str(), TRUE);
        g_setenv("XDG_CONFIG_DIRS", (r / "system-config").c_str(), TRUE);
        // The system map's web service, pointed at a name of our own (its
        // default is a public service).
        g_setenv("VELMORA_MAP_WEB_BASE", "http://maps.system.example", TRUE);
        // GIO tells the session bus about every launch: let it tell a private
        // one rather than start a bus of its own.
        std::string error;
        test::PrivateSystemBus* bus = test::PrivateSystemBus::shared(&error);
        ASSERT_TRUE(bus) << error;
        g_setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), TRUE);
        fs::create_directories(r / "data/applications");
        fs::create_directories(r / "config");
        const fs::path recorder = root->write("record.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" +
                                                              (r / "opened.txt").string() + "\"\n");
        fs::permissions(recorder, fs::perms::owner_all);
    }
    static void TearDownTestSuite() { root.reset(); }

    void SetUp() override {
        installHandlers({});
        std::error_code ec;
        fs::remove(root->path() / "opened.txt", ec);
        registerFeatureServiceCommands(registry);
    }
    void TearDown() override { installHandlers({}); }

    // Makes exactly these handlers the desktop's defaults and waits until
    // GIO has seen the change.
    static void installHandlers(const std::vector<Handler>& handlers) {
        const fs::path& r = root->path();
        for (const Handler* h : {&kBaidu, &kGaode, &kGoogle, &kBrowser}) {
            std::error_code ec;
            fs::remove(r / "data/applications" / (std::string(h->id) + ".desktop"), ec);
        }
        std::string defaults = "[Default Applications]\n";
        for (const Handler& h : handlers) {
            root->write("data/applications/" + std::string(h.id) + ".desktop",
                        "[Desktop Entry]\nType=Application\nName=" + std::string(h.id) + "\nExec=" +
                            (r / "record.sh").string() + " %u\nMimeType=x-scheme-handler/" + h.scheme +
                            ";\nNoDisplay=true\n");
            defaults += "x-scheme-handler/" + std::string(h.scheme) + "=" + h.id + ".desktop\n";
        }
        root->write("config/mimeapps.list", defaults);
        auto seen = [&] {
            for (const Handler* h : {&kBaidu, &kGaode, &kGoogle, &kBrowser}) {
                bool wanted = false;
                for (const Handler& w : handlers) wanted = wanted || std::string(w.scheme) == h->scheme;
                if (canOpenMapScheme(h->scheme) != wanted) return false;
            }
            return true;
        };
        ASSERT_TRUE(test::runUntil(seen, 20s)) << "GIO never saw the handlers";
    }

    static std::vector<std::string> opened() {
        std::ifstream in(root->path() / "opened.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Waits for `count` addresses to have been handed over.
    static std::vector<std::string> waitOpened(size_t count) {
        test::runUntil([&] { return opened().size() >= count; }, 20s);
        return opened();
    }
    // Whether a handler started for this test (record.sh in its folder) still runs.
    static bool handlerRunning() {
        const std::string script = (root->path() / "record.sh").string();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            // Read without a stream: a process that ends while it is read
            // makes the read fail (ESRCH), which a file stream throws.
            gchar* cmdline = nullptr;
            gsize length = 0;
            if (!g_file_get_contents((entry.path() / "cmdline").c_str(), &cmdline, &length, nullptr)) continue;
            const bool found = std::string(cmdline, length).find(script) != std::string::npos;
            g_free(cmdline);
            if (found) return true;
        }
        return false;
    }
    // What the calls before it opened: hands the system map over (always
    // opened), waits for it and for every handler started to have ended
    // (so any earlier launch has landed), and leaves the record empty for
    // the next calls.
    static std::vector<std::string> openedBeforeMarker() {
        const std::string marker =
            "http://maps.system.example/?saddr=1.000000,1.000000&daddr=1.000000,1.000000&dirflg=w";
        MapNavigationManager::sharedObject().iosMap({"1", "1", "1", "1"});
        test::waitUntil([&] {
            const auto lines = opened();
            return std::find(lines.begin(), lines.end(), marker) != lines.end() && !handlerRunning();
        }, "the marker address and every handler's end");
        std::vector<std::string> lines = opened();
        // The handlers run side by side: the marker need not land last.
        if (auto at = std::find(lines.begin(), lines.end(), marker); at != lines.end()) {
            lines.erase(at);
        } else {
            ADD_FAILURE() << "the marker address never arrived";
        }
        std::error_code ec;
        fs::remove(root->path() / "opened.txt", ec);
        return lines;
    }

    void dispatch(const std::string& name, const std::string& argument) {
        EXPECT_EQ(registry.dispatch(context, name, argument), DispatchOutcome::Ran) << name;
    }

    static inline std::unique_ptr<test::TempFolder> root;
    BridgeCommandRegistry registry;
    test::RecordingContext context;
};

}  // namespace

TEST_F(MapHandOff, NavigatorInfoTellsWhichMapAppsAreThere) {
    struct Case {
        std::vector<Handler> handlers;
        const char* answer;
    };
    const Case cases[] = {
        {{}, R"({"bMap":"false","aMap":"false","gMap":"false"})"},
        {{kBaidu}, R"({"bMap":"ture","aMap":"false","gMap":"false"})"},
        {{kBaidu, kGaode, kGoogle}, R"({"bMap":"ture","aMap":"ture","gMap":"ture"})"},
    };
    for (const Case& c : cases) {
        installHandlers(c.handlers);
        context.scripts.clear();
        dispatch("NavigatorInfo", "first,got");  // the reply function is the last field
        EXPECT_EQ(context.scripts, (std::vector<std::string>{*textReplyScript("got", c.answer)}));
    }
}

TEST_F(MapHandOff, RouteAddressesAreExact) {
    installHandlers({kBaidu, kGaode, kBrowser});
    dispatch("NavigatorBaiduPath", "39.915,116.403963,abc,121.473701");
    dispatch("appleNavigation", "31.230416,121.473701,-33.8688,151.2093");
    // Five fields: the destination longitude text is also the destination name.
    dispatch("NavigatorGaodePath", "39.9,116.3,天安门 广场,31.230416,121.473701");
    // The handlers run side by side: their records may come in any order.
    std::vector<std::string> lines = waitOpened(3);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "baidumap://map/direction?origin=39.915001,116.403961&destination=0.000000,121.473701"
                  "&mode=driving&src=Brenvale",
                  "http://maps.system.example/?saddr=31.230415,121.473701&daddr=-33.868801,151.209305&dirflg=w",
                  "iosamap://path?sourceApplication=Brenvale&sid=BGVIS1&slat=39.900002&slon=116.300003"
                  "&sname=%E5%A4%A9%E5%AE%89%E9%97%A8%20%E5%B9%BF%E5%9C%BA&did=BGVIS2&dlat=31.230415"
                  "&dlon=121.473701&dname=121.473701&dev=0&m=0&t=0",
              }));
}

TEST_F(MapHandOff, PlaceNamesCannotChangeTheGaodeRoute) {
    installHandlers({kGaode});
    // Without escaping, "&dlat=0" would override the destination and "#"
    // would cut the address short.
    dispatch("NavigatorGaodePath", "1,2,Gate&dlat=0,3,4,Hotel #5? \"A\"=B");
    EXPECT_EQ(waitOpened(1),
              (std::vector<std::string>{
                  "iosamap://path?sourceApplication=Brenvale&sid=BGVIS1&slat=1.000000&slon=2.000000"
                  "&sname=Gate%26dlat%3D0&did=BGVIS2&dlat=3.000000&dlon=4.000000"
                  "&dname=Hotel%20%235%3F%20%22A%22%3DB&dev=0&m=0&t=0",
              }));
}

TEST_F(MapHandOff, PlainHandOffsIgnoreTheirArgument) {
    installHandlers({kBaidu, kGaode, kGoogle});
    dispatch("NavigatorBaidu", "anything,at all");
    dispatch("NavigatorGaode", "");
    dispatch("NavigatorGoogle", "x");
    std::vector<std::string> lines = waitOpened(3);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"baidumap://map", "comgooglemaps://",
                                               "iosamap://rootmap?sourceApplication=Brenvale"}));
}

TEST_F(MapHandOff, MissingAppsAndShortRoutesOpenNothing) {
    installHandlers({kBrowser});
    dispatch("NavigatorBaidu", "");
    dispatch("NavigatorGaode", "");
    dispatch("NavigatorGoogle", "");
    dispatch("NavigatorBaiduPath", "1,2,3,4");
    dispatch("NavigatorGaodePath", "1,2,a,3,4,b");
    EXPECT_EQ(openedBeforeMarker(), std::vector<std::string>{});

    installHandlers({kBaidu, kGaode, kBrowser});
    dispatch("NavigatorBaiduPath", "1,2,3");
    dispatch("appleNavigation", "1,2,3");
    dispatch("NavigatorGaodePath", "1,2,a,3");
    EXPECT_EQ(openedBeforeMarker(), std::vector<std::string>{});
}

TEST_F(MapHandOff, SystemMapWithoutBrowserOpensNothingAndGoesOn) {
    installHandlers({});
    dispatch("appleNavigation", "1,2,3,4");
    installHandlers({kBrowser});
    EXPECT_EQ(openedBeforeMarker(), std::vector<std::string>{});
}
