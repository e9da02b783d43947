// The camera screen of an upload, on GStreamer's test source: the shutter
// keeps the picture on show as a JPEG, record and stop make a QuickTime file
// of MJPEG frames, cancel and a failing camera answer nothing, and nothing
// is left in the temporary folder that the pick does not hand on.
#include "frame/camera_capture_screen.h"
#include "platform/gobject_ptr.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr int kWidth = 320, kHeight = 240;
const std::string kTestCamera = "videotestsrc pattern=smpte is-live=true ! video/x-raw,width=320,height=240,framerate=30/1";

CameraCaptureScreen::SessionOpener cameraOn(const std::string& source) {
    return [source](std::string& failure) {
        return CameraCaptureSession::open(source, failure, {.rgb = true, .readCodes = false, .recordable = true});
    };
}

// What came through `done`, each answer counted.
struct Answers {
    int count = 0;
    std::optional<PickedMedia> last;
    MediaPicked callback() {
        return [this](std::optional<PickedMedia> picked) {
            ++count;
            last = std::move(picked);
        };
    }
};

class UploadCameraCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::ensureGtk()) GTEST_SKIP() << "no display";
        window = GTK_WINDOW(gtk_window_new());
        gtk_window_set_default_size(window, 390, 844);
        overlay = GTK_OVERLAY(gtk_overlay_new());
        GtkWidget* page = gtk_label_new("page");
        gtk_overlay_set_child(overlay, page);
        gtk_window_set_child(window, GTK_WIDGET(overlay));
        gtk_window_present(window);
        test::runUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)); });
    }
    void TearDown() override {
        screen.reset();
        test::drainPending();  // sessions end on a later turn
        if (window) gtk_window_destroy(window);
    }

    // Presents the screen and waits until the camera's picture is on it.
    bool presentOn(const std::string& source) {
        screen = CameraCaptureScreen::present(overlay, cameraOn(source), answers.callback());
        if (!screen) return false;
        return test::runUntil([&] { return gtk_widget_get_sensitive(screen->shutterButton()); });
    }
    // Files the camera made in the app's temporary folder.
    std::vector<std::filesystem::path> cameraFiles() const {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(appFolders().temporary, ec)) {
            if (entry.path().filename().string().starts_with("camera-")) files.push_back(entry.path());
        }
        return files;
    }
    bool screenIsOnTheWindow() const {
        return screen && gtk_widget_get_parent(screen->view()) == GTK_WIDGET(overlay);
    }

    test::AppSandbox sandbox;
    GtkWindow* window = nullptr;
    GtkOverlay* overlay = nullptr;
    std::shared_ptr<CameraCaptureScreen> screen;
    Answers answers;
};

// A click on a button, as the user's: only on one that takes clicks.
// (Activating a button clicks it only after its press animation.)
bool press(GtkWidget* button) {
    if (!gtk_widget_is_sensitive(button) || !gtk_widget_get_visible(button)) return false;
    g_signal_emit_by_name(button, "clicked");
    return true;
}

// A strongly lit channel, and a dark one.
bool lit(int channel) { return channel > 140; }
bool dark(int channel) { return channel < 70; }

struct Demuxed {
    bool reachedEnd = false;
    std::string error;
    std::string mediaType;
    int width = 0, height = 0;
    int frames = 0;
    int decodedFrames = 0;
};

// Reads a QuickTime file through qtdemux to its end: the video stream's
// type and size, and how many frames it holds and how many decode as JPEG.
Demuxed demuxQuickTime(const std::filesystem::path& file) {
    Demuxed result;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        "filesrc name=src ! qtdemux ! tee name=t "
        "t. ! queue ! fakesink name=raw signal-handoffs=true sync=false "
        "t. ! queue ! jpegdec ! fakesink name=decoded signal-handoffs=true sync=false",
        &error);
    if (!pipeline) {
        result.error = error ? error->message : "no pipeline";
        g_clear_error(&error);
        return result;
    }
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    g_object_set(src, "location", file.c_str(), nullptr);
    gst_object_unref(src);
    std::atomic<int> raw{0}, decoded{0};
    auto count = +[](GstElement*, GstBuffer*, GstPad*, gpointer counter) { ++*static_cast<std::atomic<int>*>(counter); };
    GstElement* rawSink = gst_bin_get_by_name(GST_BIN(pipeline), "raw");
    GstElement* decodedSink = gst_bin_get_by_name(GST_BIN(pipeline), "decoded");
    g_signal_connect(rawSink, "handoff", G_CALLBACK(count), &raw);
    g_signal_connect(decodedSink, "handoff", G_CALLBACK(count), &decoded);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 20 * GST_SECOND,
                                                     GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        result.reachedEnd = true;
    } else if (message) {
        gst_message_parse_error(message, &error, nullptr);
        result.error = error ? error->message : "error";
        g_clear_error(&error);
    }
    if (message) gst_message_unref(message);
    if (GstPad* pad = gst_element_get_static_pad(rawSink, "sink")) {
        if (GstCaps* caps = gst_pad_get_current_caps(pad)) {
            const GstStructure* s = gst_caps_get_structure(caps, 0);
            result.mediaType = gst_structure_get_name(s);
            gst_structure_get_int(s, "width", &result.width);
            gst_structure_get_int(s, "height", &result.height);
            gst_caps_unref(caps);
        }
        gst_object_unref(pad);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    result.frames = raw.load();
    result.decodedFrames = decoded.load();
    gst_object_unref(bus);
    gst_object_unref(rawSink);
    gst_object_unref(decodedSink);
    gst_object_unref(pipeline);
    return result;
}

}  // namespace

TEST_F(UploadCameraCapture, TheShutterGivesAJpegOfTheCamerasPicture) {
    ASSERT_TRUE(presentOn(kTestCamera));
    EXPECT_TRUE(screenIsOnTheWindow());
    ASSERT_TRUE(press(screen->shutterButton()));
    ASSERT_EQ(answers.count, 1);
    ASSERT_TRUE(answers.last);
    EXPECT_TRUE(answers.last->temporary);
    EXPECT_EQ(answers.last->file.extension(), ".jpg");
    EXPECT_EQ(answers.last->file.parent_path(), appFolders().temporary);
    EXPECT_FALSE(screen->isOpen());
    EXPECT_FALSE(screenIsOnTheWindow());

    GError* error = nullptr;
    GObjectPtr<GdkPixbuf> photo(gdk_pixbuf_new_from_file(answers.last->file.c_str(), &error));
    ASSERT_TRUE(photo) << (error ? error->message : "");
    ASSERT_EQ(gdk_pixbuf_get_width(photo.get()), kWidth);
    ASSERT_EQ(gdk_pixbuf_get_height(photo.get()), kHeight);
    // The test pattern's top bars, left to right: white, yellow, cyan,
    // green, magenta, red, blue — in colour, not black.
    struct Bar {
        bool red, green, blue;
    };
    const Bar bars[] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}};
    const guchar* pixels = gdk_pixbuf_read_pixels(photo.get());
    const int stride = gdk_pixbuf_get_rowstride(photo.get());
    const int channels = gdk_pixbuf_get_n_channels(photo.get());
    for (int i = 0; i < 7; ++i) {
        const int x = kWidth * (2 * i + 1) / 14, y = kHeight / 4;
        const guchar* p = pixels + y * stride + x * channels;
        const int rgb[] = {p[0], p[1], p[2]};
        const bool expected[] = {bars[i].red, bars[i].green, bars[i].blue};
        for (int c = 0; c < 3; ++c) {
            EXPECT_TRUE(expected[c] ? lit(rgb[c]) : dark(rgb[c]))
                << "bar " << i << " channel " << c << " is " << rgb[c];
        }
    }
    // The photo is the pick's: it is handed on, not removed.
    EXPECT_EQ(cameraFiles(), std::vector<std::filesystem::path>{answers.last->file});
}

TEST_F(UploadCameraCapture, RecordThenStopGivesAQuickTimeFileOfMjpegFrames) {
    ASSERT_TRUE(presentOn(kTestCamera));
    ASSERT_TRUE(press(screen->recordButton()));
    ASSERT_TRUE(screen->isRecording());
    EXPECT_FALSE(gtk_widget_get_sensitive(screen->shutterButton()));
    EXPECT_TRUE(gtk_widget_has_css_class(screen->recordButton(), "recording"));
    EXPECT_EQ(screen->recordingTimeText(), "00:00");
    ASSERT_TRUE(test::runUntil([&] { return screen->session()->framesRecorded() >= 8; }));

    ASSERT_TRUE(press(screen->recordButton()));
    EXPECT_TRUE(screen->isFinishing());
    ASSERT_TRUE(test::runUntil([&] { return answers.count > 0; }));
    EXPECT_EQ(answers.count, 1);
    ASSERT_TRUE(answers.last);
    EXPECT_TRUE(answers.last->temporary);
    EXPECT_EQ(answers.last->file.extension(), ".mov");
    EXPECT_FALSE(screenIsOnTheWindow());

    Demuxed movie = demuxQuickTime(answers.last->file);
    EXPECT_TRUE(movie.reachedEnd) << movie.error;
    EXPECT_EQ(movie.mediaType, "image/jpeg");
    EXPECT_EQ(movie.width, kWidth);
    EXPECT_EQ(movie.height, kHeight);
    EXPECT_GT(movie.frames, 1);
    EXPECT_EQ(movie.decodedFrames, movie.frames);
    EXPECT_EQ(cameraFiles(), std::vector<std::filesystem::path>{answers.last->file});
}

TEST_F(UploadCameraCapture, CancelAnswersNothingAndLeavesNoFile) {
    // Straight away, and in the middle of a recording.
    for (bool recording : {false, true}) {
        answers = {};
        ASSERT_TRUE(presentOn(kTestCamera));
        if (recording) {
            ASSERT_TRUE(press(screen->recordButton()));
            ASSERT_TRUE(test::runUntil([&] { return screen->session()->framesRecorded() >= 2; }));
            EXPECT_EQ(cameraFiles().size(), 1u);
        }
        ASSERT_TRUE(press(screen->cancelButton()));
        EXPECT_EQ(answers.count, 1) << "recording " << recording;
        EXPECT_FALSE(answers.last) << "recording " << recording;
        EXPECT_FALSE(screenIsOnTheWindow());
        EXPECT_EQ(CameraCaptureScreen::shown(), nullptr);
        EXPECT_TRUE(cameraFiles().empty()) << "recording " << recording;
        screen.reset();
        test::drainPending();  // the session ends on a later turn
    }
}

TEST_F(UploadCameraCapture, EscapeCancels) {
    ASSERT_TRUE(presentOn(kTestCamera));
    GListModel* controllers = gtk_widget_observe_controllers(screen->view());
    GtkEventController* keys = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !keys; ++i) {
        auto* controller = GTK_EVENT_CONTROLLER(g_list_model_get_item(controllers, i));
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller)) keys = controller;
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    ASSERT_NE(keys, nullptr);
    gboolean handled = FALSE;
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_space, 0u, GdkModifierType(0), &handled);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(screen->isOpen());
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Escape, 0u, GdkModifierType(0), &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(answers.count, 1);
    EXPECT_FALSE(answers.last);
    EXPECT_FALSE(screenIsOnTheWindow());
}

TEST_F(UploadCameraCapture, ACameraThatFailsClosesTheScreenWithoutAnAnswer) {
    test::LogCapture log;
    // No camera to open: no screen, and nothing answered inside the call.
    screen = CameraCaptureScreen::present(
        overlay, [](std::string& failure) -> std::unique_ptr<CameraCaptureSession> {
            failure = "no video capture device under /dev";
            return nullptr;
        },
        answers.callback());
    EXPECT_EQ(screen, nullptr);
    EXPECT_EQ(answers.count, 0);
    ASSERT_TRUE(test::runUntil([&] { return answers.count == 1; }));
    EXPECT_FALSE(answers.last);
    EXPECT_TRUE(log.contains("camera: the camera cannot be opened (no video capture device under /dev)"));

    // A camera that opens but does not start: the screen closes again.
    answers = {};
    screen = CameraCaptureScreen::present(overlay, cameraOn("filesrc location=/nonexistent/velmora-camera ! jpegdec"),
                                          answers.callback());
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(test::runUntil([&] { return answers.count > 0; }));
    EXPECT_EQ(answers.count, 1);
    EXPECT_FALSE(answers.last);
    EXPECT_FALSE(screenIsOnTheWindow());
    EXPECT_TRUE(log.contains("the capture screen closes without a picture"));
    EXPECT_TRUE(cameraFiles().empty());
}

TEST_F(UploadCameraCapture, TheScreenShowsTheLivePictureBetweenItsControls) {
    ASSERT_TRUE(presentOn(kTestCamera));
    // Live: new pictures keep arriving.
    const int delivered = screen->session()->framesDelivered();
    ASSERT_TRUE(test::runUntil([&] { return screen->session()->framesDelivered() >= delivered + 3; }));
    test::waitFrames(GTK_WIDGET(window), 3);
    test::RenderedImage shot = test::renderWidget(GTK_WIDGET(window));
    ASSERT_TRUE(shot);
    const std::string png = std::string(g_get_tmp_dir()) + "/velmora-camera-capture.png";
    EXPECT_TRUE(shot.savePng(png));
    g_message("camera capture screenshot: %s", png.c_str());
    // And while it records.
    ASSERT_TRUE(press(screen->recordButton()));
    test::waitFrames(GTK_WIDGET(window), 3);
    test::RenderedImage recording = test::renderWidget(GTK_WIDGET(window));
    const std::string recordingPng = std::string(g_get_tmp_dir()) + "/velmora-camera-recording.png";
    EXPECT_TRUE(recording.savePng(recordingPng));
    g_message("camera recording screenshot: %s", recordingPng.c_str());

    // The picture fills the width in the middle, in colour; the bars above
    // and below are black.
    int coloured = 0;
    const int y = shot.height() / 2 - 40;
    for (int x = 0; x < shot.width(); x += 4) {
        const test::Pixel p = shot.at(x, y);
        if (std::max({p.red, p.green, p.blue}) - std::min({p.red, p.green, p.blue}) > 120) ++coloured;
    }
    EXPECT_GT(coloured, shot.width() / 8);
    EXPECT_LT(test::pixelDistance(shot.at(shot.width() / 2, 4), 0, 0, 0), 30);
    press(screen->cancelButton());
}

TEST_F(UploadCameraCapture, ARecordingThatCannotBeMadeLeavesTheCameraRunning) {
    std::string failure;
    auto session = CameraCaptureSession::open(kTestCamera, failure, {.rgb = true, .readCodes = false, .recordable = true});
    ASSERT_TRUE(session) << failure;
    int shown = 0, failures = 0;
    session->setPreviewHandler([&](GdkTexture*) { ++shown; });
    session->setFailureHandler([&](const std::string&) { ++failures; });
    session->startRunning();
    ASSERT_TRUE(test::runUntil([&] { return shown > 0; }));

    // A file that cannot be written: refused at once, and the picture goes on.
    EXPECT_FALSE(session->startRecording(sandbox.path() / "no-such-folder" / "clip.mov", failure));
    EXPECT_NE(failure.find("cannot be written"), std::string::npos) << failure;
    EXPECT_FALSE(session->isRecording());
    const int before = shown;
    ASSERT_TRUE(test::runUntil([&] { return shown >= before + 3; }));

    // A session for the scanner does not record.
    auto scanner = CameraCaptureSession::open(kTestCamera, failure);
    ASSERT_TRUE(scanner);
    EXPECT_FALSE(scanner->startRecording(sandbox.path() / "scan.mov", failure));

    // Stopped before any frame went in: no file is claimed complete.
    session->stopRunning();
    test::drainPending();  // frames posted before the stop are handed over now
    ASSERT_TRUE(session->startRecording(sandbox.path() / "empty.mov", failure)) << failure;
    int ends = 0;
    bool finished = true;
    session->stopRecording([&](bool complete) {
        ++ends;
        finished = complete;
    });
    EXPECT_EQ(ends, 0);  // later, never inside the call
    ASSERT_TRUE(test::runUntil([&] { return ends > 0; }));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(finished);
    EXPECT_FALSE(session->isRecording());

    // And the camera records again once it runs.
    session->startRunning();
    ASSERT_TRUE(session->startRecording(sandbox.path() / "again.mov", failure)) << failure;
    ASSERT_TRUE(test::runUntil([&] { return session->framesRecorded() >= 3; }));
    session->stopRecording([&](bool complete) {
        ++ends;
        finished = complete;
    });
    ASSERT_TRUE(test::runUntil([&] { return ends == 2; }));
    EXPECT_TRUE(finished);
    Demuxed movie = demuxQuickTime(sandbox.path() / "again.mov");
    EXPECT_TRUE(movie.reachedEnd) << movie.error;
    EXPECT_GT(movie.frames, 1);
    // None of it was a failure of the camera.
    EXPECT_EQ(failures, 0);
}
