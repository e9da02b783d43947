// A page's location features against a scripted location service, a clock
// that moves only when told, and a real HTTP server on 127.0.0.1: the
// command and report sequences, the samples, and the uploads.
#include "bridge/bridge_reply.h"
#include "pages/location/location_tracking.h"
#include "services/hw_tools.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <clocale>
#include <functional>
#include <set>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Runs a page's location part with no web view: a manual timer source, a factory that keeps a raw
// pointer to each scripted service it makes, a clock that returns now, and a loopback server that
// answers uploads with an empty JSON object.
class LocationWorld {
public:
    LocationWorld() {
        saved = locationEnvironment();
        locationEnvironment().timers = &clock;
        locationEnvironment().makeService = [this] {
            auto service = std::make_unique<sdk::ScriptedLocationService>();
            services.push_back(service.get());
            return service;
        };
        // Sample times come from now, so two samples get different times only when a test moves
        // it.
        locationEnvironment().clock = [this] { return now; };
        server.reply("/gps", test::CannedReply::json("{}"));
    }
    // The body runs before any member is destroyed, so pages and closed pages are dropped while
    // the server and the timer source still exist.
    ~LocationWorld() {
        pages.clear();
        PageLocation::closedPages().clear();
        locationEnvironment() = saved;
    }

    // A page's location part, on screen, answering into `answers` through
    // the reply function of this moment.
    std::shared_ptr<PageLocation> page(const std::string& grab = "2", const std::string& post = "10") {
        // Intervals are passed as configuration text, so the same parsing and fallbacks apply as
        // for strings.xml.
        auto location = std::make_shared<PageLocation>();
        location->config.set_gPSGrabInterval(grab);
        location->config.set_gPSPostInterval(post);
        location->config.set_gpsPostUrl(server.url("/gps"));
        // The reply function is read when the answer arrives, not when the page is made. A refused
        // script is stored as (refused), so a refused answer differs from a missing one.
        location->answer = [this](double latitude, double longitude) {
            answers.push_back(positionReplyScript(replyFunction, latitude, longitude).value_or("(refused)"));
        };
        // Starts on screen, so positions reach it until pageWillDisappear.
        location->pageDidAppear();
        pages.push_back(location);
        return location;
    }
    void getGPS(PageLocation& location, const std::string& function) {
        replyFunction = function;
        location.getGPS();
    }
    sdk::ScriptedLocationService& service(size_t i = 0) { return *services.at(i); }

    // Lets the upload that the last tick started finish.
    bool settleUpload(PageLocation& location) {
        return test::runUntil([&] { return !location.hasUploadInFlight(); }, 20s);
    }
    // The `gps` lists the server received, in order.
    std::vector<nlohmann::json> postedLists() const {
        std::vector<nlohmann::json> lists;
        for (const auto& r : server.requestsTo("/gps")) {
            // A request without a gps field gives JSON null, and text that does not parse gives a
            // discarded value, so one bad request does not abort the test.
            lists.push_back(nlohmann::json::parse(r.form.count("gps") ? r.form.at("gps") : "null", nullptr, false));
        }
        return lists;
    }

    LocationEnvironment saved;
    ManualTimerSource clock;
    // Starting value for the clock callback; tests move it by hand.
    std::time_t now = 1700000000;
    std::vector<sdk::ScriptedLocationService*> services;
    std::vector<std::shared_ptr<PageLocation>> pages;
    // Each answer as its full reply script, e.g. cb('31.500000','121.500000').
    std::vector<std::string> answers;
    std::string replyFunction;
    test::LoopbackServer server;
};

std::vector<std::string> userIds(const std::vector<LocationSample>& samples) {
    std::vector<std::string> ids;
    for (const auto& s : samples) ids.push_back(s.userid);
    return ids;
}

}  // namespace

// ---- Command and report sequences ------------------------------------------

struct Sequence {
    const char* name;
    std::function<void(LocationWorld&, PageLocation&)> run;
    std::function<void(LocationWorld&, PageLocation&)> check;
};

// Each row gets its own world and page with the defaults: a sample every 2 s and an upload every
// 10 s, so no row here advances far enough to upload.
TEST(LocationTracking, CommandAndReportSequences) {
    const std::vector<Sequence> table = {
        {"GetGPS while tracking: the next position answers and tracking stops",
         [](LocationWorld& w, PageLocation& l) {
             l.openGPS("u1");
             w.getGPS(l, "cb");
             w.service().deliver(31.5, 121.5);
         },
         [](LocationWorld& w, PageLocation& l) {
             EXPECT_EQ(w.answers, (std::vector<std::string>{"cb('31.500000','121.500000')"}));
             EXPECT_FALSE(w.service().isRunning());
             EXPECT_FALSE(l.isSampling());
             EXPECT_FALSE(l.isUploading());
             // isTimeLoc stays set when tracking ended through GetGPS, unlike after CloseGPS in
             // the last row.
             EXPECT_TRUE(l.isTimeLoc);
             EXPECT_EQ(w.clock.activeCount(), 0u);
         }},
        {"OpenGPS while a GetGPS answer is pending: no start report, no timers",
         [](LocationWorld& w, PageLocation& l) {
             w.getGPS(l, "cb");
             l.openGPS("u1");
         },
         [](LocationWorld& w, PageLocation& l) {
             // The service was asked to start once per command, and with an answer pending no
             // timers were set up.
             EXPECT_EQ(w.service().calls, (std::vector<std::string>{"start", "start"}));
             EXPECT_FALSE(l.isSampling());
             EXPECT_EQ(w.clock.activeCount(), 0u);
             // The late position still answers the pending GetGPS once and stops the service.
             w.service().deliver(1, 2);
             EXPECT_EQ(w.answers.size(), 1u);
             EXPECT_FALSE(w.service().isRunning());
         }},
        {"A second OpenGPS: no new timers, later samples carry the new id",
         [](LocationWorld& w, PageLocation& l) {
             l.openGPS("first");
             w.service().deliver(1, 2);
             w.clock.advance(2);
             l.openGPS("second");
             w.clock.advance(2);
         },
         [](LocationWorld& w, PageLocation& l) {
             // Still two timers, as after the first OpenGPS.
             EXPECT_EQ(w.clock.activeCount(), 2u);
             // The 2 s tick sampled under first and the 4 s tick under second; no upload took
             // them, so both are still held.
             EXPECT_EQ(userIds(l.locDataArray()), (std::vector<std::string>{"first", "second"}));
         }},
        {"Ticks before the first position add nothing",
         [](LocationWorld& w, PageLocation& l) {
             l.openGPS("u1");
             // Four sampling ticks pass with no position, so nothing is added although sampling is
             // on.
             w.clock.advance(8);
         },
         [](LocationWorld& w, PageLocation& l) {
             EXPECT_TRUE(l.isSampling());
             EXPECT_TRUE(l.locDataArray().empty());
         }},
        {"CloseGPS without tracking stops the service; the pending GetGPS is never answered",
         [](LocationWorld& w, PageLocation& l) {
             w.getGPS(l, "cb");
             // No tracking was on; closing still stops the service that GetGPS started.
             l.closeGPS();
             w.service().deliver(1, 2);
         },
         [](LocationWorld& w, PageLocation& l) {
             EXPECT_FALSE(w.service().isRunning());
             EXPECT_TRUE(w.answers.empty());
         }},
        {"Tracking samples the last position at every tick, with the tick's time",
         [](LocationWorld& w, PageLocation& l) {
             l.openGPS("u1");
             w.service().deliver(10.25, 20.5);
             // Ticks at 2, 4 and 6 s: the first two sample 10.25,20.5 at times now and now+2, the
             // third the newer 11,21.
             w.clock.advance(2);
             w.now += 2;
             w.clock.advance(2);
             w.service().deliver(11, 21);
             w.now += 2;
             w.clock.advance(2);
         },
         [](LocationWorld& w, PageLocation& l) {
             const nlohmann::json samples = samplesJson(l.locDataArray());
             ASSERT_EQ(samples.size(), 3u);
             EXPECT_EQ(samples[0]["lat"], "10.250000");
             EXPECT_EQ(samples[1]["lon"], "20.500000");
             EXPECT_NE(samples[0]["time"], samples[1]["time"]);
             EXPECT_EQ(samples[2]["lat"], "11.000000");
             // Each sample has exactly four fields.
             for (const auto& s : samples) EXPECT_EQ(s.size(), 4u);
         }},
        {"A page off screen hears no position, and its pending answer waits",
         [](LocationWorld& w, PageLocation& l) {
             l.openGPS("u1");
             w.getGPS(l, "cb");
             // Off screen: the position below reaches neither the answer nor the sample list,
             // while the timers keep ticking.
             l.pageWillDisappear();
             w.service().deliver(1, 2);
             w.clock.advance(4);
         },
         [](LocationWorld& w, PageLocation& l) {
             EXPECT_TRUE(w.answers.empty());
             EXPECT_TRUE(l.locDataArray().empty());
             EXPECT_TRUE(l.isSampling());
         }},
        {"CloseGPS off screen ends the timers; unsent samples stay",
         [](LocationWorld& w, PageLocation& l) {
             l.openGPS("u1");
             w.service().deliver(1, 2);
             w.clock.advance(2);
             l.pageWillDisappear();
             l.closeGPS();
         },
         [](LocationWorld& w, PageLocation& l) {
             // Closing off screen still removes both timers and clears isTimeLoc, but the sample
             // taken at 2 s is kept for a later upload.
             EXPECT_EQ(w.clock.activeCount(), 0u);
             EXPECT_FALSE(l.isTimeLoc);
             EXPECT_EQ(l.locDataArray().size(), 1u);
         }},
    };
    for (const Sequence& row : table) {
        SCOPED_TRACE(row.name);
        LocationWorld world;
        auto location = world.page();
        row.run(world, *location);
        row.check(world, *location);
    }
}

TEST(LocationTracking, StartingTimersAgainReplacesThem) {
    LocationWorld world;
    auto location = world.page();
    location->openGPS("u1");
    // OpenGPS sets up two timers even before any position.
    ASSERT_EQ(world.clock.activeCount(), 2u);
    // A start report while the timers still run (a stop report that never
    // reached an off-screen page): still one pair.
    location->didStartUserLocation();
    // Starting again replaces the pair instead of adding to it.
    EXPECT_EQ(world.clock.activeCount(), 2u);
}

TEST(LocationTracking, IntervalsFromConfiguration) {
    struct Row {
        std::optional<std::string> text;
        double seconds;
        bool logged;
    };
    // Absent, non-numeric, zero and negative text all fall back to 1 s and log one line naming the
    // key; positive numbers, fractions included, are used as given.
    const std::vector<Row> rows = {
        {std::nullopt, 1, true}, {"abc", 1, true}, {"0", 1, true}, {"-5", 1, true}, {"2.5", 2.5, false}, {"30", 30, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.value_or("(absent)"));
        test::LogCapture log;
        EXPECT_DOUBLE_EQ(locationInterval(row.text, "GPSGrabInterval"), row.seconds);
        EXPECT_EQ(log.count("GPSGrabInterval"), row.logged ? 1u : 0u);
    }

    // The timers run at those intervals: first firing one interval after the start.
    LocationWorld world;
    // A sample every 2.5 s; the upload text abc falls back to 1 s.
    auto location = world.page("2.5", "abc");
    location->openGPS("u1");
    world.service().deliver(1, 2);
    // 2.4 s stops short of the first sampling tick at 2.5 s; the next 0.1 s reaches it.
    world.clock.advance(2.4);
    EXPECT_TRUE(location->locDataArray().empty());
    world.clock.advance(0.1);
    EXPECT_EQ(location->locDataArray().size(), 1u);
    // The upload interval fell back to 1 s: one upload went out at 1 s.
    EXPECT_EQ(world.server.requestCount(), 0u);
    ASSERT_TRUE(world.server.waitForRequests(1));
}

TEST(LocationTracking, NumbersUnderACommaDecimalLocale) {
    // The current locale is saved so it can be restored; without de_DE the test is skipped before
    // any change.
    const std::string saved = setlocale(LC_ALL, nullptr);
    if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 not generated";
    {
        LocationWorld world;
        auto location = world.page("2.5", "10");
        location->openGPS("u1");
        world.getGPS(*location, "cb");
        world.service().deliver(31.2304161, 121.4737009);
        // Under a comma-decimal locale the answer still uses points.
        EXPECT_EQ(world.answers, (std::vector<std::string>{"cb('31.230416','121.473701')"}));
        // The answer ended tracking, as in the first sequence row, so OpenGPS starts it again and
        // a new position is delivered for the samples.
        location->openGPS("u1");
        world.service().deliver(31.2304161, 121.4737009);
        world.clock.advance(2.5);  // "2.5" is read as 2.5 s, not 2 or 25
        ASSERT_EQ(location->locDataArray().size(), 1u);
        EXPECT_EQ(samplesJson(location->locDataArray())[0]["lat"], "31.230416");
        EXPECT_EQ(samplesJson(location->locDataArray())[0]["lon"], "121.473701");
    }
    // The world's block has ended, so every page made under the changed locale is destroyed before
    // the locale is restored.
    setlocale(LC_ALL, saved.c_str());
}

TEST(LocationTracking, SampleTimeIsTheCalendarYearOnA24HourClock) {
    std::tm local{};
    local.tm_year = 2024 - 1900;
    // tm_mon counts from 0, so 11 is December; tm_isdst -1 lets mktime decide daylight saving.
    local.tm_mon = 11;
    local.tm_mday = 30;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
    local.tm_isdst = -1;
    LocationWorld world;
    world.now = std::mktime(&local);
    auto location = world.page();
    location->openGPS("u1");
    world.service().deliver(1, 2);
    world.clock.advance(2);
    ASSERT_EQ(location->locDataArray().size(), 1u);
    // 30 December 2024 is a Monday in ISO week 1 of 2025, so a week-based year would print 2025;
    // hour 23 rules out a 12-hour clock.
    EXPECT_EQ(samplesJson(location->locDataArray())[0]["time"], "2024-12-30 23:59:59");
}

TEST(LocationTracking, ServiceContractReportsOnlyChanges) {
    struct Recorder : sdk::UserLocationDelegate {
        std::vector<std::string> reports;
        void didStartUserLocation() override { reports.push_back("start"); }
        void didStopUserLocation() override { reports.push_back("stop"); }
        void didUpdateUserLocation(double, double, double) override { reports.push_back("position"); }
    } recorder;
    sdk::ScriptedLocationService service;
    service.setDelegate(&recorder);
    // Stopping a service that never started reports nothing.
    service.stopUserLocationService();
    service.startUserLocationService();
    // A second start while running reports nothing.
    service.startUserLocationService();
    EXPECT_TRUE(service.deliver(1, 2));
    service.stopUserLocationService();
    service.stopUserLocationService();
    // After the stop, deliver passes nothing on and returns false; the second stop added no
    // report.
    EXPECT_FALSE(service.deliver(1, 2));
    EXPECT_EQ(recorder.reports, (std::vector<std::string>{"start", "position", "stop"}));
}

// ---- Uploads ----------------------------------------------------------------

TEST(LocationUpload, RequestCarriesTheSamplesAndTheHeaderSet) {
    LocationWorld world;
    // A sample every 1 s and an upload every 3 s.
    auto location = world.page("1", "3");
    // The id holds form-encoding separators, a quote, a newline and non-ASCII text, all of which
    // must come back unchanged.
    const std::string userId = "a&b=c\"d\n张三";
    location->openGPS(userId);
    world.service().deliver(31.2304161, 121.4737009);
    // Ticks at 1, 2 and 3 s give three samples, and the 3 s upload carries all three, so that tick
    // samples before it uploads.
    world.clock.advance(3);
    ASSERT_TRUE(world.server.waitForRequests(1));
    ASSERT_TRUE(world.settleUpload(*location));

    test::RecordedRequest request = world.server.lastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/gps");
    EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    // Authorization is the first entry of the app's header set and User-Agent the last.
    EXPECT_EQ(request.header("Authorization"), HwTools::velmoraHeaders(false)[0].second);
    EXPECT_EQ(request.header("Charset"), "UTF-8");
    EXPECT_EQ(request.header("User-Agent"), HwTools::velmoraHeaders(false).back().second);
    // The samples travel as one form field only.
    EXPECT_EQ(request.form.size(), 1u);
    const std::string body = request.form.at("gps");
    EXPECT_NE(body.find('\n'), std::string::npos) << "pretty-printed";
    nlohmann::json samples = nlohmann::json::parse(body);
    ASSERT_TRUE(samples.is_array());
    ASSERT_EQ(samples.size(), 3u);
    for (const auto& s : samples) {
        std::set<std::string> keys;
        for (auto& [key, value] : s.items()) keys.insert(key);
        EXPECT_EQ(keys, (std::set<std::string>{"time", "lon", "lat", "userid"}));
        EXPECT_EQ(s["userid"], userId);
        EXPECT_EQ(s["lat"], "31.230416");
    }
    // 200 JSON: the samples went, the list is empty again.
    EXPECT_TRUE(location->locDataArray().empty());
}

TEST(LocationUpload, FirstUploadBeforeAnyPositionPostsAnEmptyList) {
    LocationWorld world;
    auto location = world.page("1", "1");
    location->openGPS("u1");
    // An upload tick with no position yet still sends, with an empty array.
    world.clock.advance(1);
    ASSERT_TRUE(world.server.waitForRequests(1));
    EXPECT_EQ(world.postedLists().at(0), nlohmann::json::array());
}

TEST(LocationUpload, ReplyDecidesWhetherTheSamplesGo) {
    struct Row {
        const char* name;
        std::optional<test::CannedReply> reply;  // none: nothing listens
        bool cleared;
    };
    // In these rows the samples are dropped only for a 200 reply with a JSON body served as JSON
    // or HTML; plain text, a body that is not JSON, a 500 or no connection all keep them.
    const std::vector<Row> rows = {
        {"200 application/json {}", test::CannedReply::json("{}"), true},
        {"200 text/html []", test::CannedReply::html("[]"), true},
        {"200 text/plain {}", test::CannedReply::text("{}"), false},
        {"200 ok", test::CannedReply::json("ok"), false},
        {"500 with JSON", test::CannedReply::json("{\"error\":1}", 500), false},
        {"refused connection", std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LocationWorld world;
        auto location = world.page("1", "2");
        if (row.reply) world.server.reply("/gps", *row.reply);
        else location->config.set_gpsPostUrl(test::LoopbackServer::closedPortBaseUrl() + "/gps");
        location->openGPS("u1");
        world.service().deliver(1, 2);
        test::LogCapture log;
        world.clock.advance(2);  // two samples, then the upload
        ASSERT_TRUE(world.settleUpload(*location));
        // Two samples, gone or kept according to the reply, with the matching log line.
        EXPECT_EQ(location->locDataArray().size(), row.cleared ? 0u : 2u);
        EXPECT_TRUE(log.contains(row.cleared ? "JSON--success: " : "JSON---error: "));
        // There is no server to answer a second upload for the refused connection, so this row
        // ends here.
        if (!row.reply) continue;
        // The next upload repeats the samples unless they were taken.
        world.server.reply("/gps", test::CannedReply::json("{}"));
        world.clock.advance(2);
        ASSERT_TRUE(world.server.waitForRequests(2));
        ASSERT_TRUE(world.settleUpload(*location));
        // The second upload carries the two new samples, plus the two old ones when the first
        // reply did not clear them.
        EXPECT_EQ(world.postedLists().at(1).size(), row.cleared ? 2u : 4u);
    }
}

TEST(LocationUpload, NoUsableAddressSendsNothingAndKeepsTheList) {
    for (const std::optional<std::string>& address :
         std::vector<std::optional<std::string>>{std::nullopt, "", "not a url", "ftp://x"}) {
        SCOPED_TRACE(address.value_or("(absent)"));
        LocationWorld world;
        auto location = world.page("1", "2");
        location->config.set_gpsPostUrl(address);
        location->openGPS("u1");
        world.service().deliver(1, 2);
        test::LogCapture log;
        // Samples at 1 and 2 s, then the 2 s upload tick finds no address.
        world.clock.advance(2);
        EXPECT_FALSE(location->hasUploadInFlight());
        EXPECT_TRUE(log.contains("JSON---error: no upload address"));
        // Nothing is in flight, so nothing can reach the server later.
        test::drainPending();
        EXPECT_FALSE(location->hasUploadInFlight());
        EXPECT_EQ(world.server.requestCount(), 0u);
        // Both samples stay for a later upload.
        EXPECT_EQ(location->locDataArray().size(), 2u);
    }
}

TEST(LocationUpload, OneUploadInFlightAndEverySampleSentOnce) {
    LocationWorld world;
    auto location = world.page("1", "2");
    // Counts replies served; the first call sees 0 and is the one delayed.
    std::atomic<int> served{0};
    world.server.replyWith("/gps", [&](const test::RecordedRequest&) {
        test::CannedReply reply = test::CannedReply::json("{}");
        // The first reply is held for 1.5 upload intervals, past the next tick.
        if (served++ == 0) reply.delayedBy(3000ms);
        return reply;
    });
    location->openGPS("u1");
    world.service().deliver(1, 2);
    test::LogCapture log;
    // Each tick also moves now by 1 s, so every sample gets its own time text.
    auto advanceTick = [&] {
        world.now += 1;
        world.clock.advance(1);
    };
    advanceTick();
    advanceTick();  // upload 1 goes with samples 1-2
    // The first reply is held 3 s of real time, so this upload is still open.
    ASSERT_TRUE(location->hasUploadInFlight());
    advanceTick();
    advanceTick();  // upload tick while the first is in flight: nothing sent
    EXPECT_TRUE(log.contains("still under way"));
    ASSERT_TRUE(world.settleUpload(*location));
    EXPECT_EQ(world.server.requestCount(), 1u) << "no second request while the first was open";
    EXPECT_EQ(location->locDataArray().size(), 2u) << "samples 3-4 taken during the upload stay";
    advanceTick();
    advanceTick();  // upload 2 with samples 3-6
    ASSERT_TRUE(world.server.waitForRequests(2));
    ASSERT_TRUE(world.settleUpload(*location));
    // The second reply cleared samples 3-6.
    EXPECT_TRUE(location->locDataArray().empty());

    std::vector<nlohmann::json> lists = world.postedLists();
    ASSERT_EQ(lists.size(), 2u);
    std::multiset<std::string> times;
    for (const auto& list : lists) {
        for (const auto& s : list) times.insert(s["time"].get<std::string>());
    }
    // Six samples across the two lists, each with a different time, so none was lost and none was
    // sent twice.
    EXPECT_EQ(times.size(), 6u);
    EXPECT_EQ(std::set<std::string>(times.begin(), times.end()).size(), 6u) << "no sample posted twice";
}

TEST(LocationUpload, BodyIsTheJsonLibrarysPrettyText) {
    // The body is written directly; it must read back as the same list,
    // byte for byte what the JSON library writes, whatever the user id holds.
    const std::vector<std::string> ids = {"u1", "a&b=c\"d\n张三", "tab\tback\\slash\x01", "bad \xff\xfe bytes", ""};
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        std::vector<LocationSample> samples = {{"2024-12-30 23:59:59", "121.473701", "31.230416", id},
                                               {"2024-12-31 00:00:01", "-0.500000", "0.000000", "other"}};
        // Indent 4, non-ASCII text left unescaped, and invalid UTF-8 replaced instead of throwing:
        // the exact dump the JSON library gives with these settings.
        EXPECT_EQ(uploadBody(samples),
                  samplesJson(samples).dump(4, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // No samples give a bare empty array with no newline.
    EXPECT_EQ(uploadBody({}), "[]");
}
