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

namespace {

// Keeps the main thread out of its loop until a source (the posted frame) is
// ready on it; false when none comes within the cap.
bool busyUntilAFrameWaits() {
    const gint64 cap = g_get_monotonic_time() + std::chrono::microseconds(test::kGenerousCap).count();
    while (!g_main_context_pending(nullptr)) {
        if (g_get_monotonic_time() > cap) return false;
        g_thread_yield();
    }
    return true;
}

}  // namespace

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

    // Stopped, it reads nothing more. What it had posted before it stopped
    // runs now; then the fence: a second session on the same picture, started
    // after, has read it, so anything the first still had on its way has
    // arrived too.
    session->stopRunning();
    test::drainPending();
    texts.clear();
    auto fence = CameraCaptureSession::open("filesrc location=" + png + " ! pngdec ! imagefreeze", failure);
    ASSERT_TRUE(fence) << failure;
    std::vector<std::string> fenceTexts;
    fence->setCodesHandler([&](const std::vector<ScannedCode>& codes) {
        for (const auto& c : codes) fenceTexts.push_back(c.text);
    });
    fence->startRunning();
    ASSERT_TRUE(test::waitUntil([&] { return !fenceTexts.empty(); }, "the second session's read"));
    EXPECT_TRUE(texts.empty());

    // Destroyed with frames still posted, nothing runs (a run would touch the
    // freed session); the second session reads on meanwhile.
    session->startRunning();
    session.reset();
    fenceTexts.clear();
    ASSERT_TRUE(test::waitUntil([&] { return !fenceTexts.empty(); }, "the second session's next read"));
    fence->stopRunning();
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

    // The main thread busy outside its loop until a frame waits for it: the
    // frame waits; none is handled on the streaming thread meanwhile.
    ASSERT_TRUE(busyUntilAFrameWaits());
    EXPECT_EQ(elsewhere.load(), 0);
    const int seen = onMain;
    ASSERT_TRUE(test::runUntil([&] { return onMain > seen; }));

    // What came in while it was busy is one frame, the newest, not a queue of
    // every frame it missed: one turn of the loop, which runs every source
    // ready by then, hands over at most one, however many came in.
    const int before = session->framesDelivered();
    ASSERT_TRUE(busyUntilAFrameWaits());
    g_main_context_iteration(nullptr, FALSE);
    EXPECT_LE(session->framesDelivered() - before, 1);
    EXPECT_EQ(elsewhere.load(), 0);
    session->stopRunning();
}

TEST(CameraCapture, ABadSourceIsReportedNotCrashed) {
    std::string failure;
    auto session = CameraCaptureSession::open("no-such-element-here", failure);
    EXPECT_FALSE(session);
    EXPECT_NE(failure.find("camera pipeline"), std::string::npos);
}
