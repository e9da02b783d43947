// The code scanner screen in a real window under a virtual X server: the
// moving line, the no-camera path, what a read code does, and the camera's
// live picture through the real capture session on GStreamer sources.
#include "app/app_delegate.h"
#include "frame/camera_capture_session.h"
#include "frame/hw_reader_view_controller.h"
#include "frame/hw_side_view_controller.h"

#include "support/code_images.h"
#include "support/main_loop.h"
#include "support/side_screen_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

class Reader : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check()) << "needs a display: run under xvfb-run"; }

    void TearDown() override { HwReaderViewController::setCaptureSessionOpener(nullptr); }

    // Capture sessions that take handed frames, as a camera would feed them.
    static void installFrameSessions() {
        HwReaderViewController::setCaptureSessionOpener(
            [](std::string&) { return std::make_unique<CodeCaptureSession>(); });
    }

    // Puts a scanner into the drawer's centre the way the menu does, and
    // lets it appear.
    HwReaderViewController* openScanner(test::SideScreenWorld& world) {
        world.openMenu();
        world.menu->didSelectRow(2);
        auto* nav = dynamic_cast<CustomNavigationController*>(world.drawer->centerViewController().get());
        if (!nav) return nullptr;
        world.settle();
        return dynamic_cast<HwReaderViewController*>(nav->viewControllers().front().get());
    }

    static GdkTexture* frameOf(const test::GrayImage& image) { return test::toTexture(image); }

    void hand(HwReaderViewController& reader, const test::GrayImage& image) {
        GdkTexture* frame = frameOf(image);
        reader.handleFrame(frame);
        g_object_unref(frame);
    }
};

}  // namespace

TEST_F(Reader, WithoutCameraTheFrameShowsAndTheLineMoves) {
    test::SideScreenWorld world;
    HwReaderViewController* reader = openScanner(world);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->navigationItem().title(), "Scan QR code");
    EXPECT_EQ(reader->session(), nullptr);
    EXPECT_NE(reader->cameraFailure().find("no video capture device"), std::string::npos);
    EXPECT_FALSE(gtk_widget_get_visible(reader->previewView()));
    // The line runs once the screen has appeared (100 points a second).
    EXPECT_TRUE(reader->isLineTimerRunning());
    const double y0 = reader->lineY();
    EXPECT_TRUE(test::waitUntil([&] { return reader->lineY() > y0 + 3; }, "the line to move"));
    EXPECT_GT(reader->lineY(), y0 + 3);
    EXPECT_EQ(reader->centerHeight(), HwReaderViewController::kFrameSize);

    // Frames handed in without a capture session are dropped.
    hand(*reader, test::eanImage("96385074"));
    EXPECT_FALSE(reader->isAlertShown());

    const std::string png = world.savePng(world.drawer->view(), "scanner-no-camera");
    EXPECT_FALSE(png.empty());
    g_message("scanner screenshot: %s", png.c_str());
}

TEST_F(Reader, LineStepsDownToTheFrameHeightThenJumpsBack) {
    test::AppSandbox sandbox;
    ManualTimerSource clock;
    HwReaderViewController reader(clock);
    reader.view();  // loads; no camera, so the timer waits for appearance
    EXPECT_FALSE(reader.isLineTimerRunning());
    reader.appear(false);
    ASSERT_TRUE(reader.isLineTimerRunning());
    ASSERT_EQ(reader.centerHeight(), 240);
    // One point every 0.01 s.
    clock.advance(0.505);
    EXPECT_NEAR(reader.lineY(), 50, 1);

    // Step by step: down to the frame's height, then back to the top.
    while (reader.lineY() != 0) reader.updateLineLoc();
    std::vector<double> ys;
    for (int i = 0; i < 243; ++i) {
        reader.updateLineLoc();
        ys.push_back(reader.lineY());
    }
    for (int i = 0; i < 240; ++i) ASSERT_EQ(ys[i], i + 1) << i;
    EXPECT_EQ(ys[240], 0);  // the step after it reached 240
    EXPECT_EQ(ys[241], 1);
    EXPECT_EQ(ys[242], 2);
    EXPECT_EQ(gtk_widget_get_margin_top(reader.lineImgView()), 2);

    // Going off screen stops the line; coming back starts it where it was.
    reader.disappear(false);
    EXPECT_FALSE(reader.isLineTimerRunning());
    clock.advance(1);
    EXPECT_EQ(reader.lineY(), 2);
    reader.appear(false);
    clock.advance(0.015);
    EXPECT_EQ(reader.lineY(), 3);
}

#ifdef VELMORA_HAVE_QRENCODE
TEST_F(Reader, AddressOpensAPushedPageAndComingBackScansAgain) {
    test::SideScreenWorld world;
    installFrameSessions();
    std::vector<std::string> opened;
    sideScreenLinks().makeScannedPage = [&](const std::string& url) {
        opened.push_back(url);
        return std::make_shared<test::RecordingViewController>("scanned", world.journal);
    };
    HwReaderViewController* reader = openScanner(world);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->session(), nullptr);
    EXPECT_TRUE(reader->session()->isRunning());
    EXPECT_TRUE(gtk_widget_get_visible(reader->previewView()));

    // A frame without a code changes nothing.
    hand(*reader, test::GrayImage{64, 64, std::vector<std::uint8_t>(64 * 64, 255)});
    EXPECT_TRUE(reader->session()->isRunning());

    hand(*reader, test::qrCodeImage("HTTPS://Shop.Example/item?id=42"));
    EXPECT_EQ(opened, (std::vector<std::string>{"HTTPS://Shop.Example/item?id=42"}));
    EXPECT_FALSE(reader->session()->isRunning());
    EXPECT_FALSE(reader->isLineTimerRunning());
    auto* nav = reader->navigationController();
    ASSERT_NE(nav, nullptr);
    ASSERT_EQ(nav->viewControllers().size(), 2u);

    // Popping the page brings the scanner back, scanning.
    nav->popViewControllerAnimated(false);
    ASSERT_TRUE(test::waitUntil([&] { return reader->appearanceState() == ViewController::AppearanceState::On; },
                                "the scanner back on screen"));
    test::drainPending();
    EXPECT_TRUE(reader->session()->isRunning());
    EXPECT_TRUE(reader->isLineTimerRunning());
}

TEST_F(Reader, OtherTextsAreShownAndTryAgainRestarts) {
    test::SideScreenWorld world;
    installFrameSessions();
    std::vector<std::string> opened;
    sideScreenLinks().makeScannedPage = [&](const std::string& url) {
        opened.push_back(url);
        return nullptr;
    };
    HwReaderViewController* reader = openScanner(world);
    ASSERT_NE(reader, nullptr);

    // Mentions an address without being one: shown, never loaded.
    hand(*reader, test::qrCodeImage("visit http://shop.example"));
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(reader->isAlertShown());
    GtkWidget* message = nullptr;
    for (GtkWidget* w = gtk_widget_get_first_child(reader->alertView()); w; w = gtk_widget_get_next_sibling(w))
        if (g_strcmp0(gtk_widget_get_name(w), "alert-message") == 0) message = w;
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(message)), "visit http://shop.example");
    EXPECT_FALSE(reader->session()->isRunning());

    const std::string png = world.savePng(world.drawer->view(), "scanner-alert");
    g_message("scanner alert screenshot: %s", png.c_str());

    // Cancel: everything stays still, frames are not read.
    reader->answerAlert(false);
    EXPECT_FALSE(reader->isAlertShown());
    EXPECT_FALSE(reader->session()->isRunning());
    EXPECT_FALSE(reader->isLineTimerRunning());
    hand(*reader, test::eanImage("6901234567892"));
    EXPECT_FALSE(reader->isAlertShown());

    // Appearing again starts it; a bar code is shown too; "try_again" restarts.
    reader->disappear(false);
    reader->appear(false);
    hand(*reader, test::eanImage("6901234567892"));
    ASSERT_TRUE(reader->isAlertShown());
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(message)), "6901234567892");
    GtkWidget* tryAgain = nullptr;
    GtkWidget* buttons = gtk_widget_get_last_child(reader->alertView());
    for (GtkWidget* w = gtk_widget_get_first_child(buttons); w; w = gtk_widget_get_next_sibling(w))
        if (g_strcmp0(gtk_widget_get_name(w), "try_again") == 0) tryAgain = w;
    ASSERT_NE(tryAgain, nullptr);
    g_signal_emit_by_name(tryAgain, "clicked");
    EXPECT_FALSE(reader->isAlertShown());
    EXPECT_TRUE(reader->session()->isRunning());
    EXPECT_TRUE(reader->isLineTimerRunning());

    // An empty delivery stops the session and does nothing else.
    reader->captureOutput({});
    EXPECT_FALSE(reader->session()->isRunning());
    EXPECT_FALSE(reader->isAlertShown());
    EXPECT_TRUE(opened.empty());
}

TEST_F(Reader, CompletionGetsTheTextAndTheMainFrameComesBack) {
    // No main frame linked yet: the scanner's opening finds it.
    test::SideScreenWorld world(test::SideScreenWorld::defaultTopMenu(), test::SideScreenWorld::defaultStrings(),
                                false);
    installFrameSessions();
    std::vector<std::string> answers;
    auto reader = std::make_shared<HwReaderViewController>();
    reader->setCompletionHandler([&](const std::string& text) { answers.push_back(text); });
    // As a page's scan command opens it: no main frame linked yet.
    showInDrawerCentre(*world.drawer, reader);
    EXPECT_EQ(AppDelegate::shared().currentVC, world.mainFrame);
    ASSERT_TRUE(test::waitUntil([&] { return reader->session() && reader->session()->isRunning(); },
                                "the scanner's session"));

    std::weak_ptr<HwReaderViewController> weak = reader;
    HwReaderViewController* raw = reader.get();
    reader.reset();  // the drawer's centre holds it now
    // Whatever the text, even an address, it goes back to the page.
    hand(*raw, test::qrCodeImage("https://a.example/"));
    EXPECT_EQ(answers, (std::vector<std::string>{"https://a.example/"}));
    EXPECT_EQ(world.drawer->centerViewController(), world.mainFrame);
    EXPECT_TRUE(weak.expired());  // the scanner is gone with its container
}
#endif

TEST_F(Reader, SeveralCodesInOneDeliveryOnlyTheFirstCounts) {
    test::SideScreenWorld world;
    installFrameSessions();
    std::vector<std::string> opened;
    sideScreenLinks().makeScannedPage = [&](const std::string& url) {
        opened.push_back(url);
        return nullptr;  // the placeholder is used
    };
    HwReaderViewController* reader = openScanner(world);
    ASSERT_NE(reader, nullptr);
    reader->captureOutput({{CodeType::QR, "http://first.example/"}, {CodeType::EAN13, "6901234567892"}});
    EXPECT_EQ(opened, (std::vector<std::string>{"http://first.example/"}));
    EXPECT_FALSE(reader->isAlertShown());
    auto* nav = reader->navigationController();
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController()->navigationItem().title(), "http://first.example/");
}

// ---------------------------------------------------------------------------
// Through the real capture session: a GStreamer test source plays the camera.

namespace {

void openCameraOn(const std::string& source) {
    HwReaderViewController::setCaptureSessionOpener([source](std::string& failure) {
        std::unique_ptr<CodeCaptureSession> session = CameraCaptureSession::open(source, failure);
        return session;
    });
}

// Pixels of a row that are strongly coloured (one channel far from another):
// the test source's colour bars, never the grey of the screen or of a grey
// picture.
int colouredPixels(const test::RenderedImage& image, int y) {
    int count = 0;
    for (int x = 0; x < image.width(); x += 2) {
        const test::Pixel p = image.at(x, y);
        const int high = std::max({p.red, p.green, p.blue}), low = std::min({p.red, p.green, p.blue});
        if (high - low > 120) ++count;
    }
    return count;
}

}  // namespace

TEST_F(Reader, TheCameraPictureShowsLiveInColourUnderTheFrameAndTheLine) {
    openCameraOn("videotestsrc pattern=smpte is-live=true ! video/x-raw,width=320,height=240,framerate=30/1");
    test::SideScreenWorld world;
    HwReaderViewController* reader = openScanner(world);
    ASSERT_NE(reader, nullptr);
    auto* camera = dynamic_cast<CameraCaptureSession*>(reader->session());
    ASSERT_NE(camera, nullptr) << reader->cameraFailure();
    ASSERT_TRUE(camera->isRunning());
    EXPECT_TRUE(gtk_widget_get_visible(reader->previewView()));

    // Live: picture after picture reaches the preview.
    ASSERT_TRUE(test::runUntil([&] { return gtk_picture_get_paintable(GTK_PICTURE(reader->previewView())); }));
    GdkPaintable* first = gtk_picture_get_paintable(GTK_PICTURE(reader->previewView()));
    const int delivered = camera->framesDelivered();
    ASSERT_TRUE(test::runUntil([&] {
        return camera->framesDelivered() >= delivered + 3 &&
               gtk_picture_get_paintable(GTK_PICTURE(reader->previewView())) != first;
    }));

    // In colour, on screen, with the frame and the running line over it.
    EXPECT_TRUE(reader->isLineTimerRunning());
    const double y0 = reader->lineY();
    ASSERT_TRUE(test::runUntil([&] { return reader->lineY() > y0 + 3; }));
    test::waitFrames(world.drawer->view(), 2);
    test::RenderedImage shot = test::renderWidget(world.drawer->view());
    ASSERT_TRUE(shot);
    EXPECT_GT(colouredPixels(shot, shot.height() / 4), shot.width() / 8) << "no colour picture above the frame";
    EXPECT_GT(colouredPixels(shot, shot.height() * 3 / 4), shot.width() / 8) << "no colour picture below the frame";

    const std::string png = std::string(g_get_tmp_dir()) + "/velmora-scanner-camera.png";
    EXPECT_TRUE(shot.savePng(png));
    g_message("scanner camera screenshot: %s", png.c_str());
}

#ifdef VELMORA_HAVE_QRENCODE
TEST_F(Reader, TheCameraSessionReadsWhileItShowsAndFreezesOnARead) {
    test::TempFolder tmp;
    GdkTexture* code = test::toTexture(test::qrCodeImage("不是网址 42", 6));
    const std::string png = (tmp.path() / "qr.png").string();
    ASSERT_TRUE(gdk_texture_save_to_png(code, png.c_str()));
    g_object_unref(code);
    openCameraOn("filesrc location=" + png + " ! pngdec ! imagefreeze");

    test::SideScreenWorld world;
    HwReaderViewController* reader = openScanner(world);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(dynamic_cast<CameraCaptureSession*>(reader->session()), nullptr) << reader->cameraFailure();
    ASSERT_TRUE(test::runUntil([&] { return reader->isAlertShown(); }));
    GdkPaintable* shown = gtk_picture_get_paintable(GTK_PICTURE(reader->previewView()));
    ASSERT_NE(shown, nullptr) << "the code was read without being shown";
    EXPECT_FALSE(reader->session()->isRunning());

    // Stopped by the read: the picture stays as it was. The frames posted
    // before the stop are handed over now, and the window has drawn since.
    test::drainPending();
    test::waitFrames(reader->previewView(), 2);
    EXPECT_EQ(gtk_picture_get_paintable(GTK_PICTURE(reader->previewView())), shown);
}
#endif
