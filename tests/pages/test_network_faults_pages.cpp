// The requests a page makes (location upload, image upload, image saving,
// the system share's image) against a server that fails in each of the ways
// the loopback server can act out: no crash, each request's own failure path
// (its log line, nothing stored, nothing lost), and a main loop that keeps
// turning while the server holds its reply.
#include "components/photo_browser.h"
#include "components/toast.h"
#include "pages/images/image_saving.h"
#include "pages/images/page_images.h"
#include "pages/images/upload_commands.h"
#include "pages/location/location_tracking.h"
#include "pages/media/page_media.h"
#include "platform/app_folders.h"
#include "support/frame_page_world.h"
#include "support/network_faults.h"
#include "support/test_images.h"

#include <algorithm>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::FaultRow;
using test::LogCapture;
using test::ServerFault;

namespace {

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) files.push_back(e.path());
    return files;
}

}  // namespace

// The location upload needs no page on screen: the samples must survive every
// failed upload, whole and in order.
TEST(NetworkFaults, LocationUpload) {
    test::AppSandbox sandbox;
    test::LoopbackServer server;
    const std::vector<LocationSample> samples = {{"2024-01-01 10:00:00", "121.1", "31.1", "u1"},
                                                 {"2024-01-01 10:00:02", "121.2", "31.2", "u1"}};
    std::shared_ptr<PageLocation> location;
    std::vector<FaultRow> rows;
    rows.push_back({"location upload", "/gps", CannedReply::json("{}"), {}, {},
                    [&](const std::string& base) {
                        location = std::make_shared<PageLocation>();
                        location->config.set_gpsPostUrl(base + "/gps");
                        location->locDataArray() = samples;
                        location->uploadForServer();
                    },
                    [&](const LogCapture&) { return !location->hasUploadInFlight(); },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_TRUE(log.contains("JSON---error: "));
                        const std::vector<LocationSample>& kept = location->locDataArray();
                        ASSERT_EQ(kept.size(), 2u) << "the samples stay for the next upload";
                        EXPECT_EQ(kept[1].time, samples[1].time);
                    },
                    {}});
    test::runFaultTable(server, rows);
    location.reset();
    PageLocation::closedPages().clear();
}

namespace {

// On both engines: the requests are the same, the pages around them not.
class NetworkFaultsPages : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    std::shared_ptr<HwOnePageViewController> openPage() {
        server.reply("/page", CannedReply::html("<!DOCTYPE html><html><body>page</body></html>"));
        if (GetParam()) {
            configure({{"appsid", "100"}, {"OldVersionWebView", "1"}});
        } else {
            configure({{"appsid", "100"}});
        }
        auto page = showRootPage("/page");
        EXPECT_EQ(page->engine(), GetParam() ? WebEngine::Legacy : WebEngine::Modern);
        return page;
    }
    std::vector<std::string> toastTexts(HwOnePageViewController& page) {
        std::vector<std::string> texts;
        for (GtkWidget* c = gtk_widget_get_first_child(page.view()); c; c = gtk_widget_get_next_sibling(c)) {
            if (gtk_widget_has_css_class(c, kToastCssClass)) texts.push_back(gtk_label_get_text(GTK_LABEL(c)));
        }
        return texts;
    }
    void removeToasts(HwOnePageViewController& page) {
        std::vector<GtkWidget*> toasts;
        for (GtkWidget* c = gtk_widget_get_first_child(page.view()); c; c = gtk_widget_get_next_sibling(c)) {
            if (gtk_widget_has_css_class(c, kToastCssClass)) toasts.push_back(c);
        }
        for (GtkWidget* t : toasts) gtk_overlay_remove_overlay(GTK_OVERLAY(page.view()), t);
    }
};

}  // namespace

// The image upload: a failure is logged, the clock goes, the page gets no
// answer. Its reply is handed to the page as text, so any whole 2xx reply
// answers (non-UTF-8 bytes as "(null)").
TEST_P(NetworkFaultsPages, ImageUpload) {
    auto page = openPage();
    ASSERT_TRUE(page);
    const std::filesystem::path picked = sandbox.write("picked.png", test::pngOf(40, 30, 0x2288ccff));
    int sentBefore = 0;
    std::vector<FaultRow> rows;
    rows.push_back({"image upload", "/upload", CannedReply::text("stored"), test::wholeReplyFaults(), {},
                    [&](const std::string& base) {
                        UploadOrder order;
                        order.address = base + "/upload";
                        order.replyFunction = "got";
                        order.extraFields = {{"k", "v"}};
                        sentBefore = page->images().uploadsSent;
                        page->images().uploadPickedMedia(order, picked);
                        ASSERT_EQ(page->images().uploadsSent, sentBefore + 1) << "the upload went out";
                    },
                    [&](const LogCapture&) { return page->images().uploadsUnderWay == 0; },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_TRUE(log.contains("pic----fai---"));
                        EXPECT_FALSE(log.contains("pic----succ---")) << "the page got no answer";
                    },
                    [&](const LogCapture& log, ServerFault) { EXPECT_TRUE(log.contains("pic----succ---")); }});
    test::runFaultTable(server, rows);
}

// Saving an image: a failure shows "savepictureerror" and writes nothing.
// Image bytes under another declared type are still an image.
TEST_P(NetworkFaultsPages, ImageSave) {
    auto page = openPage();
    ASSERT_TRUE(page);
    std::vector<FaultRow> rows;
    rows.push_back({"image save", "/pic.png", CannedReply::with(test::pngOf(30, 20, 0xcc3322ff), "image/png"),
                    {ServerFault::WrongContentType},
                    [&] {
                        removeToasts(*page);
                        std::error_code ec;
                        std::filesystem::remove_all(appFolders().pictures, ec);
                    },
                    [&](const std::string& base) {
                        page->images().saveImgUrl = base + "/pic.png";
                        page->images().saveImageAtSaveUrl();
                    },
                    [&](const LogCapture&) { return !toastTexts(*page).empty(); },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_EQ(toastTexts(*page), std::vector<std::string>{"savepictureerror"});
                        EXPECT_TRUE(log.contains("save image: "));
                        EXPECT_TRUE(filesIn(appFolders().pictures).empty()) << "nothing saved";
                    },
                    [&](const LogCapture&, ServerFault) {
                        EXPECT_EQ(toastTexts(*page), std::vector<std::string>{"savepicturesuc"});
                        EXPECT_EQ(filesIn(appFolders().pictures).size(), 1u);
                    }});
    test::runFaultTable(server, rows);
}

// The system share's image: a failed download shares no picture (and never an
// earlier share's); the sheet still opens with the text and the link.
TEST_P(NetworkFaultsPages, ShareImageDownload) {
    auto page = openPage();
    ASSERT_TRUE(page);
    const std::filesystem::path shareFile = sandbox.documents() / "100shareImage";
    std::vector<FaultRow> rows;
    rows.push_back({"share image", "/share.png", CannedReply::with(test::pngOf(40, 30, 0x3399ccff), "image/png"),
                    {ServerFault::WrongContentType},
                    [&] { ASSERT_TRUE(writeFileAtomically(shareFile, "an earlier share's picture")); },
                    [&](const std::string& base) {
                        page->media().systemShare("T", base + "/share.png", "http://a.example/p");
                    },
                    [&](const LogCapture& log) { return log.contains("--(T, "); },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_TRUE(log.contains("share: the image was not downloaded"));
                        EXPECT_TRUE(log.contains("--(T, , http://a.example/p)--"));
                        EXPECT_FALSE(std::filesystem::exists(shareFile)) << "no earlier share's picture";
                    },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_TRUE(log.contains("--(T, image, http://a.example/p)--"));
                    }});
    test::runFaultTable(server, rows);
}

namespace {

// One photo at one address.
class OnePhoto : public PhotoBrowserDataSource, public PhotoBrowserDelegate {
public:
    std::string address;
    size_t numberOfPhotos(PhotoBrowser&) override { return 1; }
    std::string photoAddress(PhotoBrowser&, size_t) override { return address; }
    std::string photoTitle(PhotoBrowser&, size_t) override { return ""; }
    std::string photoDescription(PhotoBrowser&, size_t) override { return ""; }
    bool showsActionButton(PhotoBrowser&, size_t) override { return false; }
    void photoBrowserDidTapDone(PhotoBrowser&) override {}
};

}  // namespace

// The image browser: an image that does not come shows the placeholder
// (Failed), never a spinner without end.
TEST_P(NetworkFaultsPages, ImagePreview) {
    auto page = openPage();
    ASSERT_TRUE(page);
    OnePhoto photo;
    std::shared_ptr<PhotoBrowser> browser;
    std::vector<FaultRow> rows;
    rows.push_back({"image preview", "/photo.png", CannedReply::with(test::pngOf(64, 48, 0x44aa66ff), "image/png"),
                    {ServerFault::WrongContentType}, {},
                    [&](const std::string& base) {
                        if (browser) browser->hide();
                        photo.address = base + "/photo.png";
                        browser = PhotoBrowser::make(photo, photo);
                        browser->showFrom(GTK_OVERLAY(page->view()), 0);
                    },
                    [&](const LogCapture&) { return browser->imageState() != PhotoBrowser::ImageState::Loading; },
                    [&](const LogCapture& log, ServerFault) {
                        EXPECT_EQ(browser->imageState(), PhotoBrowser::ImageState::Failed);
                        EXPECT_TRUE(log.contains("photo browser: image 1 could not be shown: "));
                    },
                    [&](const LogCapture&, ServerFault) {
                        EXPECT_EQ(browser->imageState(), PhotoBrowser::ImageState::Shown);
                    }});
    test::runFaultTable(server, rows);
    if (browser) browser->hide();
}

INSTANTIATE_TEST_SUITE_P(Engines, NetworkFaultsPages, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });
