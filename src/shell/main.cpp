// velmora-shell BUNDLE_DIR [--screenshot FILE] [--exit-after-first-load]
//
// Runs the app on a bundle folder. With --screenshot, saves a PNG of the
// window once the first page has finished loading and its frame is painted,
// then quits (headless demo runs and tests). With --exit-after-first-load,
// prints "first page loaded" when the first page has finished loading and
// quits (start-up timing).
#include "app/app_delegate.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "platform/user_defaults.h"
#include "shell/app_shell.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    std::string bundle;
    velmora::ShellOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--screenshot" && i + 1 < argc) {
            options.screenshotFile = argv[++i];
        } else if (arg == "--exit-after-first-load") {
            options.exitAfterFirstLoad = true;
        } else if (arg == "--help" || arg == "-h") {
            std::printf("usage: %s BUNDLE_DIR [--screenshot FILE] [--exit-after-first-load]\n", argv[0]);
            return 0;
        } else if (bundle.empty()) {
            bundle = arg;
        } else {
            std::fprintf(stderr, "velmora-shell: unexpected argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (bundle.empty()) {
        std::fprintf(stderr, "usage: %s BUNDLE_DIR [--screenshot FILE] [--exit-after-first-load]\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(bundle, ec)) {
        std::fprintf(stderr, "velmora-shell: %s is not a folder\n", bundle.c_str());
        return 2;
    }
    return velmora::runShell(std::filesystem::absolute(bundle), options);
}
