// Files a server sends (Content-Disposition: attachment, or a type the web
// view cannot show) are saved as the page's downloads are, never shown in
// place of the page, on both engines, by real clicks: whole, under a name
// that replaces no file, through a redirect; without a user action, or from
// a frame of another origin (a second loopback server), they are refused and
// logged and the page stays. Plus the rule on its own.
#include "pages/page_downloads.h"
#include "support/download_world.h"
#include "support/main_loop.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

// A few megabytes of text: shown as a page, it would replace the user's.
const std::string kReport = test::bigText("report line ", 3 * 1024 * 1024);
const std::string kData = test::bigText("\x01\x02 data ", 200000);

test::CannedReply attachment(const std::string& body, const std::string& fileName) {
    test::CannedReply reply = test::CannedReply::text(body);
    reply.headers.push_back({"Content-Disposition", "attachment; filename=\"" + fileName + "\""});
    return reply;
}

test::CannedReply redirectTo(const std::string& location) {
    test::CannedReply reply = test::CannedReply::text("", 302);
    reply.headers.push_back({"Location", location});
    return reply;
}

class ServedAttachments : public test::DownloadWorld {
protected:
    void serveFiles() {
        server.reply("/files/report", attachment(kReport, "report.txt"));
        server.reply("/go", redirectTo("/files/data.bin"));
        server.reply("/files/data.bin", test::CannedReply::with(kData, "application/octet-stream"));
        server.reply("/files/notes", attachment("the notes", "notes.txt"));
    }
    std::string shownAddress() const { return webkit_web_view_get_uri(page->activeWebView()); }
};

}  // namespace

TEST_P(ServedAttachments, AClickedFileIsSavedWholeUnderANewNameAndThePageStays) {
    serveFiles();
    // The mirror redirects within its own origin: the page's redirect
    // continues the site's click.
    other.reply("/mirror", redirectTo("/mirror/report.bin"));
    other.reply("/mirror/report.bin", test::CannedReply::with("mirrored", "application/octet-stream"));
    server.reply("/site.html", test::CannedReply::html(std::regex_replace(R"HTML(<!DOCTYPE html><html><body style="margin:0">
<a href="/files/report" style="display:block;height:100px">report</a>
<a href="/go" style="display:block;height:100px">data through a redirect</a>
<a href="/files/notes" target=_blank style="display:block;height:100px">notes in a new window</a>
<a href="OTHER/mirror" style="display:block;height:100px">a mirror of another origin</a>
<p id=mark>the user's page</p></body></html>)HTML", std::regex("OTHER"), other.baseUrl())));
    fs::create_directories(folder);
    {
        std::ofstream existing(folder / "report.txt");
        existing << "the user's own file";
    }
    showSitePage("/site.html");

    clickAt(50);
    ASSERT_TRUE(waitDownloads(1));
    ASSERT_TRUE(results[0].saved) << results[0].name;
    EXPECT_EQ(*results[0].saved, folder / "report (2).txt");
    EXPECT_TRUE(test::fileText(*results[0].saved) == kReport) << "saved whole";
    EXPECT_EQ(test::fileText(folder / "report.txt"), "the user's own file") << "never replaced";
    EXPECT_TRUE(toastMentions("report (2).txt"));
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(page->currentUrlStr, server.url("/site.html")) << "a file is not the page's address";

    // A type the view cannot show, reached through the server's redirect.
    clickAt(150);
    ASSERT_TRUE(waitDownloads(2));
    ASSERT_TRUE(results[1].saved) << results[1].name;
    EXPECT_EQ(results[1].saved->filename(), "data.bin");
    EXPECT_TRUE(test::fileText(*results[1].saved) == kData) << "saved whole";

    // A link for a new window, which the app loads for the page.
    clickAt(250);
    ASSERT_TRUE(waitDownloads(3));
    ASSERT_TRUE(results[2].saved) << results[2].name;
    EXPECT_EQ(results[2].saved->filename(), "notes.txt");
    EXPECT_EQ(test::fileText(*results[2].saved), "the notes");

    // A file of another origin the site links to, through that origin's
    // redirect.
    clickAt(350);
    ASSERT_TRUE(waitDownloads(4));
    ASSERT_TRUE(results[3].saved) << results[3].name;
    EXPECT_EQ(results[3].saved->filename(), "report.bin");
    EXPECT_EQ(test::fileText(*results[3].saved), "mirrored");

    // The page is the user's page still.
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(shownAddress(), server.url("/site.html"));
    EXPECT_EQ(test::runJs(page->activeWebView(), "document.getElementById('mark').textContent"), "the user's page");
    EXPECT_EQ(refusals(), 0u);
}

TEST_P(ServedAttachments, WithoutAUserActionAFileIsRefusedAndThePageStays) {
    serveFiles();
    // A frame of the site loads a file; then the page's own script goes to
    // another, neither after a user action.
    server.reply("/auto.html", test::CannedReply::html(R"HTML(<!DOCTYPE html><html><body>
<p id=mark>the user's page</p>
<iframe src="/files/report" style="height:20px"></iframe>
<script>addEventListener('load', function() { location.href = '/go'; });</script>
</body></html>)HTML"));
    showSitePage("/auto.html");
    ASSERT_TRUE(waitRefusals(2));
    EXPECT_EQ(log.count("refused (no user action)"), 2u);
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(shownAddress(), server.url("/auto.html"));
    EXPECT_EQ(test::runJs(page->activeWebView(), "document.getElementById('mark').textContent"), "the user's page");
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(savedFiles(), std::vector<std::string>{});
}

TEST_P(ServedAttachments, AClickInAFrameOfAnotherOriginSavesNothing) {
    serveFiles();
    other.reply("/ad.html", test::CannedReply::html(R"HTML(<!DOCTYPE html><html><body style="margin:0">
<a href=")HTML" + server.url("/files/report") + R"HTML(" style="display:block;height:100px">in the frame</a>
<a href=")HTML" + server.url("/go") + R"HTML(" target=_top style="display:block;height:100px">for the whole page</a>
<a href="/own.bin" style="display:block;height:100px">its own file</a>
</body></html>)HTML"));
    other.reply("/own.bin", attachment("the advertisement's file", "own.bin"));
    server.reply("/framed.html", test::CannedReply::html(R"HTML(<!DOCTYPE html><html><body style="margin:0">
<p id=mark style="height:60px;margin:0">the user's page</p>
<iframe src=")HTML" + other.url("/ad.html") + R"HTML(" style="display:block;width:100%;height:300px;border:0"></iframe>
</body></html>)HTML"));
    showSitePage("/framed.html");

    clickAt(110);
    ASSERT_TRUE(waitRefusals(1));
    clickAt(210);
    ASSERT_TRUE(waitRefusals(2));
    clickAt(310);
    ASSERT_TRUE(waitRefusals(3));
    EXPECT_EQ(log.count("refused (not started by a frame of the site)"), 3u);
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_EQ(shownAddress(), server.url("/framed.html"));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(savedFiles(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Engines, ServedAttachments, ::testing::Values(false, true), test::engineName);

TEST(ServedAttachmentsRules, WhatAResponseBecomes) {
    struct Case {
        const char* what;
        bool mainFrame, supported, attachment, pageContent, mayDownload;
        ServedResponse expected;
    };
    using R = ServedResponse;
    const std::vector<Case> cases{
        {"a page", true, true, false, false, false, R::Show},
        {"a frame's page", false, true, false, false, false, R::Show},
        {"an attachment after a user action in the site", true, true, true, false, true, R::Save},
        {"an attachment without", true, true, true, false, false, R::Refuse},
        {"a frame's attachment after a user action in the site", false, true, true, false, true, R::Save},
        {"a frame's attachment without", false, true, true, false, false, R::Refuse},
        {"a type the view cannot show", true, false, false, false, true, R::Save},
        {"a type the view cannot show, without", false, false, false, false, false, R::Refuse},
        {"a data: frame shows its content", false, true, false, true, false, R::Show},
        {"a data: page is kept", true, true, false, true, true, R::Save},
        {"a data: page without", true, true, false, true, false, R::Refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decideServedResponse(c.mainFrame, c.supported, c.attachment, c.pageContent, c.mayDownload), c.expected)
            << c.what;
}
