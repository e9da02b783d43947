// The configuration is read on nearly every event. A read of an unchanged
// strings.xml must cost a small part of reading and parsing it; a read right
// after the file changed must cost about what a bare read and parse costs. The
// bare baseline reads the same file from disk and parses it with libxml2's SAX
// interface into a plain std::map. All three run in the same process, their
// repetitions interleaved, and the ratios are printed at the end.
#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/user_defaults.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <libxml/parser.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;

namespace {

// Each timed iteration is a batch, so the clock's own cost stays out of the figures.
constexpr int kReadsPerBatch = 20;

std::string fixtureBytes() {
    std::string bytes;
    readWholeFile(VELMORA_FIXTURES "/strings_full.xml", bytes);
    return bytes;
}

// One app world: the full configuration in the bundle and "myappsid" set, so
// every read also looks for a Documents copy, as in the app.
struct AppWorld {
    test::AppSandbox sandbox;
    std::filesystem::path file = sandbox.writeBundleFile("strings.xml", fixtureBytes());
    AppWorld() { UserDefaults::standard().setString("myappsid", "100"); }
    void enter() const {
        AppFolders folders = AppFolders::underRoot(sandbox.path(), sandbox.bundle());
        setAppFolders(folders);
        UserDefaults::resetStandard(folders.defaultsFile);
    }
};

// The unchanged file and the changing one live in worlds of their own: a file
// that just changed is not taken on trust by its timestamps for a moment.
struct World {
    AppWorld steady;
    AppWorld changing;
    std::string bytes = fixtureBytes();
    std::string changedBytes = bytes;  // same size, one value changed
    bool showingChanged = false;

    World() {
        auto at = changedBytes.find("<string name=\"RemindTime\">");
        changedBytes[changedBytes.find('>', at) + 1] ^= 1;
        // An installed app's files are older than that moment; let this one
        // become so before anything is measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(3200));
    }

    // Rewrites the changing file in place with its other version (same size:
    // no truncation, whose write-back on close would only measure the disk).
    void change() {
        showingChanged = !showingChanged;
        const std::string& next = showingChanged ? changedBytes : bytes;
        int fd = ::open(changing.file.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::pwrite(fd, next.data(), next.size(), 0) != static_cast<ssize_t>(next.size())) std::abort();
        ::close(fd);
    }
};

// The world lives until the end of main, which ends it (its folders, buses
// and windows go with it).
std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    if (!worldSlot()) worldSlot() = std::make_unique<World>();
    return *worldSlot();
}

// The bare baseline: a read of the file and a SAX parse into a std::map.
struct BareParse {
    std::map<std::string, std::string> table;
    std::string current;
};

void bareStart(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int nbAttributes, int,
               const xmlChar** attributes) {
    auto* parse = static_cast<BareParse*>(ctx);
    parse->current.clear();
    for (int i = 0; i < nbAttributes; ++i) {
        const xmlChar** a = attributes + 5 * i;
        if (std::strcmp(reinterpret_cast<const char*>(a[0]), "name") == 0)
            parse->current.assign(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
    }
}

void bareEnd(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) { static_cast<BareParse*>(ctx)->current.clear(); }

void bareCharacters(void* ctx, const xmlChar* ch, int len) {
    auto* parse = static_cast<BareParse*>(ctx);
    if (!parse->current.empty()) parse->table[parse->current].append(reinterpret_cast<const char*>(ch), static_cast<size_t>(len));
}

std::map<std::string, std::string> bareRead(const std::filesystem::path& file) {
    static xmlSAXHandler handler = [] {
        xmlSAXHandler h;
        std::memset(&h, 0, sizeof h);
        h.initialized = XML_SAX2_MAGIC;
        h.startElementNs = bareStart;
        h.endElementNs = bareEnd;
        h.characters = bareCharacters;
        return h;
    }();
    std::string bytes;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) std::abort();
    bytes.resize(static_cast<size_t>(st.st_size));
    if (::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    ::close(fd);
    BareParse parse;
    xmlSAXUserParseMemory(&handler, &parse, bytes.data(), static_cast<int>(bytes.size()));
    return std::move(parse.table);
}

struct Totals {
    double seconds = 0;
    long reads = 0;
    double perRead() const { return reads ? seconds / reads : 0; }
};
Totals bare, unchanged, changed;

using Clock = std::chrono::steady_clock;
double since(Clock::time_point begin) { return std::chrono::duration<double>(Clock::now() - begin).count(); }

}  // namespace

static void BM_BareReadAndSaxParse(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto begin = Clock::now();
        for (int i = 0; i < kReadsPerBatch; ++i) benchmark::DoNotOptimize(bareRead(w.steady.file));
        double s = since(begin);
        state.SetIterationTime(s);
        bare.seconds += s;
        bare.reads += kReadsPerBatch;
    }
}

static void BM_GetStringXmlBaseUnchanged(benchmark::State& state) {
    world().steady.enter();
    for (auto _ : state) {
        auto begin = Clock::now();
        for (int i = 0; i < kReadsPerBatch; ++i) benchmark::DoNotOptimize(StringsXML::getStringXmlBase());
        double s = since(begin);
        state.SetIterationTime(s);
        unchanged.seconds += s;
        unchanged.reads += kReadsPerBatch;
    }
}

static void BM_GetStringXmlBaseAfterChange(benchmark::State& state) {
    World& w = world();
    w.changing.enter();
    for (auto _ : state) {
        double s = 0;
        for (int i = 0; i < kReadsPerBatch; ++i) {
            w.change();
            auto begin = Clock::now();
            benchmark::DoNotOptimize(StringsXML::getStringXmlBase());
            s += since(begin);
        }
        state.SetIterationTime(s);
        changed.seconds += s;
        changed.reads += kReadsPerBatch;
    }
}

BENCHMARK(BM_BareReadAndSaxParse)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly();
BENCHMARK(BM_GetStringXmlBaseUnchanged)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly();
BENCHMARK(BM_GetStringXmlBaseAfterChange)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly();

int main(int argc, char** argv) {
    // Repetitions of the three arms run interleaved in random order, so that
    // the machine's load drifts through all of them alike.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    world();
    benchmark::RunSpecifiedBenchmarks();
    if (bare.reads > 0 && unchanged.reads > 0 && changed.reads > 0) {
        std::printf("bare read + SAX parse: %.2f us, unchanged read: %.2f us, read after a change: %.2f us\n",
                    bare.perRead() * 1e6, unchanged.perRead() * 1e6, changed.perRead() * 1e6);
        std::printf("ratio: %.3f\n", unchanged.perRead() / bare.perRead());
        std::printf("ratio_changed: %.3f\n", changed.perRead() / bare.perRead());
    }
    benchmark::Shutdown();
    worldSlot().reset();
    return 0;
}
