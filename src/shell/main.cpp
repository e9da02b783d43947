// velmora-shell BUNDLE_DIR [URL…] [--screenshot FILE] [--exit-after-first-load]
// velmora-shell --install-desktop-entry BUNDLE_DIR
// velmora-shell --check BUNDLE_DIR
//
// Runs the app on a bundle folder. URLs are opened as if another app had
// opened them; when the app already runs, the running copy gets them. With
// --screenshot, saves a PNG of the window once the first page has finished
// loading and its frame is painted, then quits (headless demo runs and
// tests). With --exit-after-first-load, prints "first page loaded" when the
// first page has finished loading and quits (start-up timing).
// --install-desktop-entry writes the app's desktop entry, makes it the
// handler of the app's URL schemes and prints the entry's path.
// --check reads the bundle as the app does and prints one line per problem;
// it exits 0 when there is nothing to say, 1 otherwise.
#include "config/bundle_check.h"
#include "shell/app_identity.h"
#include "shell/app_shell.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: %s BUNDLE_DIR [URL...] [--screenshot FILE] [--exit-after-first-load]\n"
    "       %s --install-desktop-entry BUNDLE_DIR\n"
    "       %s --check BUNDLE_DIR\n";

bool isFolder(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    std::fprintf(stderr, "velmora-shell: %s is not a folder\n", path.c_str());
    return false;
}

// The running program's own absolute path.
std::filesystem::path selfPath(const char* argv0) {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) return self;
    return std::filesystem::absolute(argv0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string bundle;
    std::string entryBundle;
    std::string checkedBundle;
    velmora::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshotFile = argv[++i];
        } else if (arg == "--exit-after-first-load") {
            options.exitAfterFirstLoad = true;
        } else if (arg == "--install-desktop-entry" && i + 1 < argc) {
            entryBundle = argv[++i];
        } else if (arg == "--check" && i + 1 < argc) {
            checkedBundle = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf(kUsage, argv[0], argv[0], argv[0]);
            return 0;
        } else if (bundle.empty()) {
            bundle = arg;
        } else if (arg.find(':') != std::string::npos) {
            options.urls.push_back(arg);
        } else {
            std::fprintf(stderr, "velmora-shell: unexpected argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (!checkedBundle.empty()) {
        if (!bundle.empty() || !entryBundle.empty() || !options.screenshotFile.empty() || options.exitAfterFirstLoad) {
            std::fprintf(stderr, kUsage, argv[0], argv[0], argv[0]);
            return 2;
        }
        if (!isFolder(checkedBundle)) return 2;
        const std::vector<velmora::BundleProblem> problems = velmora::checkBundle(checkedBundle);
        for (const velmora::BundleProblem& problem : problems) std::printf("%s\n", problem.text().c_str());
        return problems.empty() ? 0 : 1;
    }
    if (!entryBundle.empty()) {
        if (!bundle.empty() || !options.screenshotFile.empty() || options.exitAfterFirstLoad) {
            std::fprintf(stderr, kUsage, argv[0], argv[0], argv[0]);
            return 2;
        }
        if (!isFolder(entryBundle)) return 2;
        std::string error;
        auto path = velmora::installDesktopEntry(selfPath(argv[0]), std::filesystem::absolute(entryBundle), error);
        if (!path) {
            std::fprintf(stderr, "velmora-shell: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", path->c_str());
        return 0;
    }
    if (bundle.empty()) {
        std::fprintf(stderr, kUsage, argv[0], argv[0], argv[0]);
        return 2;
    }
    if (!isFolder(bundle)) return 2;
    return velmora::runShell(std::filesystem::absolute(bundle), options);
}
