#pragma once
// The application around AppDelegate: the GtkApplication, the window's life
// cycle mapped to background/active, the app's folders, the optional
// screenshot of the first drawn page and the optional exit at the first page
// load.
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

namespace velmora {

struct ShellOptions {
    // When not empty: write a PNG of the window once the first page has
    // finished loading and its frame is painted, then quit.
    std::string screenshotFile;
    // Print "first page loaded" on standard output at the first page's
    // load-finished and quit (start-up timing; the start-up itself is the
    // app's own, unchanged).
    bool exitAfterFirstLoad = false;
};

// Runs the app on `bundle` until its window closes (or as the options say).
// Returns the exit status.
int runShell(const std::filesystem::path& bundle, const ShellOptions& options);

// Writes a PNG of `widget` as it is drawn now. False when it cannot.
bool saveWidgetPng(GtkWidget* widget, const std::string& file);

}  // namespace velmora
