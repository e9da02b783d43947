#pragma once
// The application around AppDelegate: the GtkApplication, the window's life
// cycle mapped to background/active, the app's folders, and the optional
// screenshot of the first drawn page.
#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

// Runs the app on `bundle` until its window closes. With a non-empty
// `screenshotFile`, writes a PNG of the window once the first page has
// loaded and the frame is drawn, then quits. `urls` are opened as URLs from
// another app; when the app already runs, they go to the running copy (and
// without URLs its window comes to the front), and this returns at once.
// Returns the exit status.
int runShell(const std::filesystem::path& bundle, const std::string& screenshotFile,
             const std::vector<std::string>& urls = {});

// Writes a PNG of `widget` as it is drawn now. False when it cannot.
bool saveWidgetPng(GtkWidget* widget, const std::string& file);

}  // namespace velmora
