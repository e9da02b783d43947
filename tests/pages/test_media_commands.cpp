// Audio and video commands end to end: fixtures made by GStreamer test
// sources, served by the loopback server, played by the shared audio
// manager and the full-window movie player (audio into fakesink).
#include "components/movie_player.h"
#include "pages/media/page_media.h"
#include "platform/media_playback.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/page_world.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace velmora;
using namespace std::chrono_literals;
using test::CannedReply;
using test::runJs;

namespace {

// Runs a GStreamer description to its end (file fixtures).
bool makeFixture(const std::string& description) {
    ensureGstreamer();
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline) {
        ADD_FAILURE() << (error ? error->message : "no pipeline");
        if (error) g_error_free(error);
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                 GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    // gst_bus_timed_pop_filtered blocks for up to 30 seconds for end of stream or an error. Only
    // an EOS message counts as success, so an error or a timeout (a null message) returns false.
    bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg) gst_message_unref(msg);
    gst_object_unref(bus);
    // The pipeline is taken to NULL before the last unref so its elements are shut down before the
    // pipeline object is released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}

// Each test gets an opened display world, a bridge page loaded from the loopback server, and
// fixture files in the sandbox's media folder served under /media/. SetUp skips the test when no
// display opens, and ASSERTs when a fixture cannot be made.
class DeviceMediaPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        if (!world.openWorld()) GTEST_SKIP() << "no display";
        world.server.reply("/bridge", CannedReply::html(test::kBridgeTestPage));
        media = world.sandbox.path() / "media";
        std::filesystem::create_directories(media);
        // The tone is 400 buffers of 1024 samples each, 409600 samples in all.
        ASSERT_TRUE(makeFixture("audiotestsrc num-buffers=400 samplesperbuffer=1024 ! audioconvert ! wavenc ! filesink location=" +
                                (media / "tone.wav").string()));
        // 40 frames at 20 frames per second make a clip of 2 seconds at 160x90, encoded as VP8 in
        // WebM.
        ASSERT_TRUE(makeFixture("videotestsrc num-buffers=40 ! video/x-raw,width=160,height=90,framerate=20/1 ! vp8enc "
                                "deadline=1 ! webmmux ! filesink location=" +
                                (media / "clip.webm").string()));
        // A byte-for-byte copy whose name holds a space, used to check how an escaped address is
        // fetched.
        std::filesystem::copy_file(media / "clip.webm", media / "a b.webm");
        world.server.serveFolder("/media/", media);
        // The current sinks are saved before the audio factory is swapped, and TearDown puts them
        // back, so the fakesink is confined to these tests.
        savedSinks = mediaSinks();
        mediaSinks().audio = [] {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", TRUE, nullptr);  // plays at the clock's pace
            return sink;
        };
        // The app-wide volume is set to 1.0 here and again in TearDown, because
        // VolumeIsClampedAndReadUnderAnyLocale leaves it at 0.5.
        setAppPlaybackVolume(1.0);
        world.sandbox.writeBundleFile("strings.xml", "<r/>");
        page = world.showPage(world.server.url("/bridge"));
        ASSERT_TRUE(world.waitLoaded(*page, world.server.url("/bridge")));
    }
    void TearDown() override {
        // The shared audio manager is reset before the sinks are restored, so the next test starts
        // with no stream.
        AudioManager::resetShared();
        mediaSinks() = savedSinks;
        setAppPlaybackVolume(1.0);
        // Both pages are released before closeWorld.
        page.reset();
        second.reset();
        world.closeWorld();
    }
    void call(HwOnePageViewController& on, const std::string& name, const std::string& body) {
        // The body goes through nlohmann::json's dump, so it reaches the script as a quoted and
        // escaped string literal. The name is pasted raw between single quotes.
        runJs(on.activeWebView(), "callModern('" + name + "', " + nlohmann::json(body).dump() + ");");
    }
    void call(const std::string& name, const std::string& body) { call(*page, name, body); }
    GstState audioState() { return AudioManager::shared().state(); }
    // The movie player views on the window's overlay.
    int playerViews() {
        // Counts the overlay's children that carry the velmora-movie CSS class. This is 1 while a
        // player is shown and 0 once it has been closed.
        int n = 0;
        GtkWidget* overlay = GTK_WIDGET(AppDelegate::shared().windowOverlay);
        for (GtkWidget* c = gtk_widget_get_first_child(overlay); c; c = gtk_widget_get_next_sibling(c)) {
            if (gtk_widget_has_css_class(c, "velmora-movie")) ++n;
        }
        return n;
    }

    test::PageWorld world;
    std::filesystem::path media;
    MediaSinks savedSinks;
    std::shared_ptr<HwOnePageViewController> page, second;
};

TEST_F(DeviceMediaPlayback, StartVoicePlaysAndTheOtherCommandsChangeTheState) {
    call("StartVoice", world.server.url("/media/tone.wav"));
    // The test waits for PLAYING and then for a position past 200 ms, so the pause lands on a
    // stream that has really advanced.
    ASSERT_TRUE(test::runUntil([&] { return audioState() == GST_STATE_PLAYING; }));
    ASSERT_TRUE(test::runUntil([&] { return AudioManager::shared().position() > 200 * GST_MSECOND; }));
    call("PauseVoice", "");
    ASSERT_TRUE(test::runUntil([&] { return audioState() == GST_STATE_PAUSED; }));
    // The paused position serves both as the bound for the still-paused check and as the base for
    // the resume check.
    gint64 paused = AudioManager::shared().position();
    // 200 ms of the pipeline's own clock: a pipeline still playing would
    // have moved on well past 50 ms by then.
    GstClock* clock = gst_element_get_clock(AudioManager::shared().pipeline());
    ASSERT_NE(clock, nullptr);
    const GstClockTime pausedAt = gst_clock_get_time(clock);
    ASSERT_TRUE(test::runUntil([&] { return gst_clock_get_time(clock) >= pausedAt + 200 * GST_MSECOND; }));
    gst_object_unref(clock);
    EXPECT_EQ(audioState(), GST_STATE_PAUSED);
    // The 50 ms slack allows for the position reported while the pause settles.
    EXPECT_LE(AudioManager::shared().position(), paused + 50 * GST_MSECOND);
    call("PlayVoice", "");
    // A resume shows as the position moving more than 100 ms past where it paused.
    ASSERT_TRUE(test::runUntil([&] { return AudioManager::shared().position() > paused + 100 * GST_MSECOND; }));

    // A stop from another page stops the one audio stream.
    second = world.showPage(world.server.url("/bridge"));
    ASSERT_TRUE(world.waitLoaded(*second, world.server.url("/bridge")));
    // StopVoice comes through the second page's bridge. Reaching NULL shows that both pages drive
    // one shared audio manager.
    call(*second, "StopVoice", "");
    ASSERT_TRUE(test::runUntil([&] { return audioState() == GST_STATE_NULL; }));
}

TEST_F(DeviceMediaPlayback, AMissingStreamIsOnlyLogged) {
    // The capture starts before the call, so the log written while the stream fails is caught.
    test::LogCapture capture;
    call("StartVoice", world.server.url("/media/none.wav"));
    ASSERT_TRUE(test::runUntil([&] { return capture.contains("There has been an error playing the remote file: "); }));
    // No reply reaches the page: the failure only shows in the log.
    EXPECT_EQ(runJs(page->activeWebView(), "JSON.stringify(window.replies)"), "[]");
}

TEST_F(DeviceMediaPlayback, VolumeIsClampedAndReadUnderAnyLocale) {
    // The string setlocale returns may be overwritten by the next call, so it is copied before the
    // locale is switched.
    const char* saved = setlocale(LC_NUMERIC, nullptr);
    std::string savedLocale = saved ? saved : "C";
    // de_DE writes decimals with a comma, so a parse that follows LC_NUMERIC would misread "0.25".
    // Hosts without that locale skip the test.
    if (!setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    call("StartVoice", world.server.url("/media/tone.wav"));
    ASSERT_TRUE(test::runUntil([&] { return audioState() == GST_STATE_PLAYING; }));
    struct Case {
        const char* text;
        double volume;
    };
    // "5" clamps to 1.0, "-1" clamps to 0.0, and the non-number "abc" reads as 0.0. The last case
    // leaves 0.5 in place for the player check below.
    for (const Case& c : {Case{"0.25", 0.25}, Case{"5", 1.0}, Case{"-1", 0.0}, Case{"abc", 0.0}, Case{"0.5", 0.5}}) {
        call("VolumeVideo", c.text);
        // The expected values 0.25, 0.5, 1.0 and 0.0 are exact in binary, so a plain == comparison
        // is used.
        EXPECT_TRUE(test::runUntil([&] { return appPlaybackVolume() == c.volume; })) << c.text;
        EXPECT_DOUBLE_EQ(AudioManager::shared().volume(), c.volume) << c.text;
    }
    // Later players start at the app's volume.
    call("OpenVideo", world.server.url("/media/clip.webm"));
    ASSERT_TRUE(test::runUntil([&] { return page->media().moviePlayer() != nullptr; }));
    double volume = -1;
    // The value starts at -1 so that a property which is never read fails the check.
    g_object_get(page->media().moviePlayer()->pipeline(), "volume", &volume, nullptr);
    EXPECT_DOUBLE_EQ(volume, 0.5);
    setlocale(LC_NUMERIC, savedLocale.c_str());
}

TEST_F(DeviceMediaPlayback, OpenVideoCoversTheWindowUntilDoneOrEscape) {
    call("OpenVideo", world.server.url("/media/clip.webm"));
    // The test waits for a shown frame, not merely for the player, so the picture has something to
    // paint.
    ASSERT_TRUE(test::runUntil(
        [&] { return page->media().moviePlayer() && page->media().moviePlayer()->framesShown() > 0; }));
    MoviePlayer* player = page->media().moviePlayer();
    EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(player->picture())), nullptr);
    EXPECT_EQ(playerViews(), 1);
    g_signal_emit_by_name(player->doneButton(), "clicked");
    // The view is already gone right after the click, with no waiting in between.
    EXPECT_EQ(playerViews(), 0);
    EXPECT_EQ(page->media().moviePlayer(), nullptr);

    call("OpenVideo", world.server.url("/media/clip.webm"));
    ASSERT_TRUE(test::runUntil(
        [&] { return page->media().moviePlayer() && page->media().moviePlayer()->framesShown() > 0; }));
    // At the end the last frame stays until Done.
    ASSERT_TRUE(test::runUntil([&] { return page->media().moviePlayer()->reachedEnd(); }));
    test::drainPending();  // what the end queued has run
    EXPECT_EQ(playerViews(), 1);
    EXPECT_NE(gtk_picture_get_paintable(GTK_PICTURE(page->media().moviePlayer()->picture())), nullptr);
    // Escape is the shortcut of the player's "done" action.
    EXPECT_TRUE(gtk_widget_activate_action(page->media().moviePlayer()->view(), "player.done", nullptr));
    EXPECT_EQ(playerViews(), 0);
    // Anything queued by closing runs before TearDown.
    test::drainPending();
}

TEST_F(DeviceMediaPlayback, ASecondVideoReplacesTheFirst) {
    call("OpenVideo", world.server.url("/media/clip.webm"));
    ASSERT_TRUE(test::runUntil(
        [&] { return page->media().moviePlayer() && page->media().moviePlayer()->framesShown() > 0; }));
    // A reference is taken so the first pipeline can still be inspected after its player is
    // replaced. It is released below.
    GstElement* first = GST_ELEMENT(gst_object_ref(page->media().moviePlayer()->pipeline()));
    MoviePlayer* firstPlayer = page->media().moviePlayer();
    call("OpenVideo", world.server.url("/media/a%20b.webm"));
    ASSERT_TRUE(test::runUntil(
        [&] { return page->media().moviePlayer() != firstPlayer && page->media().moviePlayer(); }));
    EXPECT_EQ(playerViews(), 1);
    GstState state = GST_STATE_VOID_PENDING;
    // A timeout of 0 reads the current state without waiting for a pending change.
    gst_element_get_state(first, &state, nullptr, 0);
    EXPECT_EQ(state, GST_STATE_NULL);
    gst_object_unref(first);
    ASSERT_TRUE(test::runUntil([&] { return page->media().moviePlayer()->framesShown() > 0; }));
    // The escape stayed as it was: the file with the space was fetched.
    std::vector<std::string> paths;
    for (const auto& r : world.server.requests()) paths.push_back(r.path);
    EXPECT_NE(std::find(paths.begin(), paths.end(), "/media/a b.webm"), paths.end()) << ::testing::PrintToString(paths);
    EXPECT_EQ(std::find(paths.begin(), paths.end(), "/media/a%20b.webm"), paths.end()) << ::testing::PrintToString(paths);

    // Spaces are removed: "cl ip.webm" is "clip.webm".
    call("OpenVideo", world.server.url("/media/cl ip.webm"));
    // clip.webm was already fetched by the first OpenVideo, so a count of at least two shows that
    // the third call fetched it too.
    ASSERT_TRUE(test::runUntil([&] { return world.server.requestsTo("/media/clip.webm").size() >= 2; }));
    // The third video replaced the second, so one view remains.
    EXPECT_EQ(playerViews(), 1);
}

}  // namespace
