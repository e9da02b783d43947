// Start to first page loaded, as whole processes: velmora-shell on the demo
// bundle (with --exit-after-first-load, which runs the real start-up and
// quits at the first page's load-finished) against a bare GTK 4 + WebKitGTK
// window (bare_startup_window) loading the same loopback page at 390x844.
// The two run in pairs, one right after the other, which one goes first
// alternating from pair to pair, after warm-up runs that are not counted;
// every run shares one session bus started here, and one set of folders.
//
// The warm-up runs fill the caches in those folders that a second start on
// a user's machine finds full, the GL shader cache above all: on a software
// renderer every kind of drawing compiles its shaders on the drawing
// thread. The app draws more kinds of things than the bare window (the
// bars, their pictures and text, the loading clock), so its cache takes
// a few starts to fill; with one warm-up run the first counted pairs timed
// the app compiling shaders against a bare window that was not.
//
// Per run: wall time from the start of the process to its "first page
// loaded" line; CPU time (user + system) of the process and every process it
// started (web and network processes), to their exit; peak resident memory
// of the process. Prints the medians of each arm, and `ratio: R` (wall) and
// `ratio_cpu: R`, the app over the bare window: the median over the pairs of
// each pair's own ratio. The machine is shared and its load drifts over a
// run; the two runs of a pair meet nearly the same load, so comparing
// within pairs keeps that drift out of the figure, and the median keeps out
// the pair that a burst of other work happened to hit. (The ratio of the two
// arms' medians is printed beside it.)
#include "platform/app_folders.h"
#include "support/loopback_server.h"
#include "support/run_folders.h"
#include "support/temp_folder.h"

#include "checked_run.h"

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 31;  // counted runs of each arm, as many pairs
constexpr int kWarmUpRuns = 3;  // of each arm, interleaved, not counted

// The number of pairs: kRuns, or BENCH_STARTUP_PAIRS for a quick check of the
// bench itself (CI runs it with one).
int pairsToRun() {
    const char* given = std::getenv("BENCH_STARTUP_PAIRS");
    const int n = given ? std::atoi(given) : 0;
    return n > 0 ? n : kRuns;
}

struct Run {
    bool ok = false;
    double wallMs = 0;
    double cpuMs = 0;      // the process and all it started
    double ownCpuMs = 0;   // the process alone
    double peakRssMb = 0;
};

double cpuMsOf(const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

// The processes whose parent is this one.
std::set<pid_t> childProcesses() {
    std::set<pid_t> out;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: the command may hold spaces and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == self) out.insert(pid);
    }
    closedir(proc);
    return out;
}

// Reaps every process that this run left behind (the web processes become
// this process's children when their parent exits), so their CPU time is
// counted; gives up after a while and ends stragglers.
void reapRunDescendants(const std::set<pid_t>& before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (;;) {
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        std::set<pid_t> now = childProcesses();
        std::vector<pid_t> left;
        for (pid_t p : now) {
            if (!before.count(p)) left.push_back(p);
        }
        if (left.empty()) return;
        if (std::chrono::steady_clock::now() > deadline) {
            for (pid_t p : left) kill(p, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

Run runOnce(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
    Run run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return run;
    const std::set<pid_t> before = childProcesses();
    rusage childrenBefore{};
    getrusage(RUSAGE_CHILDREN, &childrenBefore);

    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0 && !getenv("BENCH_STARTUP_STDERR")) dup2(devnull, STDERR_FILENO);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    close(out[1]);
    if (pid < 0) {
        close(out[0]);
        return run;
    }
    std::string seen;
    bool loaded = false;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) break;
        char buf[256];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<size_t>(n));
        if (!loaded && seen.find("first page loaded\n") != std::string::npos) {
            loaded = true;
            run.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        }
    }
    close(out[0]);
    if (!loaded) kill(pid, SIGKILL);
    int status = 0;
    rusage own{};
    wait4(pid, &status, 0, &own);
    reapRunDescendants(before);
    rusage childrenAfter{};
    getrusage(RUSAGE_CHILDREN, &childrenAfter);
    run.cpuMs = cpuMsOf(childrenAfter) - cpuMsOf(childrenBefore);
    run.ownCpuMs = cpuMsOf(own);
    run.peakRssMb = static_cast<double>(own.ru_maxrss) / 1024.0;
    run.ok = loaded && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

struct Arm {
    std::string name;
    std::vector<std::string> argv;
    std::vector<Run> runs;
    std::vector<double> field(double Run::*member) const {
        std::vector<double> v;
        for (const Run& r : runs) v.push_back(r.*member);
        return v;
    }
};

std::vector<Arm> arms;
// The app's figure over the bare window's within each pair.
std::vector<double> pairWallRatios, pairCpuRatios;
int failedRuns = 0;

}  // namespace

static void BM_StartupToFirstPageLoaded(benchmark::State& state) {
    // The environment as this process got it: bringing the bus up below
    // unsets DISPLAY here.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    // Sets NAME=VALUE, replacing an inherited value.
    auto setVariable = [&environment](const std::string& name, const std::string& value) {
        std::erase_if(environment, [&](const std::string& e) { return e.starts_with(name + "="); });
        environment.push_back(name + "=" + value);
    };
    // One session bus for every run of both arms.
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    setVariable("DBUS_SESSION_BUS_ADDRESS", g_test_dbus_get_bus_address(bus));
    // Orphaned web processes come back to this process, to be counted.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    test::LoopbackServer server;
    const char* kNoRecords = "{\"Table\":[],\"Table1\":[{\"pagecount\":0}]}";
    server.reply("/Default.aspx", test::CannedReply::html(kNoRecords));
    server.reply("/api/Default.aspx", test::CannedReply::html(kNoRecords));
    server.serveFolder("/", fs::path(VELMORA_SOURCE_DIR) / "examples/demo/site");

    // The demo bundle, pointed at this run's server.
    test::TempFolder temp;
    const fs::path bundle = temp.path() / "bundle";
    fs::copy(fs::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle", bundle, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(bundle)) {
        if (entry.path().extension() != ".xml") continue;
        std::string bytes;
        readWholeFile(entry.path(), bytes);
        writeFileAtomically(entry.path(), replaceAll(bytes, "http://127.0.0.1:8765", server.baseUrl()));
    }
    const std::string page = server.url("/index.html");

    const fs::path home = temp.path() / "home";
    for (const char* dir : {"data", "cache", "config"}) fs::create_directories(home / dir);
    setVariable("XDG_DATA_HOME", (home / "data").string());
    setVariable("XDG_CACHE_HOME", (home / "cache").string());
    setVariable("XDG_CONFIG_HOME", (home / "config").string());
    // Sockets (the web processes' sandbox puts its bus proxies under the
    // runtime folder, else under the cache folder) go to a short folder of
    // this process's own: a socket's path must fit in 108 bytes, and the
    // folders above may be as long as TMPDIR makes them.
    setVariable("XDG_RUNTIME_DIR", test::socketFolder().string());
    // The app's temporary folder too, so that it goes with this run's folder.
    fs::create_directories(home / "tmp");
    setVariable("TMPDIR", (home / "tmp").string());
    setVariable("NO_AT_BRIDGE", "1");
    setVariable("GSETTINGS_BACKEND", "memory");
    setVariable("VELMORA_APP_RECORD_BASE", server.baseUrl() + "/");
    setVariable("VELMORA_REGISTRATION_BASE", server.baseUrl());
    setVariable("VELMORA_SCRIPT_BASE", server.baseUrl());

    arms = {
        {"velmora-shell", {VELMORA_SHELL_PATH, bundle.string(), "--exit-after-first-load"}, {}},
        {"bare window", {BARE_WINDOW_PATH, page}, {}},
    };
    for (int i = 0; i < kWarmUpRuns; ++i) {
        for (Arm& arm : arms) {
            Run warm = runOnce(arm.argv, environment);
            if (!warm.ok) {
                state.SkipWithError((arm.name + " did not load its first page").c_str());
                g_test_dbus_down(bus);
                g_object_unref(bus);
                return;
            }
        }
    }
    for (auto _ : state) {
        for (int i = 0, pairs = pairsToRun(); i < pairs; ++i) {
            // One pair: both arms, which one goes first alternating.
            Run pair[2];
            for (int k = 0; k < 2; ++k) {
                const int which = (i + k) % 2;
                pair[which] = runOnce(arms[which].argv, environment);
                if (!pair[which].ok) {
                    std::fprintf(stderr, "%s: run failed\n", arms[which].name.c_str());
                    ++failedRuns;
                }
            }
            if (!pair[0].ok || !pair[1].ok) continue;  // a pair counts whole or not at all
            for (int which = 0; which < 2; ++which) arms[which].runs.push_back(pair[which]);
            pairWallRatios.push_back(pair[0].wallMs / pair[1].wallMs);
            pairCpuRatios.push_back(pair[0].cpuMs / pair[1].cpuMs);
        }
        state.SetIterationTime(median(arms[0].field(&Run::wallMs)) / 1e3);
    }
    for (const Arm& arm : arms) {
        std::string prefix = arm.name == "velmora-shell" ? "app_" : "bare_";
        state.counters[prefix + "wall_ms"] = median(arm.field(&Run::wallMs));
        state.counters[prefix + "cpu_ms"] = median(arm.field(&Run::cpuMs));
    }
    g_test_dbus_down(bus);
    g_object_unref(bus);
}
BENCHMARK(BM_StartupToFirstPageLoaded)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bool ok = velmora::bench::runBenchmarksChecked();
    if (arms.size() == 2 && !arms[0].runs.empty() && !arms[1].runs.empty()) {
        for (const Arm& arm : arms) {
            std::printf("%s: %zu runs, median wall %.1f ms, CPU %.1f ms (%.1f ms in its own process), peak RSS %.1f MB\n",
                        arm.name.c_str(), arm.runs.size(), median(arm.field(&Run::wallMs)),
                        median(arm.field(&Run::cpuMs)), median(arm.field(&Run::ownCpuMs)),
                        median(arm.field(&Run::peakRssMb)));
        }
        std::printf("ratio of the arms' medians: wall %.3f, CPU %.3f\n",
                    median(arms[0].field(&Run::wallMs)) / median(arms[1].field(&Run::wallMs)),
                    median(arms[0].field(&Run::cpuMs)) / median(arms[1].field(&Run::cpuMs)));
        std::printf("ratio: %.3f\n", median(pairWallRatios));
        std::printf("ratio_cpu: %.3f\n", median(pairCpuRatios));
    } else {
        ok = false;
    }
    // A run that failed is a failed step, even when the other pairs gave a
    // figure.
    if (failedRuns > 0) {
        std::fprintf(stderr, "error: %d runs failed\n", failedRuns);
        ok = false;
    }
    benchmark::Shutdown();
    return ok ? 0 : 1;
}
