// Location on real pages under Xvfb: which page hears positions while it is
// covered, what a covered or closed page keeps doing, and the whole path from
// a page's script through the bridge to GeoClue (our template on a private
// system bus) and back, in both engines.
#include "bridge/bridge_commands.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/location/location_tracking.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/private_system_bus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

// The page keeps every reply in window.replies, tagged by which reply function ran, so a test can
// tell a GetGPS answer from a GetScan one. Replacing alert with a flag setter lets a test see
// whether an injected script ran, with no dialog. callModern posts through the message handler of
// the given name; callLegacy sends the same command by navigating to a zqbridge: address instead.
const char* kPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
window.replies = [];
window.pos = function(a, b) { window.replies.push('pos:' + a + ',' + b); };
window.scan = function(a, b) { window.replies.push('scan:' + a + ',' + b); };
window.alert = function() { window.alerted = true; };
function callModern(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
function callLegacy(name, args) { location.href = 'zqbridge:%23%23//' + name + '/?' + args; }
</script>ready</body></html>)";

// Reads window.replies back through a script. Parsing without exceptions turns unreadable text
// into a discarded value, which is not an array, so the result is then empty rather than a thrown
// error. An empty vector therefore means either no reply yet or text that could not be read.
std::vector<std::string> replies(WebKitWebView* view) {
    auto parsed = nlohmann::json::parse(runJs(view, "JSON.stringify(window.replies)"), nullptr, false);
    std::vector<std::string> out;
    if (parsed.is_array()) {
        for (const auto& r : parsed) out.push_back(r.get<std::string>());
    }
    return out;
}

// Builds the strings.xml that a page opened afterwards reads: a sample every 1 s and an upload
// every 2 s to uploadUrl. With legacy it also sets OldVersionWebView, which puts the page on the
// legacy engine.
std::string configuration(const std::string& uploadUrl, bool legacy) {
    return std::string("<r>") + (legacy ? "<string name=\"OldVersionWebView\">1</string>" : "") +
           "<string name=\"GPSGrabInterval\">1</string><string name=\"GPSPostInterval\">2</string>"
           "<string name=\"GpsPostUrl\">" + uploadUrl + "</string></r>";
}

// A scripted service that notes its stop and its end, so a test can follow a
// service that a closed page dropped.
class TrackedService : public sdk::ScriptedLocationService {
public:
    // Adds itself to the fixture's list when made, so the list is in the order the environment's
    // factory made services, which is the order service(i) relies on.
    TrackedService(std::vector<TrackedService*>& live, std::vector<std::string>& events)
        : live_(live), events_(events) {
        live_.push_back(this);
    }
    // Records whether it died while still running. It overwrites its entry with null instead of
    // erasing it, so later entries keep their indexes and a test can check services.at(0) ==
    // nullptr to show the service is gone.
    ~TrackedService() override {
        events_.push_back(isRunning() ? "gone while running" : "gone");
        std::replace(live_.begin(), live_.end(), this, static_cast<TrackedService*>(nullptr));
    }

protected:
    // Stops are counted apart from destruction, so a test can assert that a dropped page's service
    // stopped exactly once before it went.
    void didStop() override { events_.push_back("stop"); }

private:
    // Both refer to fixture members, so every service must be destroyed before those vectors are.
    std::vector<TrackedService*>& live_;
    std::vector<std::string>& events_;
};

// Runs one real page per test with a manual timer source and a factory that hands out
// TrackedService objects, so positions come only when a test delivers them and timers fire only on
// clock.advance.
class LocationPageLifecycle : public ::testing::Test {
protected:
    // The location environment is global: it is saved before the timer source and service factory
    // are replaced, and put back in TearDown. Without a display the test is skipped.
    void SetUp() override {
        if (!world.openWorld()) GTEST_SKIP() << "no display";
        saved = locationEnvironment();
        locationEnvironment().timers = &clock;
        locationEnvironment().makeService = [this] { return std::make_unique<TrackedService>(services, events); };
        world.server.reply("/page", test::CannedReply::html(kPage));
        world.server.reply("/gps", test::CannedReply::json("{}"));
        world.sandbox.writeBundleFile("strings.xml", configuration(world.server.url("/gps"), false));
    }
    void TearDown() override {
        // The page is released before the world closes, and closed pages that kept tracking are
        // cleared before the saved environment comes back.
        page.reset();
        world.closeWorld();
        PageLocation::closedPages().clear();
        locationEnvironment() = saved;
    }

    void open() {
        page = world.showPage(world.server.url("/page"));
        ASSERT_TRUE(world.waitLoaded(*page, world.server.url("/page")));
    }
    void dispatch(HwOnePageViewController& on, const char* name, const std::string& argument) {
        // Goes through the same registry the bridge uses, and names the command if it did not run.
        EXPECT_EQ(BridgeCommandRegistry::shared().dispatch(on, name, argument), DispatchOutcome::Ran) << name;
    }
    // Covers the page with a second one pushed on top of it.
    std::shared_ptr<HwOnePageViewController> cover() {
        // The second controller is pushed with no animation; pushing it covers the first page and
        // gives the new page a service of its own, as the count of two in the first test shows.
        auto top = std::make_shared<HwOnePageViewController>();
        top->setCurrentUrlStr(world.server.url("/page"));
        world.nav->pushViewController(top, false);
        return top;
    }
    // at() throws if fewer than i+1 services were made; an entry is null once its service is
    // destroyed, so callers drop nulls first where pages come and go.
    sdk::ScriptedLocationService& service(size_t i = 0) { return *services.at(i); }
    // Waits up to 20 s of real time, since uploads go over HTTP even though the timers that start
    // them are manual.
    bool waitUploads(size_t count) {
        return test::runUntil([&] { return world.server.requestsTo("/gps").size() >= count; }, 20s);
    }
    // The last request's gps form field as JSON; at() throws if that field is missing.
    nlohmann::json lastUpload() {
        return nlohmann::json::parse(world.server.requestsTo("/gps").back().form.at("gps"));
    }

    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> page;
    LocationEnvironment saved;
    ManualTimerSource clock;
    // Raw pointers to the services the factory made, in creation order.
    std::vector<TrackedService*> services;
    std::vector<std::string> events;
};

}  // namespace

TEST_F(LocationPageLifecycle, CoveredPageHearsNoPositionsButKeepsUploading) {
    open();
    dispatch(*page, "OpenGPS", "u1");
    ASSERT_EQ(services.size(), 1u) << "the service is made at the page's first appearance";
    service().deliver(31.5, 121.5);
    dispatch(*page, "GetGPS", "pos");
    auto top = cover();
    // Covering the page made a second service, for the page on top.
    ASSERT_EQ(services.size(), 2u);
    // Reaches only the page on screen: the covered page neither answers nor records.
    service().deliver(40, 50);
    // What the position queued runs now; the replies are read by a script
    // that runs after any reply script sent before it.
    test::drainPending();
    EXPECT_TRUE(replies(page->activeWebView()).empty());
    ASSERT_TRUE(page->location().locBase);
    // The covered page still holds the first delivery, formatted with six decimals; 40 never
    // reached it.
    EXPECT_EQ(page->location().locBase->locLat(), "31.500000");

    // It keeps sampling its last position and uploading.
    clock.advance(2);
    // With a sample every 1 s and an upload every 2 s, advancing 2 s takes two samples of 31.5 and
    // then uploads them, hence a list of two.
    ASSERT_TRUE(waitUploads(1));
    auto posted = lastUpload();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1]["lat"], "31.500000");

    // CloseGPS from the covered page ends its uploads.
    dispatch(*page, "CloseGPS", "");
    EXPECT_FALSE(page->location().isUploading());
    EXPECT_FALSE(page->location().isSampling());
    // Lets an upload already sent finish, so the count below only grows if a new one starts.
    test::runUntil([&] { return !page->location().hasUploadInFlight(); });
    clock.advance(10);
    // Fence: an upload due at that tick would reach the server before the
    // fence's request is answered.
    ASSERT_TRUE(test::httpFence(world.server));
    EXPECT_EQ(world.server.requestsTo("/gps").size(), 1u);
}

TEST_F(LocationPageLifecycle, AnswerGoesToTheLastReplyFunctionInBothEngines) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "modern");
        world.sandbox.writeBundleFile("strings.xml", configuration(world.server.url("/gps"), legacy));
        open();
        // The previous round's page and its service are gone by now; dropping null entries makes
        // service() refer to this page's service.
        services.erase(std::remove(services.begin(), services.end(), nullptr), services.end());
        ASSERT_EQ(page->engine(), legacy ? WebEngine::Legacy : WebEngine::Modern);
        dispatch(*page, "GetGPS", "pos");
        dispatch(*page, "GetScan", "scan");  // no drawer here: only the reply function changes
        service().deliver(31.2304161, 121.4737009);
        ASSERT_TRUE(test::runUntil([&] { return !replies(page->activeWebView()).empty(); }, 20s));
        // The answer went to scan, the reply function named last; 31.2304161 and 121.4737009 come
        // out rounded to six decimals as 31.230416 and 121.473701.
        EXPECT_EQ(replies(page->activeWebView()), (std::vector<std::string>{"scan:31.230416,121.473701"}));
        // A lone answer with no OpenGPS leaves the service stopped.
        EXPECT_FALSE(service().isRunning());
        page.reset();
    }
}

TEST_F(LocationPageLifecycle, ClosedTrackingPageGoesOnWithoutItsView) {
    open();
    dispatch(*page, "OpenGPS", "u1");
    service().deliver(1, 2);
    dispatch(*page, "GetGPS", "pos");
    auto top = cover();
    // The page leaves for good while an answer is pending and tracking runs.
    world.nav->popViewControllerAnimated(false);
    top.reset();
    std::weak_ptr<HwOnePageViewController> gone = page;
    world.nav.reset();
    page.reset();
    test::runUntil([&] { return gone.expired(); });
    ASSERT_TRUE(gone.expired());
    // The location part outlives its controller in the closed-page list, which TearDown clears.
    ASSERT_EQ(PageLocation::closedPages().size(), 1u);
    // No position could reach a closed page: its service stopped and went.
    EXPECT_EQ(services.at(0), nullptr);
    EXPECT_EQ(std::count(events.begin(), events.end(), "stop"), 1) << "the tracking page's service stopped";
    EXPECT_EQ(std::count(events.begin(), events.end(), "gone while running"), 0);

    // Uploads go on without a view: two 1 s samples of the earlier position, still tagged with the
    // id given to OpenGPS.
    clock.advance(2);
    ASSERT_TRUE(waitUploads(1));
    auto posted = lastUpload();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0]["userid"], "u1");
}

TEST_F(LocationPageLifecycle, IdleTimerIsSwitchedOffOnce) {
    open();
    dispatch(*page, "GetGPS", "pos");
    auto top = cover();
    dispatch(*top, "OpenGPS", "u2");
    dispatch(*page, "OpenGPS", "u1");
    // Two pages started tracking, yet the idle timer was switched off only once in total.
    EXPECT_EQ(idleTimerSwitchOffs(), 1);
}

// ---- End to end through GeoClue ---------------------------------------------

namespace {

// Uses a GeoClue mock on a private system bus instead of a scripted service, so the bridge, the
// location code and the reply path all run.
class LocationBridgeEndToEnd : public ::testing::Test {
protected:
    // The private bus is shared by the suite and started once; a failure is kept and reported by
    // each test's SetUp.
    static void SetUpTestSuite() {
        std::string error;
        if (!test::PrivateSystemBus::shared(&error)) suiteError = error;
    }
    void SetUp() override {
        ASSERT_TRUE(suiteError.empty()) << suiteError;
        if (!world.openWorld()) GTEST_SKIP() << "no display";
        world.server.reply("/page", test::CannedReply::html(kPage));
        world.server.reply("/gps", test::CannedReply::json("{}"));
        // Starts the D-Bus mock with the GeoClue2 template from the fixtures, then sets the
        // position it reports with the mock's SetLocation call.
        geoclue = std::make_unique<test::DbusMock>(
            std::vector<std::string>{"-t", std::string(VELMORA_FIXTURES) + "/dbusmock/geoclue2.py"},
            "org.freedesktop.GeoClue2");
        ASSERT_TRUE(geoclue->running()) << geoclue->error;
        ASSERT_TRUE(geoclue->call("/org/freedesktop/GeoClue2/Manager", "org.freedesktop.DBus.Mock", "SetLocation",
                                  g_variant_new("(ddd)", 31.2304161, 121.4737009, 0.0)))
            << geoclue->error;
    }
    // This fixture never replaces the location environment, so unlike the other one there is
    // nothing to restore.
    void TearDown() override {
        page.reset();
        world.closeWorld();
        PageLocation::closedPages().clear();
    }
    WebKitWebView* open(bool legacy) {
        // The configuration picks the engine, so it is written before each page is shown.
        world.sandbox.writeBundleFile("strings.xml", configuration(world.server.url("/gps"), legacy));
        page = world.showPage(world.server.url("/page"));
        EXPECT_TRUE(world.waitLoaded(*page, world.server.url("/page")));
        return page->activeWebView();
    }

    static inline std::string suiteError;
    test::PageWorld world;
    std::shared_ptr<HwOnePageViewController> page;
    std::unique_ptr<test::DbusMock> geoclue;
};

}  // namespace

TEST_F(LocationBridgeEndToEnd, GetGPSAnswersThroughBothTransports) {
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "zqbridge: navigation" : "message handler");
        WebKitWebView* view = open(legacy);
        ASSERT_TRUE(view);
        runJs(view, legacy ? "callLegacy('GetGPS', 'pos')" : "callModern('GetGPS', 'pos')");
        ASSERT_TRUE(test::runUntil([&] { return !replies(view).empty(); }, 20s));
        EXPECT_EQ(replies(view), (std::vector<std::string>{"pos:31.230416,121.473701"}));
        page.reset();
    }
}

TEST_F(LocationBridgeEndToEnd, OpenGPSUploadsReachTheServer) {
    WebKitWebView* view = open(false);
    ASSERT_TRUE(view);
    runJs(view, "callModern('OpenGPS', 'user-7')");
    ASSERT_TRUE(test::runUntil(
        [&] {
            for (const auto& r : world.server.requestsTo("/gps")) {
                // A request without a gps field counts as an empty list instead of throwing.
                auto list = nlohmann::json::parse(r.form.count("gps") ? r.form.at("gps") : "[]", nullptr, false);
                if (list.is_array() && !list.empty()) return true;
            }
            return false;
        },
        20s));
    // The earliest uploads can carry an empty list, so the wait above looks for a request with at
    // least one sample.
    auto list = nlohmann::json::parse(world.server.requestsTo("/gps").back().form.at("gps"));
    EXPECT_EQ(list[0]["userid"], "user-7");
    EXPECT_EQ(list[0]["lat"], "31.230416");
    runJs(view, "callModern('CloseGPS', '')");
    EXPECT_TRUE(test::runUntil([&] { return !page->location().isUploading(); }));
}

TEST_F(LocationBridgeEndToEnd, HostileReplyNameGetsNoReplyAndRunsNoScript) {
    WebKitWebView* view = open(false);
    ASSERT_TRUE(view);
    test::LogCapture log;
    // The reply name holds a closing quote and an alert call, which would run if the name went
    // into the reply script as plain text.
    runJs(view, "callModern('GetGPS', \"x');alert(1)//\")");
    // A log line that mentions a coordinate marks that the answer was produced.
    ASSERT_TRUE(test::runUntil([&] { return log.contains("coordinate"); }, 20s));
    // Fence: whatever the answer queued has run, and a reply script sent to
    // the page has run before this round trip ends.
    test::drainPending();
    test::pageFence(view);
    EXPECT_TRUE(log.contains("refusing reply"));
    // window.alerted was never set, so the injected call did not run.
    EXPECT_EQ(runJs(view, "String(window.alerted)"), "undefined");
    EXPECT_TRUE(replies(view).empty());
}
