// The Bluetooth LE central's hot paths, each next to a bare baseline in the
// same run:
// - discovery: 1,000,000 advertisement reports (RSSI PropertiesChanged
//   variants) for 500 devices through the service's handler, against parsing
//   the same variants with g_variant_lookup and folding them into an
//   unordered_map by object path (target <= 2x per report), and the memory
//   after 1,000,000 reports against after 100,000 (target <= 1.05x) with 500
//   records held;
// - getPeripheral with 500 records, against nlohmann::json::dump of the same
//   500 maps (target <= 1.5x).
#include "platform/ble_bus_stand_in.h"
#include "plugin/kble.h"
#include "support/main_loop.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>
#include <vector>

using namespace velmora;

namespace {

// Every device ends up with exactly one record, so 500 is also the record count the run expects at
// the end; 1,000,000 reports over 500 devices means 2,000 reports per device.
constexpr int kDevices = 500;
constexpr int kReports = 1000000;
constexpr int kVariantsPerDevice = 8;
const std::string kAdapter = "/org/bluez/hci0";
using Clock = std::chrono::steady_clock;

double since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

// Reads the second field of /proc/self/statm, which is resident pages, and scales it by the page
// size in KiB. With 4096-byte pages, 10,000 pages give 40,000 KiB. If the file can't be read, both
// fields stay 0.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// report(i) walks the devices in turn. For example, i = 1003 is device 3 with variant 2 (1003 /
// 500 = 2), which is index 3 * 8 + 2 = 26. Each device sees a new variant every 500 reports, and
// the whole cycle repeats every 4,000.
struct World {
    std::shared_ptr<BleBusStandIn::World> bus = std::make_shared<BleBusStandIn::World>();
    Kble kble;
    std::vector<std::string> paths;
    std::vector<GVariant*> reports;  // kDevices * kVariantsPerDevice, device-major
    const std::string deviceInterface = kBluezDevice;

    World() {
        g_log_set_handler("velmora", GLogLevelFlags(G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        // The factory is installed before the manager is created, and the adapter and all devices
        // are on the bus before the scan starts.
        setBleBusFactory(BleBusStandIn::factory(bus));
        bus->addObject(kAdapter, kBluezAdapter,
                       {{"Powered", g_variant_new_boolean(TRUE)}, {"Address", g_variant_new_string("00:01:02:03:04:05")}});
        for (int d = 0; d < kDevices; ++d) {
            char address[18];
            // Two hex digits per byte of d: d = 300 gives AA:BB:CC:DD:01:2C. That is 17 characters
            // plus the terminator, which fills the 18-byte buffer.
            std::snprintf(address, sizeof address, "AA:BB:CC:DD:%02X:%02X", d / 256, d % 256);
            std::string path = kAdapter + "/dev_" + address;
            // D-Bus object paths can't hold colons, so they become underscores, giving
            // /org/bluez/hci0/dev_AA_BB_CC_DD_01_2C.
            for (char& c : path) c = c == ':' ? '_' : c;
            bus->addObject(path, kBluezDevice,
                           {{"Adapter", g_variant_new_object_path(kAdapter.c_str())},
                            {"Address", g_variant_new_string(address)},
                            {"Name", g_variant_new_string(("Sensor " + std::to_string(d)).c_str())},
                            {"Connected", g_variant_new_boolean(FALSE)}});
            paths.push_back(path);
            for (int v = 0; v < kVariantsPerDevice; ++v) {
                GVariantBuilder changed;
                g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
                // RSSI ranges from -40 down to -86; for example, d = 45 and v = 3 give -40 - 3 - 5
                // = -48.
                g_variant_builder_add(&changed, "{sv}", "RSSI", g_variant_new_int16(static_cast<gint16>(-40 - v - d % 40)));
                // ref_sink takes ownership of the floating variant, so the same report objects can
                // be replayed in every run without being rebuilt.
                reports.push_back(g_variant_ref_sink(g_variant_builder_end(&changed)));
            }
        }
        kble.createManager();
        // A predicate that never holds simply turns the main loop for the full 20 ms.
        test::runUntil([] { return false; }, std::chrono::milliseconds(20));
        kble.scan();
        // Blocks until isScanning returns the expected status text, so no report is fed in before
        // the scan is under way.
        test::runUntil([&] { return kble.isScanning() == std::string("{\"status\":\"ture\"}"); });
    }

    // Report i: devices in turn, each with its next variant.
    GVariant* report(int i) const { return reports[(i % kDevices) * kVariantsPerDevice + (i / kDevices) % kVariantsPerDevice]; }
};

// Built on the first call and kept for the life of the process. main calls it before taking the
// memory readings, so setup is not part of them.
World& world() {
    static World w;
    return w;
}

double discoveryRun(int count) {
    World& w = world();
    const auto begin = Clock::now();
    for (int i = 0; i < count; ++i) w.kble.onPropertiesChanged(w.paths[i % kDevices], w.deviceInterface, w.report(i));
    return since(begin);
}

double baselineRun(int count, std::unordered_map<std::string, int>& table) {
    World& w = world();
    const auto begin = Clock::now();
    for (int i = 0; i < count; ++i) {
        gint16 rssi = 0;
        // The format "n" reads an int16. The table persists across iterations, so after the first
        // 500 reports every store overwrites an existing entry and the table stays at 500 keys.
        if (g_variant_lookup(w.report(i), "RSSI", "n", &rssi)) table[w.paths[i % kDevices]] = rssi;
    }
    return since(begin);
}

// Builds 500 entries with name, rssi and uuid fields as the input for the dump baseline. It runs
// once per benchmark, outside the timed loop.
nlohmann::json sameMaps() {
    nlohmann::json list = nlohmann::json::array();
    World& w = world();
    for (int d = 0; d < kDevices; ++d) {
        list.push_back({{"name", "Sensor" + std::to_string(d)}, {"rssi", -40 - d % 40}, {"uuid", w.paths[d]}});
    }
    return nlohmann::json{{"peripherals", list}};
}

// Summed across all iterations; main turns them into ratios only after every benchmark has run.
struct Totals {
    double discovery = 0, baseline = 0, get = 0, dump = 0;
    long getCalls = 0, dumpCalls = 0;
};
Totals totals;

void BM_DiscoveryHandler(benchmark::State& state) {
    for (auto _ : state) {
        const double s = discoveryRun(kReports);
        totals.discovery += s;
        state.SetIterationTime(s);
    }
    // The number of records held after the runs, which is expected to be 500.
    state.counters["records"] = static_cast<double>(world().kble.peripheralCount());
}
BENCHMARK(BM_DiscoveryHandler)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_DiscoveryBaseline(benchmark::State& state) {
    std::unordered_map<std::string, int> table;
    for (auto _ : state) {
        const double s = baselineRun(kReports, table);
        totals.baseline += s;
        state.SetIterationTime(s);
    }
    benchmark::DoNotOptimize(table);
}
BENCHMARK(BM_DiscoveryBaseline)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_GetPeripheral(benchmark::State& state) {
    World& w = world();
    // Sends one report per device before timing, so getPeripheral has all 500 records to list.
    discoveryRun(kDevices);
    for (auto _ : state) {
        const auto begin = Clock::now();
        benchmark::DoNotOptimize(w.kble.getPeripheral());
        const double s = since(begin);
        totals.get += s;
        ++totals.getCalls;
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_GetPeripheral)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_JsonDumpBaseline(benchmark::State& state) {
    const nlohmann::json maps = sameMaps();
    for (auto _ : state) {
        const auto begin = Clock::now();
        benchmark::DoNotOptimize(maps.dump());
        const double s = since(begin);
        totals.dump += s;
        ++totals.dumpCalls;
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_JsonDumpBaseline)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    world();
    // Memory: warm up to 100,000 reports, then on to 1,000,000.
    discoveryRun(100000);
    // Taken after the 100,000-report warm-up and before any benchmark runs, so the two readings
    // cover only the 1,000,000 reports fed by main.
    const long after100k = residentKiB();
    discoveryRun(kReports - 100000);
    const long after1m = residentKiB();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // If a benchmark was filtered out, its totals are zero and the ratio is not a number. Every
    // comparison below then fails, so the exit code is 1.
    const double perReport = totals.discovery / totals.baseline;
    // Compares the mean time per call of each: for example, 40 us per getPeripheral against 32 us
    // per dump gives 1.25, which is under the 1.5 target.
    const double getRatio = (totals.get / totals.getCalls) / (totals.dump / totals.dumpCalls);
    // For example, 41,000 KiB after 1,000,000 reports against 40,000 KiB after 100,000 gives
    // 1.025, which is within the 1.05 target.
    const double memory = static_cast<double>(after1m) / static_cast<double>(after100k);
    std::printf("records held: %zu (expected %d)\n", world().kble.peripheralCount(), kDevices);
    std::printf("RSS after 100,000 reports: %ld KiB, after 1,000,000: %ld KiB, memory ratio %.3f (target <= 1.05)\n",
                after100k, after1m, memory);
    std::printf("discovery per report: ratio %.3f (target <= 2.0)\n", perReport);
    std::printf("getPeripheral against json dump: ratio %.3f (target <= 1.5)\n", getRatio);
    std::printf("ratio: %.3f\n", perReport);
    std::printf("ratio_get_peripheral: %.3f\n", getRatio);
    std::printf("ratio_memory: %.3f\n", memory);
    // Passes only if all three targets hold and exactly one record exists per device.
    const bool ok = perReport <= 2.0 && getRatio <= 1.5 && memory <= 1.05 &&
                    world().kble.peripheralCount() == static_cast<size_t>(kDevices);
    return ok ? 0 : 1;
}
