// UploadImage reads its target size as every number of the system is read:
// the number at the start of the text, so "30px" × "20px" scales to 30 × 20.
#include "components/choice_alert.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/images/page_images.h"
#include "pages/images/upload_commands.h"
#include "platform/gobject_ptr.h"
#include "platform/media_picker.h"
#include "support/frame_page_world.h"
#include "support/hostile_reply_page.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The picture the scripted picker hands back; the test asks for an exact target size, so the
// picture's own size does not decide the result.
const std::filesystem::path kJpeg = std::filesystem::path(VELMORA_FIXTURES) / "images/orientation6_60x40.jpg";

// Feeds all the bytes to a pixbuf loader and closes it so decoding finishes. The returned pixbuf
// gets its own reference because the loader's reference goes when the GObjectPtr drops the loader.
// The caller owns the result, and it is null when the bytes do not decode.
GdkPixbuf* decodeJpeg(const std::string& bytes) {
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (image) g_object_ref(image);
    return image;
}

// The bool parameter picks the engine: true runs the legacy engine, false the modern one.
class ServiceFaultsUpload : public test::FramePageWorld, public ::testing::WithParamInterface<bool> {
protected:
    // The media picker is set globally, so it is cleared before the base teardown and cannot
    // answer a later test.
    void TearDown() override {
        setMediaPicker(nullptr);
        test::FramePageWorld::TearDown();
    }
};

std::string engineName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "Legacy" : "Modern"; }

}  // namespace

TEST(ServiceFaultsUploadOrder, SizesAreTheNumbersAtTheStartOfTheirTexts) {
    struct Case {
        const char* width;
        const char* height;
        double w, h;
    };
    // Each case traces the rule: leading space and a plus sign are accepted, "px30" and "" start
    // with no number and give 0, "inf" and "nan" give 0, "1e999" overflows to 0, and "-3" keeps
    // its sign.
    for (const Case& c : {Case{"30px", "20px", 30, 20}, Case{" 12.5pt", "+7", 12.5, 7}, Case{"px30", "", 0, 0},
                          Case{"inf", "nan", 0, 0}, Case{"1e999", "-3", 0, -3}}) {
        // The seven fields are the address, the function to answer, two extra fields, the scale
        // flag, the width and the height.
        auto order = readUploadOrder({"u", "f", "a", "b", "1", c.width, c.height});
        ASSERT_TRUE(order);
        EXPECT_EQ(order->targetWidth, c.w) << c.width;
        EXPECT_EQ(order->targetHeight, c.h) << c.height;
    }
}

TEST_P(ServiceFaultsUpload, SizesWrittenWithUnitsScaleTheImage) {
    auto picker = std::make_shared<ScriptedMediaPicker>();
    setMediaPicker(picker);
    server.reply("/p", test::CannedReply::html(test::kHostileReplyPage));
    server.reply("/up", test::CannedReply::text("stored"));
    if (GetParam()) configure({{"OldVersionWebView", "1"}});
    auto page = showRootPage("/p");
    ASSERT_EQ(page->engine(), GetParam() ? WebEngine::Legacy : WebEngine::Modern);
    test::HostileReplyPage replies(page->activeWebView());

    picker->answers.push_back(kJpeg);
    // Dropping the old weak pointer means the wait below can only see the sheet opened by this
    // call.
    page->images().uploadSourceSheet.reset();
    // "1,30px,20px,2" turns scaling on with a target of 30 × 20, and the trailing "2" leaves only
    // the library button, which choose(0) presses.
    replies.call(GetParam(), "UploadImage", server.url("/up") + ",got,a:1,b:2,1,30px,20px,2");
    std::shared_ptr<ChoiceAlert> sheet;
    ASSERT_TRUE(test::runUntil([&] { return (sheet = page->images().uploadSourceSheet.lock()) != nullptr; }, 10s));
    sheet->choose(0);
    ASSERT_TRUE(replies.waitCallCount(1));
    // The function named in the call ("got") receives the server's reply text as its one argument.
    EXPECT_EQ(replies.callArguments(0), (std::vector<std::string>{"stored"}));
    auto uploads = server.requestsTo("/up");
    ASSERT_EQ(uploads.size(), 1u);
    GObjectPtr<GdkPixbuf> received(decodeJpeg(uploads[0].files.at("file").bytes));
    ASSERT_TRUE(received);
    EXPECT_EQ(gdk_pixbuf_get_width(received.get()), 30);
    EXPECT_EQ(gdk_pixbuf_get_height(received.get()), 20);
    // The page is released before the fixture tears the world down.
    page.reset();
}

INSTANTIATE_TEST_SUITE_P(ServiceFaults, ServiceFaultsUpload, ::testing::Values(false, true), engineName);
