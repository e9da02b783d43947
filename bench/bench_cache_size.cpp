// Sizing and clearing the caches folder on a tree of 100,000 files in 2,000
// folders, next to bare baselines in the same run: an nftw(FTW_PHYS) sum of
// st_size for sizing and `rm -rf` of an identical copy for clearing. Also the
// longest main-loop stall while the service sizes the tree, and `du -sb` for
// reference. The last line is `ratio: R` (sizing, ours / bare).
#include "services/cache_files.h"
#include "services/hw_cache_service.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// 2,000 folders of 50 files each make up the 100,000 files. Every 100 folders share a parent,
// named d0 to d19.
constexpr int kFolders = 2000;
constexpr int kFilesPerFolder = 50;

void makeTree(const fs::path& root) {
    fs::create_directories(root);
    std::string bytes(100, 'x');
    for (int d = 0; d < kFolders; ++d) {
        const fs::path folder = root / ("d" + std::to_string(d / 100)) / ("f" + std::to_string(d));
        fs::create_directories(folder);
        for (int f = 0; f < kFilesPerFolder; ++f) {
            const std::string name = (folder / ("file" + std::to_string(f))).string();
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0) continue;
            // File sizes run from 0 to 99 bytes and depend on d and f: d = 3, f = 2 gives (21 +
            // 26) % 100 = 47 bytes. A file that fails to open is skipped.
            const std::size_t size = static_cast<std::size_t>((d * 7 + f * 13) % 100);
            if (::write(fd, bytes.data(), size) < 0) std::perror("write");
            ::close(fd);
        }
    }
}

// nftw's callback takes no user data, so the running sum lives in this thread_local, which is
// reset before each walk.
thread_local long long tBareBytes = 0;
int bareAdd(const char*, const struct stat* st, int typeflag, struct FTW* ftw) {
    // Level 0 is the root itself, and FTW_NS marks an entry that stat failed on, so neither is
    // added. The st_size of each directory inside the root does count.
    if (ftw->level > 0 && typeflag != FTW_NS) tBareBytes += st->st_size;
    return 0;
}

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

template <typename Fn>
double timeOnce(Fn fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return seconds(std::chrono::steady_clock::now() - start);
}

// Expects a non-empty vector. For an even count it takes the upper of the two middle values, so
// with the two clearing rounds it reports the slower one.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

test::TempFolder& workFolder() {
    static test::TempFolder folder;
    return folder;
}

// The tree is built once, on the first call, and then shared by the benchmarks and by main's
// rounds.
fs::path sizingTree() {
    static const fs::path root = [] {
        fs::path r = workFolder().path() / "size-tree";
        makeTree(r);
        return r;
    }();
    return root;
}

void BM_FolderSizeAtPath(benchmark::State& state) {
    const fs::path root = sizingTree();
    for (auto _ : state) benchmark::DoNotOptimize(folderSizeAtPath(root));
}
BENCHMARK(BM_FolderSizeAtPath)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BareNftwSum(benchmark::State& state) {
    const fs::path root = sizingTree();
    for (auto _ : state) {
        tBareBytes = 0;
        ::nftw(root.c_str(), bareAdd, 32, FTW_PHYS);
        benchmark::DoNotOptimize(tBareBytes);
    }
}
BENCHMARK(BM_BareNftwSum)->Unit(benchmark::kMillisecond)->Iterations(3);

// The longest gap between 1 ms ticks of the main loop while the service
// sizes the tree on its worker.
double longestStallMs(const fs::path& root) {
    HwCacheService::Options options;
    options.root = root;
    options.home = "/nonexistent-home";
    options.userCache = "/nonexistent-cache";
    HwCacheService service(options);
    bool done = false;
    auto last = std::chrono::steady_clock::now();
    double worst = 0;
    service.getCacheSizeCompletion([&](float) { done = true; });
    // Each tick runs one non-blocking iteration and then sleeps 200 us. The worst gap is therefore
    // at least that sleep plus the longest single iteration.
    while (!done) {
        g_main_context_iteration(nullptr, FALSE);
        auto now = std::chrono::steady_clock::now();
        worst = std::max(worst, seconds(now - last) * 1000.0);
        last = now;
        g_usleep(200);
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const fs::path root = sizingTree();
    // Interleaved rounds after a warm-up of each, so both meet the same caches.
    folderSizeAtPath(root);
    tBareBytes = 0;
    ::nftw(root.c_str(), bareAdd, 32, FTW_PHYS);
    std::vector<double> ours, bare;
    // Seven rounds alternate the two sides, and median then takes the fourth smallest time of
    // each.
    for (int round = 0; round < 7; ++round) {
        ours.push_back(timeOnce([&] { benchmark::DoNotOptimize(folderSizeAtPath(root)); }));
        bare.push_back(timeOnce([&] {
            tBareBytes = 0;
            ::nftw(root.c_str(), bareAdd, 32, FTW_PHYS);
        }));
    }
    const double sizeRatio = median(ours) / median(bare);
    std::printf("sizing: ours %.1f ms, bare nftw %.1f ms (medians of 7)\n", median(ours) * 1000,
                median(bare) * 1000);
    // folderSizeAtPath's result is multiplied by 1048576 here, so it prints as bytes next to the
    // nftw sum.
    std::printf("ours: %.0f bytes; bare: %lld bytes\n", static_cast<double>(folderSizeAtPath(root)) * 1048576.0,
                tBareBytes);
    // The path is wrapped in single quotes for the shell.
    const std::string du = "du -sb '" + root.string() + "'";
    std::printf("du -sb (reference): ");
    std::fflush(stdout);
    if (std::system(du.c_str()) != 0) std::printf("(du failed)\n");

    std::printf("longest main-loop stall while sizing: %.2f ms\n", longestStallMs(root));

    std::vector<double> clearOurs, clearBare;
    for (int round = 0; round < 2; ++round) {
        const fs::path a = workFolder().path() / ("clear-a" + std::to_string(round));
        const fs::path b = workFolder().path() / ("clear-b" + std::to_string(round));
        // Two identical trees are built each round, one for each side, because clearing uses up
        // the tree it works on.
        makeTree(a);
        makeTree(b);
        clearOurs.push_back(timeOnce([&] { clearFolderContents(a); }));
        const std::string rm = "rm -rf '" + b.string() + "'";
        clearBare.push_back(timeOnce([&] {
            if (std::system(rm.c_str()) != 0) std::printf("rm failed\n");
        }));
    }
    std::printf("clearing: ours %.1f ms, rm -rf %.1f ms\n", median(clearOurs) * 1000, median(clearBare) * 1000);
    std::printf("ratio_clear: %.3f\n", median(clearOurs) / median(clearBare));
    std::printf("ratio: %.3f\n", sizeRatio);
    return 0;
}
