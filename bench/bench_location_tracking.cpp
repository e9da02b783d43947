// Location tracking's costs next to bare baselines in the same run:
// (a) one sampling tick against formatting the local time and pushing four
//     texts into a vector;
// (b) building an upload body of 1,000 and 10,000 samples against a bare
//     encoder of its own (the JSON library's tree and dump(4), GLib's
//     percent-encoding) of the same list;
// (c) a long run of 200,000 sampling ticks with an upload every 10 ticks to a
//     loopback server: resident memory after 200,000 ticks against after
//     20,000;
// (d) the server down: samples held across failed uploads and sent once it is
//     back, time per tick against the same ticks with the server up.
// Log output is dropped throughout.
#include "pages/location/location_tracking.h"
#include "platform/http_client.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/process_guard.h"

#include <benchmark/benchmark.h>
#include <gio/gio.h>
#include <glib.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace velmora;

namespace {

void quietLog() {
    static bool writerSet = false;
    if (!writerSet) {
        // Lines that go to the log writer directly are dropped there.
        writerSet = true;
        g_log_set_writer_func([](GLogLevelFlags level, const GLogField*, gsize, gpointer) {
            return (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? G_LOG_WRITER_UNHANDLED : G_LOG_WRITER_HANDLED;
        }, nullptr, nullptr);
    }
    g_log_set_handler("velmora", GLogLevelFlags(G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG |
                                                G_LOG_LEVEL_WARNING),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
}

constexpr size_t kClearEvery = 10000;

// A tracking page part with a position, outside any page.
std::shared_ptr<PageLocation> trackingLocation() {
    auto location = std::make_shared<PageLocation>();
    location->isTimeLoc = true;
    location->locUserId = "user-0042";
    MyLocBase base;
    base.set_locLat("31.230416");
    base.set_locLon("121.473701");
    location->locBase = base;
    return location;
}

std::vector<LocationSample> sampleList(size_t count) {
    auto location = trackingLocation();
    for (size_t i = 0; i < count; ++i) location->uploadUserLoc();
    return location->locDataArray();
}

void BM_BareSample(benchmark::State& state) {
    std::vector<std::array<std::string, 4>> samples;
    const std::string lon = "121.473701", lat = "31.230416", user = "user-0042";
    for (auto _ : state) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        samples.push_back({std::string(text), lon, lat, user});
        if (samples.size() == kClearEvery) samples.clear();
    }
    benchmark::DoNotOptimize(samples);
}
BENCHMARK(BM_BareSample);

void BM_SamplingTick(benchmark::State& state) {
    quietLog();
    auto location = trackingLocation();
    for (auto _ : state) {
        location->uploadUserLoc();
        if (location->locDataArray().size() == kClearEvery) location->locDataArray().clear();
    }
}
BENCHMARK(BM_SamplingTick);

// A bare encoder of its own: the JSON library's tree of the same samples,
// its four-space dump, and GLib's percent-encoding as the form field.
std::string bareFormBody(const std::vector<LocationSample>& samples) {
    nlohmann::json list = nlohmann::json::array();
    for (const LocationSample& s : samples) {
        list.push_back({{"time", s.time}, {"lon", s.lon}, {"lat", s.lat}, {"userid", s.userid}});
    }
    const std::string text = list.dump(4);
    g_autofree gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    return std::string("gps=") + escaped;
}

void BM_BareBody(benchmark::State& state) {
    const std::vector<LocationSample> list = sampleList(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string body = bareFormBody(list);
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_BareBody)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_UploadBody(benchmark::State& state) {
    const std::vector<LocationSample> list = sampleList(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        http::Request request = http::formRequest("http://127.0.0.1:9/gps", {{"gps", uploadBody(list)}});
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BM_UploadBody)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration by name.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                // CPU time: the machine is shared, and wall time swings with
                // what else runs.
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// The upload server runs in a process of its own, so that only the app's
// side counts in this process's memory. It answers 200 JSON and closes each
// connection. Null (said why) when it does not start; its address in `url`.
GSubprocess* startUploadServer(std::string& url) {
    const char* script =
        "import http.server, sys\n"
        "class H(http.server.BaseHTTPRequestHandler):\n"
        "    def do_POST(self):\n"
        "        self.rfile.read(int(self.headers.get('Content-Length', 0)))\n"
        "        body = b'{\"ok\":1}'\n"
        "        self.send_response(200)\n"
        "        self.send_header('Content-Type', 'application/json')\n"
        "        self.send_header('Content-Length', str(len(body)))\n"
        "        self.end_headers()\n"
        "        self.wfile.write(body)\n"
        "    def log_message(self, *a):\n"
        "        pass\n"
        "s = http.server.HTTPServer(('127.0.0.1', 0), H)\n"
        "print(s.server_address[1], flush=True)\n"
        "s.serve_forever()\n";
    GError* error = nullptr;
    GSubprocess* server = test::spawnGuarded({"/usr/bin/python3", "-c", script}, G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error);
    if (!server) {
        std::printf("cannot start the loopback upload server: %s\n", error->message);
        g_clear_error(&error);
        return nullptr;
    }
    GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(server));
    char* portLine = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr);
    url = std::string("http://127.0.0.1:") + (portLine ? portLine : "9") + "/gps";
    g_free(portLine);
    g_object_unref(out);
    return server;
}

// A page part tracking on a hand-driven clock: one sample a tick, an upload
// to `url` every 10 ticks, a scripted service that has delivered one fix.
// The location environment is the clock's while it lives.
struct ClockedTracking {
    explicit ClockedTracking(const std::string& url) {
        locationEnvironment().timers = &clock;
        locationEnvironment().makeService = [] { return std::make_unique<sdk::ScriptedLocationService>(); };
        location = std::make_shared<PageLocation>();
        location->config.set_gPSGrabInterval("1");
        location->config.set_gPSPostInterval("10");
        location->config.set_gpsPostUrl(url);
        location->pageDidAppear();
        location->openGPS("user-0042");
        static_cast<sdk::ScriptedLocationService&>(location->locService()).deliver(31.2304161, 121.4737009);
    }
    ~ClockedTracking() {
        location.reset();
        locationEnvironment() = saved;
    }
    ClockedTracking(const ClockedTracking&) = delete;
    ClockedTracking& operator=(const ClockedTracking&) = delete;

    ManualTimerSource clock;
    LocationEnvironment saved = locationEnvironment();
    std::shared_ptr<PageLocation> location;
};

// (c): the page part's own timers on a hand-driven clock, real HTTP.
void longRun() {
    quietLog();
    std::string uploadUrl;
    GSubprocess* server = startUploadServer(uploadUrl);
    if (!server) return;
    ClockedTracking tracking(uploadUrl);
    ManualTimerSource& clock = tracking.clock;
    std::shared_ptr<PageLocation>& location = tracking.location;

    long at20k = 0, at200k = 0;
    for (int tick = 1; tick <= 200000; ++tick) {
        clock.advance(1);
        if (tick % 10 == 0) {
            test::runUntil([&] { return !location->hasUploadInFlight(); }, std::chrono::seconds(30));
        }
        if (tick == 20000) at20k = residentKilobytes();
    }
    at200k = residentKilobytes();
    const size_t left = location->locDataArray().size();
    location.reset();
    test::endGuarded(server);
    std::printf("(c) long run: RSS after 20,000 ticks %ld kB, after 200,000 ticks %ld kB; %zu samples left "
                "(target ratio <= 1.05)\n",
                at20k, at200k, left);
    std::printf("ratio_memory: %.3f\n", at20k > 0 ? static_cast<double>(at200k) / static_cast<double>(at20k) : 0.0);
}

// (d): the server down. Ticks with an upload every 10 ticks to a closed
// port: every sample is held across the failed uploads (the bench stops with
// an error otherwise), and the held list goes out whole once the server is
// back. Compared: the time per tick with the server down against the same
// ticks with the server up (each upload then carries ten samples).
bool serverDownRun() {
    quietLog();
    std::string upUrl;
    GSubprocess* server = startUploadServer(upUrl);
    if (!server) return false;
    constexpr int kTicks = 5000;
    auto run = [&](const std::string& url, size_t& held, int& attempts) {
        ClockedTracking tracking(url);
        ManualTimerSource& clock = tracking.clock;
        std::shared_ptr<PageLocation>& location = tracking.location;
        attempts = 0;
        const auto begin = std::chrono::steady_clock::now();
        for (int tick = 1; tick <= kTicks; ++tick) {
            clock.advance(1);
            if (tick % 10 == 0) {
                ++attempts;
                test::runUntil([&] { return !location->hasUploadInFlight(); });
            }
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        held = location->locDataArray().size();
        // The server back: the next upload carries what was held.
        location->config.set_gpsPostUrl(upUrl);
        for (int tick = 1; tick <= 10; ++tick) clock.advance(1);
        test::runUntil([&] { return !location->hasUploadInFlight(); });
        const size_t left = location->locDataArray().size();
        return std::make_pair(seconds, left);
    };
    size_t heldDown = 0, heldUp = 0;
    int attemptsDown = 0, attemptsUp = 0;
    const auto [down, leftDown] = run(test::LoopbackServer::closedPortBaseUrl() + "/gps", heldDown, attemptsDown);
    const auto [up, leftUp] = run(upUrl, heldUp, attemptsUp);
    test::endGuarded(server);
    if (heldDown < static_cast<size_t>(kTicks) || leftDown >= heldDown) {
        std::fprintf(stderr, "error: (d) with the server down %zu samples were held after %d ticks, %zu left once it "
                             "was back\n", heldDown, kTicks, leftDown);
        return false;
    }
    std::printf("(d) server down: %zu samples held across %d failed uploads, %zu left once the server was back; "
                "%.2f us per tick down, %.2f us up (%zu held)\n",
                heldDown, attemptsDown, leftDown, down / kTicks * 1e6, up / kTicks * 1e6, heldUp);
    std::printf("ratio_server_down: %.3f\n", down / up);
    (void)leftUp;
    (void)attemptsUp;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto& t = collector.times;
    // Each figure on a line of its own, under a name of its own.
    bool measured = true;
    auto ratio = [&](const char* name, const char* label, const std::string& ours, const std::string& bare,
                     double target) {
        if (!t.count(ours) || !t.count(bare) || t[bare] <= 0) {
            std::fprintf(stderr, "error: %s was not measured\n", label);
            measured = false;
            return;
        }
        std::printf("%s: %.3g against %.3g (target ratio <= %.2f)\n", label, t[ours], t[bare], target);
        std::printf("%s: %.3f\n", name, t[ours] / t[bare]);
    };
    ratio("ratio", "(a) sampling tick", "BM_SamplingTick", "BM_BareSample", 2.0);
    ratio("ratio_body_1k", "(b) upload body, 1,000 samples", "BM_UploadBody/1000", "BM_BareBody/1000", 1.5);
    ratio("ratio_body_10k", "(b) upload body, 10,000 samples", "BM_UploadBody/10000", "BM_BareBody/10000", 1.5);
    longRun();
    const bool downHeld = serverDownRun();
    benchmark::Shutdown();
    return downHeld && measured ? 0 : 1;
}
