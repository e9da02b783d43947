// A page's downloads (blob: and data: addresses, links with a download
// attribute) are saved only when they follow a user action in a frame of the
// site, on both engines, by real clicks: a click in a frame of another origin
// (served by a second loopback server) saves nothing, a page's script
// without a user action saves nothing, and a data: frame shows its content
// as a frame does instead of becoming a file. Plus the rules on their own.
#include "pages/page_downloads.h"
#include "support/download_world.h"
#include "support/main_loop.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

const char* kSaveBlob = R"HTML(<script>
function saveBlob(name, body) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([body], {type: 'application/octet-stream'}));
  a.download = name;
  document.body.appendChild(a);
  a.click();
}
</script>)HTML";

// Only the site's own frames: a data: link with a download attribute, a
// data: address for the whole page, a blob: the page makes, a data: address
// for a new window.
const std::string kSitePage = std::string(R"HTML(<!DOCTYPE html><html><body style="margin:0">
<a download="note.txt" href="data:text/plain,hello%20note" style="display:block;height:100px">data link</a>
<a href="data:text/plain,the%20page%20made%20this" style="display:block;height:100px">data page</a>
<button style="display:block;width:100%;height:100px" onclick="saveBlob('made.json', '{&quot;a&quot;:1}')">blob</button>
<a href="data:text/plain,for%20a%20new%20window" target=_blank style="display:block;height:100px">new window</a>
)HTML") + kSaveBlob + "</body></html>";

// A page whose script, with no user action, makes 50 data: frames (each
// tells the page it shows) and tries a data: download, and a frame of its
// own origin that tries a blob: one (each in a frame of its own: a second
// navigation of one frame would take the place of the first).
const std::string kScriptPage = std::string(R"HTML(<!DOCTYPE html><html><body style="margin:0">
)HTML") + kSaveBlob + R"HTML(<script>
window.shown = 0;
addEventListener('message', function(e) { if (String(e.data).indexOf('shown') === 0) window.shown++; });
for (var i = 0; i < 50; i++) {
  var f = document.createElement('iframe');
  f.style.height = '8px';
  f.src = 'data:text/html,<script>parent.postMessage("shown ' + i + '", "*")<\/script>';
  document.body.appendChild(f);
}
var a = document.createElement('a');
a.download = 'auto.txt';
a.href = 'data:text/plain,auto';
document.body.appendChild(a);
a.click();
</script>
<iframe src="/blob-frame.html" style="height:8px"></iframe>
</body></html>)HTML";

// A frame of the site's own origin that, loading, makes a blob: download.
const std::string kBlobFramePage = std::string("<!DOCTYPE html><html><body>") + kSaveBlob +
                                   "<script>saveBlob('auto.json', 'auto');</script></body></html>";

class DownloadGesture : public test::DownloadWorld {};

}  // namespace

TEST_P(DownloadGesture, AClickInTheSiteSavesTheDataAndTheBlobItMade) {
    server.reply("/site.html", test::CannedReply::html(kSitePage));
    showSitePage("/site.html");

    clickAt(50);
    ASSERT_TRUE(waitDownloads(1));
    ASSERT_TRUE(results[0].saved) << results[0].name;
    EXPECT_EQ(results[0].saved->filename(), "note.txt");
    EXPECT_EQ(test::fileText(*results[0].saved), "hello note");
    EXPECT_TRUE(toastMentions("note.txt"));

    // A data: address for the whole page is kept, never shown as the page.
    clickAt(150);
    ASSERT_TRUE(waitDownloads(2));
    ASSERT_TRUE(results[1].saved) << results[1].name;
    EXPECT_EQ(test::fileText(*results[1].saved), "the page made this");
    EXPECT_EQ(std::string(webkit_web_view_get_uri(page->activeWebView())), server.url("/site.html"));

    clickAt(250);
    ASSERT_TRUE(waitDownloads(3));
    ASSERT_TRUE(results[2].saved) << results[2].name;
    EXPECT_EQ(results[2].saved->filename(), "made.json");
    EXPECT_EQ(test::fileText(*results[2].saved), "{\"a\":1}");

    clickAt(350);
    ASSERT_TRUE(waitDownloads(4));
    ASSERT_TRUE(results[3].saved) << results[3].name;
    EXPECT_EQ(test::fileText(*results[3].saved), "for a new window");
    EXPECT_EQ(std::string(webkit_web_view_get_uri(page->activeWebView())), server.url("/site.html"));
    EXPECT_EQ(test::otherWindows(window).size(), 0u) << "no window for it";
    EXPECT_EQ(refusals(), 0u);
}

TEST_P(DownloadGesture, WithoutAUserActionNothingIsSavedAndDataFramesShowTheirContent) {
    server.reply("/script.html", test::CannedReply::html(kScriptPage));
    server.reply("/blob-frame.html", test::CannedReply::html(kBlobFramePage));
    showSitePage("/script.html");
    ASSERT_TRUE(test::waitUntil([&] { return test::runJs(page->activeWebView(), "String(window.shown)") == "50"; },
                                "every data: frame to show its content"));
    ASSERT_TRUE(waitRefusals(2));
    EXPECT_EQ(log.count("refused (no user action)"), 2u);
    ASSERT_TRUE(test::settlePage(page->activeWebView()));
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(savedFiles(), std::vector<std::string>{});
}

TEST_P(DownloadGesture, AClickInAFrameOfAnotherOriginSavesNothing) {
    other.reply("/ad.html", test::CannedReply::html(std::string(R"HTML(<!DOCTYPE html><html><body style="margin:0">
<a download="ad.txt" href="data:text/plain,ad" style="display:block;height:100px">ad data</a>
<button style="display:block;width:100%;height:100px" onclick="saveBlob('ad.json', 'ad')">ad blob</button>
<a download="ad.bin" href="/ad.bin" style="display:block;height:100px">ad file</a>
)HTML") + kSaveBlob + "</body></html>"));
    other.reply("/ad.bin", test::CannedReply::with("ad file", "application/octet-stream"));
    server.reply("/framed.html", test::CannedReply::html(std::string(R"HTML(<!DOCTYPE html><html><body style="margin:0">
<button style="display:block;width:100%;height:100px" onclick="saveBlob('site.json', 'site')">site blob</button>
<iframe src=")HTML") + other.url("/ad.html") + R"HTML(" style="display:block;width:100%;height:300px;border:0"></iframe>
)HTML" + kSaveBlob + "</body></html>"));
    showSitePage("/framed.html");

    // The advertisement's data: link, its blob: and its own file.
    clickAt(150);
    ASSERT_TRUE(waitRefusals(1));
    clickAt(250);
    ASSERT_TRUE(waitRefusals(2));
    clickAt(350);
    ASSERT_TRUE(waitRefusals(3));
    EXPECT_EQ(log.count("refused (not started by a frame of the site)"), 3u);

    // The site's own blob: still saves while the frame is there.
    clickAt(50);
    ASSERT_TRUE(waitDownloads(1));
    ASSERT_TRUE(results[0].saved) << results[0].name;
    EXPECT_EQ(results[0].saved->filename(), "site.json");
    EXPECT_EQ(savedFiles(), std::vector<std::string>{"site.json"}) << "nothing of the advertisement's";
    EXPECT_FALSE(toastMentions("ad."));
}

INSTANTIATE_TEST_SUITE_P(Engines, DownloadGesture, ::testing::Values(false, true), test::engineName);

// ---- The rules on their own --------------------------------------------------

namespace {

PageFrameTrust trustWith(bool reported, std::vector<std::string> others) {
    PageFrameTrust frames;
    if (reported) frames.setOtherFrameOrigins(std::move(others));
    return frames;
}

}  // namespace

TEST(DownloadGestureRules, WhichNavigationsTheSiteStarted) {
    const std::string page = "http://site.test:8080/app/index.html";
    const PageFrameTrust onlySite = trustWith(true, {});
    const PageFrameTrust withAd = trustWith(true, {"http://ads.test"});
    const PageFrameTrust withDataFrame = trustWith(true, {"null"});
    const PageFrameTrust unknown = trustWith(false, {});
    struct Case {
        const char* what;
        std::string address, referrer;
        const PageFrameTrust* frames;
        bool site;
    };
    const std::vector<Case> cases{
        {"a blob of the site's origin", "blob:http://site.test:8080/5e1f", "", &withAd, true},
        {"a blob of another origin", "blob:http://ads.test/5e1f", "", &onlySite, false},
        {"a blob of another port", "blob:http://site.test:9090/5e1f", "", &onlySite, false},
        {"an opaque blob", "blob:null/5e1f", "", &onlySite, false},
        {"BLOB in capitals", "BLOB:http://site.test:8080/5e1f", "", &withAd, true},
        {"data with only the site's frames", "data:text/plain,x", "", &onlySite, true},
        {"data with a frame of another origin", "data:text/plain,x", "", &withAd, false},
        {"data with a data: frame on the page", "data:text/plain,x", "", &withDataFrame, false},
        {"data before the extension reported", "data:text/plain,x", "", &unknown, false},
        {"a file linked by another origin", "http://site.test:8080/f.bin", "http://ads.test/", &onlySite, false},
        {"a file linked by the site", "http://site.test:8080/f.bin", page, &onlySite, true},
        {"the site's referrer cannot vouch for a frame", "http://site.test:8080/f.bin", page, &withAd, false},
        {"no referrer, only the site's frames", "http://files.test/f.bin", "", &onlySite, true},
    };
    for (const Case& c : cases) EXPECT_EQ(navigationStartedBySite(c.address, c.referrer, page, *c.frames), c.site) << c.what;
}

TEST(DownloadGestureRules, ANavigationsNoteIsTheNewestForItsAddress) {
    DownloadStarts starts;
    EXPECT_EQ(starts.lookUp("data:text/plain,x", false), DownloadStart::NoNavigation);
    starts.note("data:text/plain,x", true, true);
    starts.note("http://a.test/f#part", true, false);
    starts.note("http://a.test/g", false, true);
    EXPECT_EQ(starts.lookUp("data:text/plain,x", false), DownloadStart::Allowed);
    EXPECT_EQ(starts.lookUp("http://a.test/f", false), DownloadStart::NotTheSite) << "the fragment is not the address";
    EXPECT_EQ(starts.lookUp("http://a.test/g#x", false), DownloadStart::NoUserAction);
    // A later navigation to the same address, without a user action, takes
    // the place of the earlier one's note.
    starts.note("data:text/plain,x", false, true);
    EXPECT_EQ(starts.lookUp("data:text/plain,x", false), DownloadStart::NoUserAction);
    // The app loading an address for the page's navigation keeps its note.
    starts.note("http://a.test/h", true, true);
    starts.note("http://a.test/h", false, false, true);
    EXPECT_EQ(starts.lookUp("http://a.test/h", true), DownloadStart::Allowed);
    EXPECT_EQ(starts.lookUp("http://a.test/h", false), DownloadStart::NoNavigation) << "forgotten once taken";
    starts.note("http://a.test/app-only", false, true, true);
    EXPECT_EQ(starts.lookUp("http://a.test/app-only", false), DownloadStart::NoUserAction) << "nothing to keep";
    // A page's long data: addresses are told apart to their last byte.
    const std::string longData = "data:text/plain," + std::string(2 * 1024 * 1024, 'x');
    starts.note(longData + "a", true, true);
    starts.note(longData + "b", false, true);
    EXPECT_EQ(starts.lookUp(longData + "a#frag", false), DownloadStart::Allowed);
    EXPECT_EQ(starts.lookUp(longData + "b", false), DownloadStart::NoUserAction);
    EXPECT_EQ(starts.lookUp(longData, false), DownloadStart::NoNavigation);
    // Only the newest few are kept.
    for (std::size_t i = 0; i < DownloadStarts::kKept; ++i) starts.note("http://a.test/" + std::to_string(i), true, true);
    EXPECT_EQ(starts.lookUp("http://a.test/g", false), DownloadStart::NoNavigation);
    EXPECT_EQ(starts.lookUp("http://a.test/0", false), DownloadStart::Allowed);
}
