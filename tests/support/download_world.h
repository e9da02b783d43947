#pragma once
// A world for download tests on both engines: the page world with the
// legacy or the modern engine chosen by the bundle, a second loopback server
// for frames of another origin, the downloads the app reports, the app's log
// lines, and real clicks (XTEST on the private X server) at points of the page.
#include "pages/page_downloads.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/page_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

class DownloadWorld : public ::testing::TestWithParam<bool>, public PageWorld {
protected:
    void SetUp() override;
    void TearDown() override;

    bool legacy() const { return GetParam(); }
    // Shows the page at `path` of the site's server, on screen, loaded.
    void showSitePage(const std::string& path);
    // A real click at (150, y) of the page.
    void clickAt(double y);
    // Waits until `n` downloads have been reported.
    bool waitDownloads(std::size_t n);
    // Waits until the log has `n` refusals of downloads.
    bool waitRefusals(std::size_t n);
    std::size_t refusals() const { return log.count("refused ("); }
    // The names of the files in the Download folder (none when it is missing).
    std::vector<std::string> savedFiles() const;
    bool toastMentions(const std::string& text) const;

    struct Result {
        std::optional<std::filesystem::path> saved;
        std::string name;
    };
    std::vector<Result> results;
    LogCapture log;
    LoopbackServer other;  // another origin
    std::shared_ptr<HwOnePageViewController> page;
    std::filesystem::path folder;
};

// A file's whole content.
std::string fileText(const std::filesystem::path& path);

// `size` bytes or a little more of numbered lines starting with `seed`: a
// file big enough that showing it as a page would replace the user's.
inline std::string bigText(const std::string& seed, std::size_t size) {
    std::string out;
    while (out.size() < size) out += seed + std::to_string(out.size()) + "\n";
    return out;
}

// Names a test of a suite over both engines.
inline std::string engineName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Legacy" : "Modern"; }

}  // namespace velmora::test
