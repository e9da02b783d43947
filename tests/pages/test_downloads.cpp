// What a page downloads, on both engines, by real clicks (XTEST on a private
// X server): a link with a download attribute and a blob: address made by
// the page are saved whole into the Download folder under names that never
// replace a file already there, and a toast names the saved file; a download
// that fails says so. Plus the naming rules on their own.
#include "components/toast.h"
#include "pages/page_downloads.h"
#include "platform/app_folders.h"
#include "support/download_world.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// The comma expression runs the registration during static initialization, before any test in this
// file starts; the bool only holds the result so the call has somewhere to live.
[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// Built once, so the body the server sends and the text the saved file is compared with are the
// same string.
const std::string kReport = test::bigText("report line ", 300000);

// With margin 0 the three blocks stack at 150 px each: the file link covers y 0–150, the blob
// button 150–300 and the broken link 300–450. The tests click at 75, 225 and 375, the middle of
// each.
const char* kDownloadPage = R"HTML(<!DOCTYPE html><html><body style="margin:0">
<a id=file download="report.txt" href="/files/report.txt"
   style="display:block;height:150px;background:#cde">report</a>
<button id=blob style="display:block;width:100%;height:150px" onclick="saveBlob()">blob</button>
<script>
function saveBlob() {
  const body = 'blob body ' + 'x'.repeat(200000);
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([body], {type: 'application/json'}));
  a.download = 'openapi.json';
  document.body.appendChild(a);
  a.click();
}
</script>
<a id=broken download="broken.bin" href="/files/broken.bin"
   style="display:block;height:150px;background:#edc">broken</a>
</body></html>)HTML";

// Reads the bytes unchanged in binary mode; a file that cannot be opened yields an empty string,
// because the stream iterator starts at end.
std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Depth-first walk from root, root included, collecting the text of every label carrying the toast
// CSS class, in tree order.
std::vector<std::string> toastTexts(GtkWidget* root) {
    std::vector<std::string> out;
    if (GTK_IS_LABEL(root) && gtk_widget_has_css_class(root, kToastCssClass))
        out.push_back(gtk_label_get_text(GTK_LABEL(root)));
    for (GtkWidget* c = gtk_widget_get_first_child(root); c; c = gtk_widget_get_next_sibling(c)) {
        auto more = toastTexts(c);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

// A substring match, so a toast that wraps the file name in other words still counts.
bool toastMentions(GtkWidget* root, const std::string& text) {
    for (const auto& t : toastTexts(root))
        if (t.find(text) != std::string::npos) return true;
    return false;
}

// The parameter selects the engine: true writes the bundle string that makes the page use the
// legacy web view.
class Downloads : public ::testing::TestWithParam<bool>, public test::PageWorld {
protected:
    void SetUp() override {
        // Clicks are real XTEST events, so without a display or XTEST there is nothing to run and
        // the test is skipped rather than failed.
        if (!openWorld(390, 600)) GTEST_SKIP() << "no display";
        if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
        // Each finished or failed download appends one result. An empty path means it failed, and
        // the name is kept either way. The lambda captures this, so TearDown clears it before the
        // fixture goes.
        setDownloadObserverForTests([this](const std::optional<fs::path>& saved, const std::string& name) {
            results.push_back({saved, name});
        });
        sandbox.writeBundleFile("strings.xml",
                                GetParam() ? "<r><string name=\"OldVersionWebView\">1</string></r>" : "<r/>");
        server.reply("/page.html", test::CannedReply::html(kDownloadPage));
        server.reply("/files/report.txt", test::CannedReply::text(kReport));
        // The server dies in the middle of the body.
        server.reply("/files/broken.bin", test::CannedReply::with(test::bigText("b", 100000), "application/octet-stream")
                                              .chunked(4096, std::chrono::milliseconds(1))
                                              .cutOffAfter(20000));
        page = showPage(server.url("/page.html"));
        ASSERT_TRUE(waitLoaded(*page, server.url("/page.html")));
        ASSERT_EQ(page->engine(), GetParam() ? WebEngine::Legacy : WebEngine::Modern);
        // Pointing needs the view on screen; until it is mapped a click could land nowhere.
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(page->activeWebView())); }));
        folder = appFolders().downloads;
    }
    void TearDown() override {
        setDownloadObserverForTests({});
        closeWorld();
    }

    // x = 150 lies inside the 390-wide window; only y picks which block is hit.
    void clickAt(double y) {
        ASSERT_TRUE(test::XInput::pointTo(GTK_WIDGET(page->activeWebView()), 150, y));
        test::XInput::click(1);
    }

    struct Result {
        std::optional<fs::path> saved;
        std::string name;
    };
    std::vector<Result> results;
    std::shared_ptr<HwOnePageViewController> page;
    fs::path folder;
};

}  // namespace

TEST_P(Downloads, ADownloadLinkIsSavedWholeUnderANewNameAndAToastNamesIt) {
    fs::create_directories(folder);
    {
        // A file already named report.txt forces the saver onto the next candidate. Candidate 1 is
        // the name itself and is taken, so it picks "report (2).txt".
        std::ofstream existing(folder / "report.txt");
        existing << "the user's own file";
    }
    clickAt(75);
    // The report body is large, so allow up to 20 s for the save to finish.
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(results[0].saved);
    EXPECT_EQ(*results[0].saved, folder / "report (2).txt");
    EXPECT_EQ(fileText(folder / "report (2).txt"), kReport) << "saved whole";
    EXPECT_EQ(fileText(folder / "report.txt"), "the user's own file") << "never replaced";
    EXPECT_TRUE(toastMentions(GTK_WIDGET(window), "report (2).txt"));
    EXPECT_EQ(page->currentUrlStr, server.url("/page.html")) << "a download is not the page's address";
    // Nothing but the two files: no scratch file stays behind.
    std::size_t files = 0;
    // Counts every entry; a leftover partial or scratch file would make this 3.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++files;
    EXPECT_EQ(files, 2u);
}

TEST_P(Downloads, ABlobAddressMadeByThePageIsSaved) {
    clickAt(225);
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(results[0].saved) << results[0].name;
    EXPECT_EQ(results[0].saved->filename(), "openapi.json");
    EXPECT_EQ(fileText(*results[0].saved), "blob body " + std::string(200000, 'x'));
    EXPECT_TRUE(toastMentions(GTK_WIDGET(window), "openapi.json"));
}

TEST_P(Downloads, AFailedDownloadSaysSoAndLeavesNoFile) {
    clickAt(375);
    ASSERT_TRUE(test::runUntil([&] { return results.size() == 1; }, std::chrono::seconds(20)));
    EXPECT_FALSE(results[0].saved);
    EXPECT_EQ(results[0].name, "broken.bin");
    EXPECT_TRUE(toastMentions(GTK_WIDGET(window), "broken.bin"));
    std::error_code ec;
    // The error_code overloads keep a missing folder from throwing; a missing folder passes as
    // well as an empty one.
    EXPECT_TRUE(!fs::exists(folder, ec) || fs::is_empty(folder, ec)) << "no part of it is kept";
}

INSTANTIATE_TEST_SUITE_P(Engines, Downloads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });

TEST(DownloadsNames, SuggestedNamesBecomeSafeFileNames) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"report.txt", "report.txt"},
        {"../../etc/passwd", "passwd"},
        {"a\\b\\c.doc", "c.doc"},
        {".hidden", "hidden"},
        {"...", "download"},
        {"", "download"},
        {"tab\tand\nnewline.txt", "tabandnewline.txt"},
        {"报告.pdf", "报告.pdf"},
    };
    // Path parts are cut at both / and \, leading dots go, and a name left empty becomes
    // "download". Control characters are dropped and non-ASCII is kept.
    for (const auto& [in, out] : cases) EXPECT_EQ(downloadFileName(in), out) << in;
    const std::string longName = std::string(300, 'a') + ".json";
    // 300 a's plus ".json" is cut to 195 a's plus ".json", which is 200 characters, with the
    // extension preserved.
    EXPECT_EQ(downloadFileName(longName), std::string(195, 'a') + ".json");
    // Candidate 1 is the name unchanged; from 2 on, " (n)" goes before the extension, or at the
    // end when there is none.
    EXPECT_EQ(downloadNameCandidate("report.txt", 1), "report.txt");
    EXPECT_EQ(downloadNameCandidate("report.txt", 3), "report (3).txt");
    EXPECT_EQ(downloadNameCandidate("README", 2), "README (2)");
}
