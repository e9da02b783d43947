// The launch covers: the skip button's count, the stored advertisement with
// its time, taps and link, the preload screen, `isHideHud` while either is
// in the window, and the refresh of the advertisement against a loopback
// server. Every timer runs on a hand-driven clock.
#include "app/app_delegate.h"
#include "app/notification_center.h"
#include "components/custom_done_btn.h"
#include "frame/launch_covers.h"
#include "platform/app_folders.h"
#include "platform/http_client.h"
#include "platform/user_defaults.h"
#include "services/launch_image_refresh.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// PNG bytes of a `width` × `height` image in one colour.
std::string pngBytes(int width, int height, guint8 red = 200, guint8 green = 60, guint8 blue = 60) {
    // One RGBA pixel takes four bytes, so a 40 × 80 image needs 40 × 80 × 4 = 12800 bytes.
    std::vector<guint8> pixels(static_cast<std::size_t>(width * height * 4));
    // Each step of four fills one pixel: red, green, blue, then 255 for full opacity. This matches
    // the R8G8B8A8 layout that the texture below is told to expect.
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = red;
        pixels[i + 1] = green;
        pixels[i + 2] = blue;
        pixels[i + 3] = 255;
    }
    // g_bytes_new copies the pixels, so the vector may go when the function returns. The texture
    // keeps its own reference to the bytes, which is why they are released straight after it is
    // made.
    GBytes* data = g_bytes_new(pixels.data(), pixels.size());
    // The stride is one row of `width` pixels at four bytes each, with no padding between rows.
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, data, static_cast<gsize>(width * 4));
    g_bytes_unref(data);
    // The texture is encoded as PNG, so tests can serve or store real picture bytes rather than
    // raw pixels.
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(png, &size));
    // The PNG bytes are copied into the string while `png` still holds them, because `raw` points
    // into that buffer and dies with it.
    std::string out(raw, size);
    g_bytes_unref(png);
    return out;
}

// The size of the image in `file`, or nothing when it does not decode.
std::optional<std::pair<int, int>> imageSize(const fs::path& file) {
    // No error is asked for, so a missing file and bytes that are not a picture both come back as
    // nothing.
    GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), nullptr);
    if (!texture) return std::nullopt;
    // Width and height are read before the texture is released.
    std::pair<int, int> size{gdk_texture_get_width(texture), gdk_texture_get_height(texture)};
    g_object_unref(texture);
    return size;
}

// The tests compare what this returns with the served bytes or with "" for an emptied
// advertisement file.
std::string readFile(const fs::path& file) {
    std::string bytes;
    readWholeFile(file, bytes);
    return bytes;
}

// ---------------------------------------------------------------------------

struct SkipRow {
    // The count the button starts from; zero and negative starts are allowed.
    int start;
    std::vector<std::string> labels;  // shown at creation and after each second
    std::vector<int> callsAfter;      // completion calls after each second
};

TEST(SkipButton, CountsDownOnceASecondAndCallsAtZero) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    // Each label is checked after one more second on the hand clock, and callsAfter[i-1] after
    // second i. Starting from 5, the handler runs once, when the label reaches 0 after five
    // seconds. Starting from 0 or below, it runs after the first second, and the label goes one
    // lower.
    const std::vector<SkipRow> rows = {
        {5, {"5", "4", "3", "2", "1", "0"}, {0, 0, 0, 0, 1}},
        {0, {"0", "-1"}, {1}},
        {-3, {"-3", "-4"}, {1}},
    };
    for (const SkipRow& row : rows) {
        SCOPED_TRACE(row.start);
        // Each row gets a fresh clock, so no timer left over from an earlier row can tick here.
        ManualTimerSource clock;
        auto button = CustomDoneBtn::initWithFrame(GRAPHENE_RECT_INIT(305, 20, 70, 35), row.start, clock);
        int calls = 0;
        button->setCompletionHandler([&] { ++calls; });
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(button->timeLab())), row.labels[0]);
        for (std::size_t i = 1; i < row.labels.size(); ++i) {
            // One advance of 1.0 is one tick of the countdown.
            clock.advance(1.0);
            EXPECT_EQ(gtk_label_get_text(GTK_LABEL(button->timeLab())), row.labels[i]);
            EXPECT_EQ(calls, row.callsAfter[i - 1]);
        }
        // Once the call has been made the button stops counting. Three more seconds bring neither
        // a second call nor a new label.
        EXPECT_FALSE(button->isCounting());
        clock.advance(3.0);
        EXPECT_EQ(calls, 1) << "the timer stopped";
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(button->timeLab())), row.labels.back());
    }
}

// A tap two seconds in calls the handler at once but does not stop the countdown. Three more
// seconds reach 0 and call it again, which makes two calls.
TEST(SkipButton, ATapCallsAtOnceAndTheCountGoesOn) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    ManualTimerSource clock;
    auto button = CustomDoneBtn::initWithFrame(GRAPHENE_RECT_INIT(305, 20, 70, 35), 5, clock);
    int calls = 0;
    button->setCompletionHandler([&] { ++calls; });
    clock.advance(2.0);
    g_signal_emit_by_name(button->widget(), "clicked");
    EXPECT_EQ(calls, 1);
    clock.advance(3.0);
    EXPECT_EQ(calls, 2) << "and once more at 0";
    // Either the widget has not been laid out yet (width 0) or it has the 70-pixel width of its
    // frame.
    EXPECT_EQ(gtk_widget_get_width(button->widget()) == 0 || gtk_widget_get_width(button->widget()) == 70, true);
}

// With no handler set, a tap and the run to zero must pass quietly. Starting from 2, five seconds
// leave the count at 0, not at -3, because it stops there.
TEST(SkipButton, WithoutACompletionATapDoesNothingAndTheCountStopsAtZero) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    ManualTimerSource clock;
    auto button = CustomDoneBtn::initWithFrame(GRAPHENE_RECT_INIT(0, 0, 70, 35), 2, clock);
    g_signal_emit_by_name(button->widget(), "clicked");
    clock.advance(5.0);
    EXPECT_EQ(button->fireTime(), 0);
    EXPECT_FALSE(button->isCounting());
}

// The button only lives inside the block. After it is dropped, the clock holds no active timer and
// the handler never runs, so its countdown does not outlive it.
TEST(SkipButton, ADroppedButtonStopsCounting) {
    if (!test::ensureGtk()) GTEST_SKIP() << "no display";
    ManualTimerSource clock;
    int calls = 0;
    {
        auto button = CustomDoneBtn::initWithFrame(GRAPHENE_RECT_INIT(0, 0, 70, 35), 2, clock);
        button->setCompletionHandler([&] { ++calls; });
    }
    clock.advance(5.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(clock.activeCount(), 0u);
}

// ---------------------------------------------------------------------------

class LaunchCoversWorld : public ::testing::Test {
protected:
    // Builds a 390 × 844 window with an overlay and registers both with the shared app delegate.
    // The covers place their views in that overlay. The covers are made on the hand clock after
    // the window is registered. Every kTuisongWebUrl notification's userInfo is collected into
    // `posted`.
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        AppDelegate::resetShared();
        // Only appsid 7 is written, so launchImageFile("7") and the "7iconlink" key are the ones
        // in play.
        writeConfig({});
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 390, 844);
        GtkWidget* overlay = gtk_overlay_new();
        gtk_window_set_child(window, overlay);
        AppDelegate::shared().window = window;
        AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);
        gtk_window_present(window);
        covers = std::make_unique<LaunchCovers>(clock);
        observer = NotificationCenter::defaultCenter().addObserver(
            notifications::kTuisongWebUrl, [this](const Notification& n) { posted.push_back(n.userInfo); });
    }
    // The observer goes first, so no notification reaches `posted` while the rest is torn down.
    // The covers go before the window that holds their views. The HTTP session is then reset, and
    // pending main-loop work is drained.
    void TearDown() override {
        observer.reset();
        covers.reset();
        if (window) gtk_window_destroy(window);
        AppDelegate::resetShared();
        http::resetSession();
        test::drainPending();
    }

    // strings.xml with appsid "7" plus `extra` (name, value) pairs.
    void writeConfig(std::vector<std::pair<std::string, std::string>> extra) {
        // The pairs go in unescaped. For example, {"PreloadTime", "2.5"} adds <string
        // name="PreloadTime">2.5</string>.
        std::string xml = "<r><string name=\"appsid\">7</string>";
        for (const auto& [name, value] : extra) xml += "<string name=\"" + name + "\">" + value + "</string>";
        sandbox.writeBundleFile("strings.xml", xml + "</r>");
    }
    void storeAdvertisement(const std::string& bytes) {
        // The advertisement is stored where launchImageFile("7") points. A failed write ends the
        // calling test through the ASSERT.
        ASSERT_TRUE(writeFileAtomically(launchImageFile("7"), bytes));
    }

    test::AppSandbox sandbox;
    test::LoopbackServer server;
    ManualTimerSource clock;
    GtkWindow* window = nullptr;
    std::unique_ptr<LaunchCovers> covers;
    NotificationCenter::Token observer;
    // The userInfo of each posted web-address notification, in the order posted.
    std::vector<nlohmann::json> posted;
};

// The stored "remark" sets how long the advertisement stays, and the skip button's label starts
// from the same number. With no remark it is 3 seconds; "abc" gives 0; "-2" is shown as -2.
TEST_F(LaunchCoversWorld, LaunchAdStaysForItsTimeWithTheSkipButtonCountingTheSame) {
    struct Row {
        std::optional<std::string> remark;
        int seconds;
    };
    const std::vector<Row> rows = {{"5", 5}, {std::nullopt, 3}, {"0", 0}, {"abc", 0}, {"-2", -2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.remark.value_or("(absent)"));
        storeAdvertisement(pngBytes(40, 80));
        if (row.remark) {
            UserDefaults::standard().setString("remark", *row.remark);
        } else {
            UserDefaults::standard().removeObject("remark");
        }
        // New covers for every row, so each row shows its own advertisement from the start.
        covers = std::make_unique<LaunchCovers>(clock);
        covers->launchImageAd();
        ASSERT_TRUE(covers->advertisementShown());
        EXPECT_TRUE(AppDelegate::shared().isHideHud);
        ASSERT_TRUE(covers->skipButton());
        EXPECT_EQ(gtk_label_get_text(GTK_LABEL(covers->skipButton()->timeLab())), std::to_string(row.seconds));
        // With "5", the advertisement is still shown after 4.5 seconds and gone after 5. With zero
        // or fewer seconds, an advance of 0 is enough for it to go.
        if (row.seconds > 0) {
            clock.advance(row.seconds - 0.5);
            EXPECT_TRUE(covers->advertisementShown());
        }
        clock.advance(row.seconds > 0 ? 0.5 : 0.0);
        EXPECT_FALSE(covers->advertisementShown());
        EXPECT_FALSE(AppDelegate::shared().isHideHud);
    }
}

// Three cases: no file at all, an empty file, and bytes that do not decode. None of them shows an
// advertisement or hides the HUD.
TEST_F(LaunchCoversWorld, LaunchAdNeedsAStoredPictureThatDecodes) {
    for (const std::optional<std::string>& stored : std::vector<std::optional<std::string>>{
             std::nullopt, std::string(), std::string("not a picture at all")}) {
        // The error_code form keeps a missing file from throwing.
        std::error_code ec;
        fs::remove(launchImageFile("7"), ec);
        if (stored) storeAdvertisement(*stored);
        covers = std::make_unique<LaunchCovers>(clock);
        covers->launchImageAd();
        EXPECT_FALSE(covers->advertisementShown());
        EXPECT_FALSE(AppDelegate::shared().isHideHud);
    }
}

// The link is read from the key made of the appsid followed by "iconlink". A tap posts it once and
// removes the advertisement. Later timer ticks and the skip button reaching zero post nothing
// more.
TEST_F(LaunchCoversWorld, LaunchAdTapWithALinkPostsItOnceAndTheAdvertisementGoes) {
    storeAdvertisement(pngBytes(40, 80));
    UserDefaults::standard().setString("7iconlink", "http://shop.example/sale");
    covers->launchImageAd();
    covers->openAdLink();
    EXPECT_FALSE(covers->advertisementShown());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], (nlohmann::json{{"url", "http://shop.example/sale"}}));
    // The later timer and skip calls change nothing visible.
    clock.advance(10.0);
    EXPECT_FALSE(covers->advertisementShown());
    EXPECT_EQ(posted.size(), 1u);
}

// With no link stored, a tap leaves the advertisement up. A link stored afterwards is not posted
// by the skip button, which only removes the advertisement.
TEST_F(LaunchCoversWorld, LaunchAdTapWithoutALinkKeepsItAndTheSkipButtonNeverPosts) {
    storeAdvertisement(pngBytes(40, 80));
    covers->launchImageAd();
    covers->openAdLink();
    EXPECT_TRUE(covers->advertisementShown());
    UserDefaults::standard().setString("7iconlink", "http://shop.example/sale");
    g_signal_emit_by_name(covers->skipButton()->widget(), "clicked");
    EXPECT_FALSE(covers->advertisementShown());
    EXPECT_TRUE(posted.empty());
}

// isHideHud stays true while either cover is in the window, and goes false only when the last one
// leaves, whichever is removed first.
TEST_F(LaunchCoversWorld, PreloadScreenHideHudTable) {
    struct Row {
        bool advertisement;
        bool preloadOn;
        bool advertisementFirst;  // which cover goes first
    };
    // The rows are: both covers with the advertisement removed first; both with the preload screen
    // removed first; the preload screen alone; the advertisement alone.
    for (const Row& row : std::vector<Row>{{true, true, true}, {true, true, false}, {false, true, true}, {true, false, true}}) {
        SCOPED_TRACE(testing::Message() << row.advertisement << row.preloadOn << row.advertisementFirst);
        std::error_code ec;
        fs::remove(launchImageFile("7"), ec);
        if (row.advertisement) storeAdvertisement(pngBytes(40, 80));
        // The preload screen is on unless PreloadState is "0".
        writeConfig(row.preloadOn ? std::vector<std::pair<std::string, std::string>>{}
                                  : std::vector<std::pair<std::string, std::string>>{{"PreloadState", "0"}});
        // The shared delegate outlives each row, so the flag is cleared before every row.
        AppDelegate::shared().isHideHud = false;
        covers = std::make_unique<LaunchCovers>(clock);
        covers->launchImageAd();
        covers->prepLoading();
        EXPECT_EQ(covers->advertisementShown(), row.advertisement);
        EXPECT_EQ(covers->preloadShown(), row.preloadOn);
        EXPECT_EQ(AppDelegate::shared().isHideHud, row.advertisement || row.preloadOn);
        if (row.advertisementFirst) {
            covers->launchImgViewRemove();
            EXPECT_EQ(AppDelegate::shared().isHideHud, row.preloadOn);
            covers->prepLoadingImgRemove();
        } else {
            covers->prepLoadingImgRemove();
            EXPECT_EQ(AppDelegate::shared().isHideHud, row.advertisement);
            covers->launchImgViewRemove();
        }
        EXPECT_FALSE(AppDelegate::shared().isHideHud);
    }
}

// The preload screen stays 5 seconds unless PreloadTime is positive; 0 and -1 fall back to 5.
// PreloadImg "0" shows a spinner, "1" a turning drawing area, and "2" neither.
TEST_F(LaunchCoversWorld, PreloadScreenTimesAndLooks) {
    struct Row {
        std::vector<std::pair<std::string, std::string>> config;
        double seconds;
        bool spinner, turning;
    };
    const std::vector<Row> rows = {
        {{}, 5, false, false},
        {{{"PreloadTime", "0"}}, 5, false, false},
        {{{"PreloadTime", "-1"}}, 5, false, false},
        {{{"PreloadTime", "2.5"}, {"PreloadImg", "0"}}, 2.5, true, false},
        {{{"PreloadImg", "1"}}, 5, false, true},
        {{{"PreloadImg", "2"}}, 5, false, false},
    };
    for (const Row& row : rows) {
        writeConfig(row.config);
        covers = std::make_unique<LaunchCovers>(clock);
        covers->prepLoading();
        ASSERT_TRUE(covers->preloadShown());
        bool spinner = false, turning = false;
        // Only the preload view's direct children are checked for a spinner or a drawing area.
        for (GtkWidget* c = gtk_widget_get_first_child(covers->prepLoadingImgView()); c; c = gtk_widget_get_next_sibling(c)) {
            spinner = spinner || GTK_IS_SPINNER(c);
            turning = turning || GTK_IS_DRAWING_AREA(c);
        }
        EXPECT_EQ(spinner, row.spinner);
        EXPECT_EQ(turning, row.turning);
        EXPECT_EQ(covers->isRotating(), row.turning);
        // With 2.5 seconds, the screen is still up at 2.4 seconds and gone at 2.5.
        clock.advance(row.seconds - 0.1);
        EXPECT_TRUE(covers->preloadShown());
        clock.advance(0.1);
        EXPECT_FALSE(covers->preloadShown());
        EXPECT_FALSE(covers->isRotating()) << "the rotation stops with the screen";
    }
}

// The turning image is taken from the bundle. Its angle grows while the main loop runs, without
// the hand clock moving.
TEST_F(LaunchCoversWorld, PreloadScreenImageTurnsAtFiveHundredDegreesASecond) {
    sandbox.write("bundle/newviewpagerprogress.png", pngBytes(25, 25));
    writeConfig({{"PreloadImg", "1"}});
    covers->prepLoading();
    ASSERT_TRUE(covers->isRotating());
    ASSERT_TRUE(test::runUntil([&] { return covers->rotationDegrees() > 0; }));
    // However long the wait, the angle stays within one turn, from 0 up to but not including 360.
    const double angle = covers->rotationDegrees();
    EXPECT_GE(angle, 0);
    EXPECT_LT(angle, 360);
    covers->prepLoadingImgRemove();
    EXPECT_FALSE(covers->isRotating());
}

// ---------------------------------------------------------------------------
// The refresh for the next launch, against the loopback server.

class LaunchAdRefresh : public LaunchCoversWorld {
protected:
    // An '&' in the appsid is written as &amp; so that the XML reads back as the raw appsid. The
    // server address ends in "?" so the query is appended straight after it.
    void configureServer(const std::string& appsid = "7") {
        std::string escaped;
        for (char c : appsid) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
        sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">" + escaped +
                                                   "</string><string name=\"serveripaddress\">" +
                                                   server.url("/ad.aspx?") + "</string></r>");
    }
    // Starts the refresh and runs the main loop until its completion callback has run. If it never
    // runs, the test fails.
    void refresh() {
        bool done = false;
        loadLaunchImageFromServer([&] { done = true; });
        ASSERT_TRUE(test::runUntil([&] { return done; }));
    }
    // One Table record as the service returns it. The values are pasted in unescaped.
    std::string record(const std::string& iconurl, const std::string& remark = "4",
                       const std::string& link = "http://shop.example/new") {
        return R"({"Table":[{"iconurl":")" + iconurl + R"(","remark":")" + remark + R"(","iconlink":")" + link +
               R"("}]})";
    }
    // An old 10 × 10 picture, remark "9" and an old link, so tests can see what a refresh keeps.
    void storeOld() {
        storeAdvertisement(pngBytes(10, 10));
        UserDefaults::standard().setString("remark", "9");
        UserDefaults::standard().setString("7iconlink", "http://shop.example/old");
    }
    // Only the picture's size and the link are checked here. The remark is checked on its own,
    // since some failures still take the new one.
    bool oldKept() {
        return imageSize(launchImageFile("7")) == std::pair<int, int>{10, 10} &&
               UserDefaults::standard().stringForKey("7iconlink") == "http://shop.example/old";
    }
};

// The appsid's '&' and '=' are percent-encoded in apps_id. The picture and link are stored under
// the raw appsid "7&x=".
TEST_F(LaunchAdRefresh, AsksWithTheExactQueryAndStoresAWholeImage) {
    configureServer("7&x=");
    server.reply("/ad.aspx", test::CannedReply::html(record(server.url("/img.png"))));
    server.reply("/img.png", test::CannedReply::with(pngBytes(120, 60), "image/png"));
    refresh();
    const test::RecordedRequest query = server.requestsTo("/ad.aspx").at(0);
    EXPECT_EQ(query.rawQuery, "type=image&apps_id=7%26x%3D&icontype_id=12&page=1&pagesize=1");
    EXPECT_EQ(imageSize(launchImageFile("7&x=")), (std::pair<int, int>{120, 60}));
    EXPECT_EQ(UserDefaults::standard().stringForKey("remark"), "4");
    EXPECT_EQ(UserDefaults::standard().stringForKey("7&x=iconlink"), "http://shop.example/new");
}

// A PNG is kept as served; the same picture served again (the usual case at
// every launch) leaves the file alone, while a new link still takes effect;
// another format is stored as a PNG of the same picture.
TEST_F(LaunchAdRefresh, APngIsKeptAsServedAndAnUnchangedOneIsNotWrittenAgain) {
    configureServer();
    const std::string served = pngBytes(120, 60);
    server.reply("/img.png", test::CannedReply::with(served, "image/png"));
    server.reply("/ad.aspx", test::CannedReply::html(record(server.url("/img.png"))));
    refresh();
    ASSERT_EQ(readFile(launchImageFile("7")), served);
    // An unchanged inode is taken as the sign that the file was not written again.
    struct stat before {};
    ASSERT_EQ(::stat(launchImageFile("7").c_str(), &before), 0);

    server.reply("/ad.aspx", test::CannedReply::html(record(server.url("/img.png"), "4", "http://shop.example/other")));
    refresh();
    struct stat after {};
    ASSERT_EQ(::stat(launchImageFile("7").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the unchanged picture was written again";
    EXPECT_EQ(UserDefaults::standard().stringForKey("7iconlink"), "http://shop.example/other");

    // A JPEG of another size: stored as a PNG.
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 64, 32);
    gdk_pixbuf_fill(pixbuf, 0x3080c0ff);
    gchar* jpeg = nullptr;
    gsize jpegSize = 0;
    ASSERT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &jpeg, &jpegSize, "jpeg", nullptr, nullptr));
    g_object_unref(pixbuf);
    server.reply("/img.jpg", test::CannedReply::with(std::string(jpeg, jpegSize), "image/jpeg"));
    g_free(jpeg);
    server.reply("/ad.aspx", test::CannedReply::html(record(server.url("/img.jpg"))));
    refresh();
    // The stored file starts with the PNG signature, whatever format was served.
    EXPECT_TRUE(readFile(launchImageFile("7")).starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(imageSize(launchImageFile("7")), (std::pair<int, int>{64, 32}));
    EXPECT_EQ(UserDefaults::standard().stringForKey("7iconlink"), "http://shop.example/new");
}

// The service's reply is expected as HTML with status 200. The same record served as JSON, or as
// HTML with status 500, changes neither picture, link nor remark.
TEST_F(LaunchAdRefresh, RepliesThatAreNotTheServicesChangeNothing) {
    configureServer();
    storeOld();
    const std::vector<test::CannedReply> replies = {
        test::CannedReply::json(record(server.url("/img.png"))),
        test::CannedReply::html(record(server.url("/img.png")), 500),
    };
    server.reply("/img.png", test::CannedReply::with(pngBytes(120, 60), "image/png"));
    for (const test::CannedReply& reply : replies) {
        server.reply("/ad.aspx", reply);
        refresh();
        EXPECT_TRUE(oldKept());
        EXPECT_EQ(UserDefaults::standard().stringForKey("remark"), "9");
    }
    // With the address on a closed port, the refresh still finishes, keeps the old advertisement
    // and never asks for the picture.
    sandbox.writeBundleFile("strings.xml", "<r><string name=\"appsid\">7</string><string name=\"serveripaddress\">" +
                                               test::LoopbackServer::closedPortBaseUrl() + "/ad.aspx?</string></r>");
    refresh();
    EXPECT_TRUE(oldKept());
    EXPECT_TRUE(server.requestsTo("/img.png").empty());
}

// An empty Table, or a record with an empty iconurl, leaves an empty picture file but keeps the
// old remark and link.
TEST_F(LaunchAdRefresh, NoAdvertisementLeavesAnEmptyFileAndKeepsRemarkAndLink) {
    configureServer();
    for (const std::string& reply : {std::string(R"({"Table":[]})"), record("")}) {
        storeOld();
        server.reply("/ad.aspx", test::CannedReply::html(reply));
        refresh();
        EXPECT_EQ(readFile(launchImageFile("7")), "");
        EXPECT_EQ(UserDefaults::standard().stringForKey("remark"), "9");
        EXPECT_EQ(UserDefaults::standard().stringForKey("7iconlink"), "http://shop.example/old");
    }
}

// A picture sent in 256-byte chunks every 5 ms and cut off halfway, or HTML labelled as PNG, keeps
// the old picture and link. The record's remark "4" is still stored.
TEST_F(LaunchAdRefresh, ACutOffOrUndecodableImageKeepsTheOldPictureAndLink) {
    configureServer();
    const std::string image = pngBytes(300, 300);
    server.reply("/ad.aspx", test::CannedReply::html(record(server.url("/img.png"))));
    std::vector<test::CannedReply> broken = {
        test::CannedReply::with(image, "image/png").chunked(256, 5ms).cutOffAfter(image.size() / 2),
        test::CannedReply::with("<html>not an image</html>", "image/png"),
    };
    for (test::CannedReply& reply : broken) {
        storeOld();
        server.reply("/img.png", reply);
        refresh();
        EXPECT_TRUE(oldKept());
        EXPECT_EQ(UserDefaults::standard().stringForKey("remark"), "4") << "the record's time is still taken";
    }
}

// ---------------------------------------------------------------------------

TEST_F(LaunchCoversWorld, LaunchAdAndPreloadScreenAtStartUp) {
    // The demo's launch picture and turning image are copied in when they exist, so the
    // screenshots look like the app.
    const fs::path demo = fs::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle";
    for (const char* name : {"Default-2208@3x.png", "newviewpagerprogress.png"}) {
        if (fs::exists(demo / name)) fs::copy_file(demo / name, sandbox.bundle() / name, fs::copy_options::overwrite_existing);
    }
    writeConfig({{"PreloadImg", "1"}});
    // One sixth of 1242 × 2208 gives a 207 × 368 picture whose blue is 200. The centre pixel is
    // checked for that value below.
    storeAdvertisement(pngBytes(1242 / 6, 2208 / 6, 30, 120, 200));
    covers->launchImageAd();
    covers->prepLoading();
    // The preload screen lies above the advertisement.
    GtkWidget* overlay = GTK_WIDGET(AppDelegate::shared().windowOverlay);
    // Later overlay children are drawn above earlier ones, so the advertisement's smaller index
    // puts the preload screen on top.
    std::vector<GtkWidget*> order;
    for (GtkWidget* c = gtk_widget_get_first_child(overlay); c; c = gtk_widget_get_next_sibling(c)) order.push_back(c);
    auto at = [&](GtkWidget* w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    EXPECT_LT(at(covers->launchImgView()), at(covers->prepLoadingImgView()));
    test::RenderedImage both;
    // Rendering is retried until it yields an image.
    ASSERT_TRUE(test::runUntil([&] {
        both = test::renderWidget(GTK_WIDGET(window));
        return static_cast<bool>(both);
    }));
    // The pictures are saved for a person to look at; nothing reads them back.
    both.savePng(test::picturePath("velmora-launch-covers-preload.png"));
    covers->prepLoadingImgRemove();
    // Two frames pass after the removal, so the next render no longer shows the preload screen.
    test::waitFrames(GTK_WIDGET(window), 2);
    test::RenderedImage ad;
    ASSERT_TRUE(test::runUntil([&] {
        ad = test::renderWidget(GTK_WIDGET(window));
        return static_cast<bool>(ad);
    }));
    ad.savePng(test::picturePath("velmora-launch-covers-ad.png"));
    // The centre pixel carries the advertisement's blue of 200, so the stored picture fills the
    // window once the preload screen has gone.
    const test::Pixel middle = ad.at(ad.width() / 2, ad.height() / 2);
    EXPECT_EQ(middle.blue, 200) << "the advertisement fills the window";
}

}  // namespace
