// UploadImage: the argument table and source sheet, and the whole path on
// real pages of both engines: sheet, scripted picker, prepared image or
// streamed video, multipart POST to the loopback server, and the reply.
#include "components/choice_alert.h"
#include "frame/camera_capture_screen.h"
#include "pages/images/page_images.h"
#include "pages/images/upload_commands.h"
#include "platform/media_picker.h"
#include "shell/camera_wiring.h"
#include "support/frame_page_world.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Copies the C strings into the string vector that readUploadOrder takes.
std::vector<std::string> fieldsOf(std::initializer_list<const char*> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
}

}  // namespace

// The split happens at the first colon only, so later colons stay in the value. A field with no
// colon gives the whole text as both key and value, and "k:" gives an empty value.
TEST(UploadArguments, ExtraFieldsSplitAtTheFirstColon) {
    struct Case {
        const char* field;
        const char* key;
        const char* value;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a:b", "a", "b"},
             {"url:http://h/x?y=1", "url", "http://h/x?y=1"},
             {"novalue", "novalue", "novalue"},
             {"k:", "k", ""},
             {"", "", ""},
         }) {
        auto [key, value] = splitExtraField(c.field);
        EXPECT_EQ(key, c.key) << c.field;
        EXPECT_EQ(value, c.value) << c.field;
    }
    // When a key repeats, the later field wins, so only k=second remains.
    auto order = readUploadOrder(fieldsOf({"http://h/u", "got", "k:first", "k:second", "0", "0", "0"}));
    ASSERT_TRUE(order);
    EXPECT_EQ(order->extraFields, (http::Fields{{"k", "second"}}));
}

// The source buttons follow one rule: with exactly eight fields, an eighth field of "1" keeps only
// the first button and "2" keeps only the second. Any other eighth value, or seven or nine fields,
// shows both buttons, and six fields give no order at all.
TEST(UploadArguments, SourceChoiceNeedsExactlyEightFields) {
    const std::vector<std::string> both = {"拍照", "相册"};
    struct Case {
        std::vector<std::string> fields;
        std::vector<std::string> buttons;
    };
    for (const Case& c : std::vector<Case>{
             {fieldsOf({"u", "f", "a:1", "b:2", "0", "0", "0"}), both},
             {fieldsOf({"u", "f", "a:1", "b:2", "0", "0", "0", "1"}), {"拍照"}},
             {fieldsOf({"u", "f", "a:1", "b:2", "0", "0", "0", "2"}), {"相册"}},
             {fieldsOf({"u", "f", "a:1", "b:2", "0", "0", "0", "x"}), both},
             {fieldsOf({"u", "f", "a:1", "b:2", "0", "0", "0", "1", "1"}), both},
         }) {
        auto order = readUploadOrder(c.fields);
        ASSERT_TRUE(order);
        EXPECT_EQ(order->sourceButtons, c.buttons) << c.fields.size() << " fields";
    }
    EXPECT_FALSE(readUploadOrder(fieldsOf({"u", "f", "a:1", "b:2", "0", "0"})));
    // "1" turns scaling on, "320" is read whole, and "2x" is read as 2.
    auto scaled = readUploadOrder(fieldsOf({"u", "f", "a", "b", "1", "320", "2x"}));
    ASSERT_TRUE(scaled);
    EXPECT_TRUE(scaled->scaleToTarget);
    EXPECT_EQ(scaled->targetWidth, 320);
    EXPECT_EQ(scaled->targetHeight, 2);  // the number at the start of the text
}

namespace {

// Each reply is recorded with its function's name in front, so a test can tell which function got
// which answer. upload() posts to the modern message handler when there is one; otherwise it
// navigates to the bridge URL that the legacy engine reads.
const char* kUploadPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body><script>
window.replies = [];
window.got = function(v) { window.replies.push('got:' + String(v)); };
window.other = function(v) { window.replies.push('other:' + String(v)); };
function upload(args) {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.UploadImage)
    window.webkit.messageHandlers.UploadImage.postMessage(args);
  else location.href = 'zqbridge:%23%23//UploadImage/?' + args;
}
</script>upload</body></html>)";

class UploadEndToEnd : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        test::FramePageWorld::SetUp();
        if (IsSkipped()) return;
        // The scripted picker answers the paths queued in `answers` in turn. It is set globally
        // and removed at teardown, before the page goes.
        picker = std::make_shared<ScriptedMediaPicker>();
        setMediaPicker(picker);
        server.reply("/p", test::CannedReply::html(kUploadPage));
        server.reply("/up", test::CannedReply::text("stored"));
        if (legacy()) configure({{"OldVersionWebView", "1"}});
        page = showRootPage("/p");
        ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
    }
    void TearDown() override {
        setMediaPicker(nullptr);
        page.reset();
        test::FramePageWorld::TearDown();
    }
    bool legacy() const { return GetParam(); }

    // Sends the command and waits for its sheet.
    std::shared_ptr<ChoiceAlert> command(const std::string& args) {
        // Dropping the last sheet's weak pointer means lock() can only return the sheet this call
        // opens.
        page->images().uploadSourceSheet.reset();
        // JSON encoding keeps the commas and quotes in the arguments as one string literal.
        test::runJs(page->activeWebView(), "upload(" + nlohmann::json(args).dump() + ")");
        std::shared_ptr<ChoiceAlert> sheet;
        // If no sheet appears within 5 s, the result is null, and the callers assert on it.
        test::runUntil([&] { return (sheet = page->images().uploadSourceSheet.lock()) != nullptr; }, 5s);
        return sheet;
    }
    std::vector<std::string> replies() {
        // Exceptions are off, so an unparseable result becomes a value that is not an array and
        // yields an empty list.
        auto parsed = nlohmann::json::parse(test::runJs(page->activeWebView(), "JSON.stringify(window.replies)"),
                                            nullptr, false);
        std::vector<std::string> out;
        if (parsed.is_array()) for (const auto& r : parsed) out.push_back(r.get<std::string>());
        return out;
    }
    bool waitReplies(size_t count) {
        return test::runUntil([&] { return replies().size() >= count; }, 10s);
    }
    // Lets everything in flight settle: no upload under way.
    bool settled() {
        // Waits for the count of uploads in flight to drop to zero.
        return test::runUntil([&] { return page->images().uploadsUnderWay == 0; }, 10s);
    }
    std::string args(const std::string& path, const std::string& rest) { return server.url(path) + "," + rest; }
    // The fence for "no answer": an upload made after, answered through the
    // same path. Once its answer is in, an earlier answer would be in too.
    // The replies before the fence's.
    std::vector<std::string> repliesBeforeFence() {
        // The fence queues a picture, sends an upload that answers "other", and picks the second
        // button.
        const int sentBefore = page->images().uploadsSent;
        picker->answers.push_back(kFencePicture);
        auto sheet = command(args("/up", "other,a:1,b:2,0,0,0"));
        EXPECT_TRUE(sheet) << "the fence's sheet";
        if (!sheet) return replies();
        sheet->choose(1);
        // It waits for "other:stored" to be the last reply, then for exactly one more upload to be
        // sent with nothing in flight. That reply is then dropped, so the result holds only the
        // replies that came before the fence.
        EXPECT_TRUE(test::waitUntil([&] {
            const auto now = replies();
            return !now.empty() && now.back() == "other:stored";
        }, "the fence's answer"));
        EXPECT_TRUE(test::waitUntil(
            [&] { return page->images().uploadsSent == sentBefore + 1 && page->images().uploadsUnderWay == 0; },
            "the fence's upload to end"));
        auto all = replies();
        if (!all.empty() && all.back() == "other:stored") all.pop_back();
        return all;
    }
    static inline const std::filesystem::path kFencePicture =
        std::filesystem::path(VELMORA_FIXTURES) / "images/orientation6_60x40.jpg";

    std::shared_ptr<ScriptedMediaPicker> picker;
    std::shared_ptr<HwOnePageViewController> page;
};

// Here the loader is released by hand, after the pixbuf has taken its own reference.
GdkPixbuf* decodeJpeg(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader);
    if (image) g_object_ref(image);
    g_object_unref(loader);
    return image;
}

const std::filesystem::path kRotatedJpeg = std::filesystem::path(VELMORA_FIXTURES) / "images/orientation6_60x40.jpg";

}  // namespace

TEST_P(UploadEndToEnd, TheServerReceivesTheTwoFieldsAndTheUprightImage) {
    picker->answers.push_back(kRotatedJpeg);
    auto sheet = command(args("/up", "got,token:abc,redirect:http://h/x?y=1,0,0,0"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->texts().title, "上传图片");
    EXPECT_EQ(sheet->texts().cancelButton, "取消");
    EXPECT_EQ(sheet->texts().otherButtons, (std::vector<std::string>{"拍照", "相册"}));
    // The command keeps all seven argument fields of this call.
    EXPECT_EQ(page->images().imageUploadPluginArray.size(), 7u);
    // No camera here: "拍照" opens the library.
    ASSERT_TRUE(sheet->choose(0));
    // The server sees two requests: the page load first, then the upload.
    ASSERT_TRUE(server.waitForRequests(2));  // the page, then the upload
    ASSERT_TRUE(waitReplies(1));
    EXPECT_EQ(replies(), (std::vector<std::string>{"got:stored"}));
    EXPECT_EQ(picker->asked, (std::vector<MediaSource>{MediaSource::Library}));

    auto uploads = server.requestsTo("/up");
    ASSERT_EQ(uploads.size(), 1u);
    const auto& request = uploads[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.contentType, "multipart/form-data");
    // The two extra fields are sent as form fields, each split at its first colon.
    EXPECT_EQ(request.form, (std::map<std::string, std::string>{{"token", "abc"}, {"redirect", "http://h/x?y=1"}}));
    ASSERT_EQ(request.files.size(), 1u);
    const test::FormFile& file = request.files.at("file");
    EXPECT_EQ(file.fileName, "qex.jpg");
    EXPECT_EQ(file.contentType, "application/octet-stream");
    GObjectPtr<GdkPixbuf> received(decodeJpeg(file.bytes));
    ASSERT_TRUE(received);
    // Orientation 6 (right): the 60 × 40 bitmap arrives upright, 40 × 60.
    EXPECT_EQ(gdk_pixbuf_get_width(received.get()), 40);
    EXPECT_EQ(gdk_pixbuf_get_height(received.get()), 60);
    // The upload request carries no X-Requested-With header.
    EXPECT_FALSE(request.hasHeader("X-Requested-With"));
    EXPECT_TRUE(settled());
}

TEST_P(UploadEndToEnd, EditAndScaleSendsExactlyTheTargetSize) {
    picker->answers.push_back(kRotatedJpeg);
    // The arguments turn scaling on with a 120 × 33 target, and the trailing "2" keeps only the
    // library button.
    auto sheet = command(args("/up", "got,a:1,b:2,1,120,33,2"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->texts().otherButtons, (std::vector<std::string>{"相册"}));
    sheet->choose(0);
    ASSERT_TRUE(waitReplies(1));
    auto uploads = server.requestsTo("/up");
    ASSERT_EQ(uploads.size(), 1u);
    GObjectPtr<GdkPixbuf> received(decodeJpeg(uploads[0].files.at("file").bytes));
    ASSERT_TRUE(received);
    // The result is exactly 120 × 33, even though the upright source is 40 × 60, so the aspect
    // ratio is not kept.
    EXPECT_EQ(gdk_pixbuf_get_width(received.get()), 120);
    EXPECT_EQ(gdk_pixbuf_get_height(received.get()), 33);
}

TEST_P(UploadEndToEnd, AVideoArrivesByteIdenticalAsQexMov) {
    // The clip is 3 MiB plus 17 bytes with a changing byte pattern, so any lost, repeated or
    // reordered chunk would break equality.
    std::string video(3 * 1024 * 1024 + 17, '\0');
    for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    std::filesystem::path file = sandbox.write("clip.mov", video);
    picker->answers.push_back(file);
    // Scaling is asked for (100 × 100), but the video must still arrive unchanged. The trailing
    // "1" keeps only the photo button.
    auto sheet = command(args("/up", "got,a:1,b:2,1,100,100,1"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->texts().otherButtons, (std::vector<std::string>{"拍照"}));
    sheet->choose(0);
    ASSERT_TRUE(waitReplies(1));
    auto uploads = server.requestsTo("/up");
    ASSERT_EQ(uploads.size(), 1u);
    const test::FormFile& part = uploads[0].files.at("file");
    EXPECT_EQ(part.fileName, "qex.mov");
    EXPECT_EQ(part.contentType, "application/octet-stream");
    EXPECT_TRUE(part.bytes == video) << "received " << part.bytes.size() << " of " << video.size() << " bytes";
    EXPECT_EQ(uploads[0].form, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
}

TEST_P(UploadEndToEnd, HostileReplyTextArrivesIntact) {
    // The reply mixes a quote, a backslash, a newline, a closing script tag, markup and non-ASCII
    // text, and all of it must reach the function unchanged.
    const std::string hostile = "it's \\ a\nb </script><b>x</b> 上传";
    server.reply("/up", test::CannedReply::text(hostile));
    picker->answers.push_back(kRotatedJpeg);
    auto sheet = command(args("/up", "got,a:1,b:2,0,0,0"));
    ASSERT_TRUE(sheet);
    sheet->choose(1);
    ASSERT_TRUE(waitReplies(1));
    EXPECT_EQ(replies(), (std::vector<std::string>{"got:" + hostile}));
}

TEST_P(UploadEndToEnd, FailuresHideTheIndicatorAndAnswerNothing) {
    server.reply("/fail", test::CannedReply::text("broken", 500));
    int sent = 0;
    // The three failures are an HTTP 500 reply, a closed port and an address that is not a URL.
    // Each must still count as sent and end with nothing in flight.
    for (const std::string& address :
         {server.url("/fail"), test::LoopbackServer::closedPortBaseUrl() + "/up", std::string("not a url")}) {
        picker->answers.push_back(kRotatedJpeg);
        auto sheet = command(address + ",got,a:1,b:2,0,0,0");
        ASSERT_TRUE(sheet) << address;
        sheet->choose(1);
        ++sent;
        ASSERT_TRUE(test::runUntil([&] { return page->images().uploadsSent == sent; })) << address;
        EXPECT_TRUE(settled()) << address;
    }
    // The fence proves that none of the three failures answered the page.
    EXPECT_TRUE(repliesBeforeFence().empty());
}

TEST_P(UploadEndToEnd, OverlappingUploadsAnswerTheirOwnFunctions) {
    // The 800 ms delay keeps the first upload in flight while the second one starts.
    server.reply("/slow", test::CannedReply::text("first").delayedBy(800ms));
    picker->answers.push_back(kRotatedJpeg);
    auto first = command(args("/slow", "got,a:1,b:2,0,0,0"));
    ASSERT_TRUE(first);
    first->choose(1);
    ASSERT_TRUE(test::runUntil([&] { return page->images().uploadsUnderWay == 1; }));
    picker->answers.push_back(kRotatedJpeg);
    auto second = command(args("/up", "other,c:3,d:4,0,0,0"));
    ASSERT_TRUE(second);
    // The second call's function name is stored at index 1 of the argument fields.
    EXPECT_EQ(page->images().imageUploadPluginArray.at(1), "other");
    second->choose(1);
    ASSERT_TRUE(waitReplies(2));
    auto got = replies();
    // The two replies can arrive in either order, so they are sorted before comparing.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"got:first", "other:stored"}));
}

TEST_P(UploadEndToEnd, TooFewFieldsShowNoSheetAndCancelAnswersNothing) {
    // With only six fields, readUploadOrder rejects the call and no sheet should appear.
    test::runJs(page->activeWebView(), "upload(" + nlohmann::json(args("/up", "got,a:1,b:2,0,0")).dump() + ")");
    // Fence: the call reached the app before this round trip ended, and its
    // sheet would be shown at once.
    test::pageFence(page->activeWebView());
    EXPECT_FALSE(page->images().uploadSourceSheet.lock());

    // Cancelling the sheet, and cancelling the picker.
    auto sheet = command(args("/up", "got,a:1,b:2,0,0,0"));
    ASSERT_TRUE(sheet);
    // Cancelling the sheet never reaches the picker.
    sheet->choose(ChoiceAlert::kCancelled);
    sheet = command(args("/up", "got,a:1,b:2,0,0,0"));
    ASSERT_TRUE(sheet);
    sheet->choose(1);  // the picker has no scripted answer: a cancel
    // Only the second call asked the picker, and with no queued answer it counts as a cancel.
    ASSERT_TRUE(test::runUntil([&] { return picker->asked.size() == 1; }));
    EXPECT_TRUE(repliesBeforeFence().empty());
    // The fence's upload is the only one the server saw.
    EXPECT_EQ(server.requestsTo("/up").size(), 1u);
}

namespace {

// Files the camera made in the app's temporary folder.
std::vector<std::filesystem::path> cameraFiles() {
    std::vector<std::filesystem::path> files;
    // The error_code keeps a missing folder from throwing, so it simply yields an empty list.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(appFolders().temporary, ec)) {
        if (entry.path().filename().string().starts_with("camera-")) files.push_back(entry.path());
    }
    return files;
}

// The capture screen once the camera's picture is on it.
std::shared_ptr<CameraCaptureScreen> liveCaptureScreen() {
    std::shared_ptr<CameraCaptureScreen> screen;
    // A sensitive shutter button shows that the camera's picture is on the screen. On timeout, the
    // last result is returned, which may be null.
    test::runUntil([&] {
        screen = CameraCaptureScreen::shown();
        return screen && gtk_widget_is_sensitive(screen->shutterButton());
    });
    return screen;
}

void press(GtkWidget* button) {
    // Refuses to press a disabled button, then emits "clicked" as a user's click would.
    ASSERT_TRUE(gtk_widget_is_sensitive(button));
    g_signal_emit_by_name(button, "clicked");
}

}  // namespace

TEST_P(UploadEndToEnd, TheCameraScreenSendsItsPhotoAndItsVideo) {
    // The app's own picker, with GStreamer's test source as the camera.
    installCameraCapture(
        [](std::string& failure) {
            // GStreamer's live SMPTE test source stands in for the camera at 320 × 240 and 30 fps,
            // in RGB, without code reading and with recording on.
            return CameraCaptureSession::open(
                "videotestsrc pattern=smpte is-live=true ! video/x-raw,width=320,height=240,framerate=30/1",
                failure, {.rgb = true, .readCodes = false, .recordable = true});
        },
        [] { return true; });

    // The shutter: the photo arrives as "qex.jpg", and the page gets the server's text.
    auto sheet = command(args("/up", "got,a:1,b:2,0,0,0,1"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->choose(0));  // "拍照"
    auto screen = liveCaptureScreen();
    ASSERT_TRUE(screen);
    // The capture screen is placed in the app window's overlay, above the page.
    EXPECT_EQ(gtk_widget_get_parent(screen->view()), GTK_WIDGET(AppDelegate::shared().windowOverlay));
    if (!legacy()) {
        const std::string png = std::string(g_get_tmp_dir()) + "/velmora-upload-camera.png";
        test::waitFrames(GTK_WIDGET(window), 2);
        EXPECT_TRUE(screenshot(png));
        g_message("the capture screen over the page: %s", png.c_str());
    }
    press(screen->shutterButton());
    ASSERT_TRUE(waitReplies(1));
    EXPECT_EQ(replies(), (std::vector<std::string>{"got:stored"}));
    auto uploads = server.requestsTo("/up");
    ASSERT_EQ(uploads.size(), 1u);
    const test::FormFile& photo = uploads[0].files.at("file");
    EXPECT_EQ(photo.fileName, "qex.jpg");
    EXPECT_EQ(photo.contentType, "application/octet-stream");
    EXPECT_EQ(uploads[0].form, (std::map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    GObjectPtr<GdkPixbuf> received(decodeJpeg(photo.bytes));
    ASSERT_TRUE(received);
    EXPECT_EQ(gdk_pixbuf_get_width(received.get()), 320);
    EXPECT_EQ(gdk_pixbuf_get_height(received.get()), 240);
    // The yellow bar, second from the left: the camera's picture, not a black frame.
    const guchar* yellow = gdk_pixbuf_read_pixels(received.get()) + 60 * gdk_pixbuf_get_rowstride(received.get()) +
                           68 * gdk_pixbuf_get_n_channels(received.get());
    EXPECT_GT(yellow[0], 120);
    EXPECT_GT(yellow[1], 120);
    EXPECT_LT(yellow[2], 90);
    EXPECT_TRUE(cameraFiles().empty()) << "the photo was not removed after its upload";

    // Record and stop: the video arrives as "qex.mov", a QuickTime file.
    sheet = command(args("/up", "other,a:1,b:2,0,0,0,1"));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->choose(0));
    screen = liveCaptureScreen();
    ASSERT_TRUE(screen);
    // The first press starts recording and the second, after at least five frames, stops it.
    press(screen->recordButton());
    ASSERT_TRUE(test::runUntil([&] { return screen->session() && screen->session()->framesRecorded() >= 5; }));
    press(screen->recordButton());
    ASSERT_TRUE(waitReplies(2));
    EXPECT_EQ(replies().back(), "other:stored");
    uploads = server.requestsTo("/up");
    ASSERT_EQ(uploads.size(), 2u);
    const test::FormFile& video = uploads[1].files.at("file");
    EXPECT_EQ(video.fileName, "qex.mov");
    ASSERT_GT(video.bytes.size(), 12u);
    // A QuickTime file's first box has a four-byte size followed by the type "ftyp" at offset 4.
    EXPECT_EQ(video.bytes.substr(4, 4), "ftyp");
    EXPECT_TRUE(settled());
    EXPECT_TRUE(cameraFiles().empty()) << "the video was not removed after its upload";
}

TEST_P(UploadEndToEnd, ATemporaryPickIsRemovedWhenItsUploadEndsAndAPickedFileIsKept) {
    server.reply("/fail", test::CannedReply::text("broken", 500));
    const std::string video(64 * 1024, 'v');
    int sent = 0;
    for (const char* path : {"/up", "/fail"}) {
        // Each round writes both files again, so the temporary one exists before its upload.
        std::filesystem::path temporary = sandbox.write("tmp/camera-clip.mov", video);
        std::filesystem::path kept = sandbox.write("Pictures/clip.mov", video);
        // The second argument marks the first pick as temporary. It must be deleted once its
        // upload ends, whether the upload succeeded or failed, while the other file stays.
        for (const auto& pick : {PickedMedia(temporary, true), PickedMedia(kept)}) {
            picker->answers.push_back(pick);
            auto sheet = command(args(path, "got,a:1,b:2,0,0,0"));
            ASSERT_TRUE(sheet);
            sheet->choose(1);
            ++sent;
            ASSERT_TRUE(test::runUntil([&] { return page->images().uploadsSent == sent; })) << path;
            ASSERT_TRUE(settled()) << path;
        }
        EXPECT_TRUE(test::runUntil([&] { return !std::filesystem::exists(temporary); })) << path;
        EXPECT_TRUE(std::filesystem::exists(kept)) << path;
    }
    // The picked videos reached the server whole.
    auto uploads = server.requestsTo("/up");
    // Only the two picks sent to "/up" count; the "/fail" uploads go to another path.
    ASSERT_EQ(uploads.size(), 2u);
    for (const auto& upload : uploads) EXPECT_TRUE(upload.files.at("file").bytes == video);
}

INSTANTIATE_TEST_SUITE_P(Upload, UploadEndToEnd, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Legacy" : "Modern"; });
