// The camera path of the scanner: a real GStreamer pipeline feeding frames
// into the decoder on the main loop. There is no camera on these machines, so
// a still picture of a QR code plays the video source.
#include "frame/camera_capture_session.h"
#include "support/code_images.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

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

TEST(CameraCapture, ABadSourceIsReportedNotCrashed) {
    std::string failure;
    auto session = CameraCaptureSession::open("no-such-element-here", failure);
    EXPECT_FALSE(session);
    EXPECT_NE(failure.find("camera pipeline"), std::string::npos);
}
