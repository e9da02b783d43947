/*
 * Makes a frame page world whose root page is the hostile reply page served at /p, on the engine
 * the parameter picks, and wraps the page's web view for the reply runner. Tear-down resets the
 * media picker, then the page, before the base world.
 */
#include "support/hostile_reply_world.h"

#include "platform/media_picker.h"

namespace velmora::test {

void HostileReplyWorld::SetUp() {
    FramePageWorld::SetUp();
    // Set-up stops here when the base world skipped for lack of a display.
    if (IsSkipped()) return;
    server.reply("/p", CannedReply::html(kHostileReplyPage));
    if (legacy()) configure({{"OldVersionWebView", "1"}});
    page = showRootPage("/p");
    ASSERT_EQ(page->engine(), legacy() ? WebEngine::Legacy : WebEngine::Modern);
    replies = std::make_unique<HostileReplyPage>(page->activeWebView());
}

void HostileReplyWorld::TearDown() {
    setMediaPicker(nullptr);
    replies.reset();
    page.reset();
    FramePageWorld::TearDown();
}

}  // namespace velmora::test
