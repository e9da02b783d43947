/*
 * Runs a parameterized download test world over a page world, on the legacy or modern engine.
 * Set-up chooses the engine by writing the bundle's strings.xml before any page is shown. It also
 * installs an observer that appends every reported download to results. Helpers show a site page
 * until it is painted and click it through XTEST. Other helpers wait on results or on counted log
 * refusals, and inspect the Download folder and toast labels.
 */
#include "support/download_world.h"

#include "components/toast.h"
#include "platform/app_folders.h"
#include "support/main_loop.h"
#include "support/x_input.h"

#include <fstream>

namespace velmora::test {

namespace fs = std::filesystem;

namespace {

// Walks the whole widget tree depth-first and collects the text of every label carrying the toast
// CSS class.
void collectToasts(GtkWidget* root, std::vector<std::string>& out) {
    if (GTK_IS_LABEL(root) && gtk_widget_has_css_class(root, kToastCssClass))
        out.push_back(gtk_label_get_text(GTK_LABEL(root)));
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) collectToasts(c, out);
}

}  // namespace

// Skips when there is no display or no XTEST. The observer must be in place before any page loads,
// or early downloads would go unrecorded.
void DownloadWorld::SetUp() {
    if (!openWorld(390, 600)) GTEST_SKIP() << "no display";
    if (!XInput::available()) GTEST_SKIP() << "no XTEST";
    setDownloadObserverForTests([this](const std::optional<fs::path>& saved, const std::string& name) {
        results.push_back({saved, name});
    });
    sandbox.writeBundleFile("strings.xml", legacy() ? "<r><string name=\"OldVersionWebView\">1</string></r>" : "<r/>");
    folder = appFolders().downloads;
}

// The observer is cleared first so that later reports no longer touch this fixture's results. The
// page goes before the world closes.
void DownloadWorld::TearDown() {
    setDownloadObserverForTests({});
    page.reset();
    closeWorld();
}

void DownloadWorld::showSitePage(const std::string& path) {
    page = showPage(server.url(path));
    ASSERT_TRUE(waitLoaded(*page, server.url(path)));
    ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
    // Clicks need the web view mapped and painted, not just loaded; otherwise XTEST points at
    // nothing drawn.
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(page->activeWebView())); }));
    ASSERT_TRUE(waitPagePainted(page->activeWebView()));
}

void DownloadWorld::clickAt(double y) {
    ASSERT_TRUE(XInput::pointTo(GTK_WIDGET(page->activeWebView()), 150, y));
    XInput::click(1);
}

bool DownloadWorld::waitDownloads(std::size_t n) {
    return waitUntil([&] { return results.size() >= n; }, std::to_string(n) + " downloads");
}

bool DownloadWorld::waitRefusals(std::size_t n) {
    return waitUntil([&] { return refusals() >= n; }, std::to_string(n) + " refused downloads");
}

std::vector<std::string> DownloadWorld::savedFiles() const {
    std::vector<std::string> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    // Errors while listing leave a partial or empty list. Sorting makes comparisons independent of
    // directory order.
    for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

bool DownloadWorld::toastMentions(const std::string& text) const {
    std::vector<std::string> toasts;
    // Matches a substring in any toast currently in the window's tree.
    collectToasts(GTK_WIDGET(window), toasts);
    for (const auto& t : toasts)
        if (t.find(text) != std::string::npos) return true;
    return false;
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmora::test
