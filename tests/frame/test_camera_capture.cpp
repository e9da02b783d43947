// The camera path of the scanner: a real GStreamer pipeline feeding frames
// into the preview and the decoder on the main loop. There is no camera on
// these machines, so a still picture of a QR code, or GStreamer's test
// source, plays the video source.
#include "frame/camera_capture_session.h"
#include "support/code_images.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;
using namespace std::chrono_literals;

#ifdef VELMORA_HAVE_QRENCODE
TEST(CameraCapture, FramesFromAVideoSourceAreDecodedOnTheMainLoop) {
    test::TempFolder tmp;
    GdkTexture* texture = test::toTexture(test::qrCodeImage("https://example.org/扫码", 6));
    const std::string png = (tmp.path() / "qr.png").string();
    ASSERT_TRUE(gdk_texture_save_to_png(texture, png.c_str()));
    g_object_unref(texture);

    std::string failure;
    auto session = CameraCaptureSession::open("filesrc location=" + png + " ! pngdec ! imagefreeze", failure);
    ASSERT_TRUE(session) << failure;
    std::vector<std::string> texts;
    session->setCodesHandler([&](const std::vector<ScannedCode>& codes) {
        for (const auto& c : codes) texts.push_back(c.text);
    });
    session->startRunning();
    ASSERT_TRUE(test::runUntil([&] { return !texts.empty(); }, 10s));
    EXPECT_EQ(texts.front(), "https://example.org/扫码");

    // Stopped, it reads nothing more; destroyed with frames still posted, nothing runs.
    session->stopRunning();
    test::runFor(100ms);
    texts.clear();
    test::runFor(200ms);
    EXPECT_TRUE(texts.empty());
    session->startRunning();
    session.reset();
    test::runFor(200ms);
}
#endif

TEST(CameraCapture, FramesAreHandledOnTheMainLoopOnlyAndNeverPileUp) {
    std::string failure;
    auto session = CameraCaptureSession::open(
        "videotestsrc is-live=true ! video/x-raw,width=64,height=48,framerate=30/1", failure);
    ASSERT_TRUE(session) << failure;
    GThread* mainThread = g_thread_self();
    std::atomic<int> elsewhere{0};
    int onMain = 0;
    session->setPreviewHandler([&](GdkTexture*) {
        if (g_thread_self() == mainThread) ++onMain;
        else ++elsewhere;
    });
    session->startRunning();
    ASSERT_TRUE(test::runUntil([&] { return onMain > 0; }));

    // The main thread busy outside its loop: the frames wait for it; none is
    // handled on the streaming thread meanwhile.
    g_usleep(300 * 1000);
    EXPECT_EQ(elsewhere.load(), 0);
    const int seen = onMain;
    ASSERT_TRUE(test::runUntil([&] { return onMain > seen; }));

    // What came in while it was busy is one frame, the newest, not a queue
    // of every frame it missed.
    const int before = session->framesDelivered();
    g_usleep(500 * 1000);
    test::runFor(50ms);
    EXPECT_LE(session->framesDelivered() - before, 5);
    EXPECT_EQ(elsewhere.load(), 0);
    session->stopRunning();
}

TEST(CameraCapture, ABadSourceIsReportedNotCrashed) {
    std::string failure;
    auto session = CameraCaptureSession::open("no-such-element-here", failure);
    EXPECT_FALSE(session);
    EXPECT_NE(failure.find("camera pipeline"), std::string::npos);
}
