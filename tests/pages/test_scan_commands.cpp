// Scan and GetScan from a real page: the scanner takes the drawer's centre,
// a code read goes back to the page's reply function (GetScan) or opens as a
// pushed page (Scan with an address), and the main frame comes back.
#include "frame/hw_reader_view_controller.h"
#include "pages/pushed_pages.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const char* kPage = R"(<!DOCTYPE html><html><body><script>
window.replies = [];
window.got = function(v) { window.replies.push(String(v)); };
</script>page</body></html>)";

class ScanCommands : public test::FramePageWorld {
protected:
    HwReaderViewController* readerOnScreen() {
        auto* container = dynamic_cast<CustomNavigationController*>(drawer->centerViewController().get());
        if (!container || container->viewControllers().empty()) return nullptr;
        return dynamic_cast<HwReaderViewController*>(container->viewControllers().front().get());
    }
};

}  // namespace

TEST_F(ScanCommands, GetScanAnswersTheReplyFunctionWithTheScannedText) {
    server.reply("/p", test::CannedReply::html(kPage));
    auto page = showRootPage("/p");
    test::runJs(page->activeWebView(), "window.webkit.messageHandlers.GetScan.postMessage('got')");
    ASSERT_TRUE(test::runUntil([&] { return readerOnScreen() != nullptr; }));
    EXPECT_EQ(page->jsMethodNameStr, "got");
    readerOnScreen()->captureOutput({ScannedCode{CodeType::QR, "会员卡 it's \\ 42"}});
    ASSERT_TRUE(test::runUntil([&] {
        return test::runJs(page->activeWebView(), "JSON.stringify(window.replies)") == R"(["会员卡 it's \\ 42"])";
    }));
    // The scanner gave the centre back to the main frame.
    ASSERT_TRUE(test::runUntil([&] { return drawer->centerViewController() == AppDelegate::shared().currentVC; }));
}

TEST_F(ScanCommands, ScanOpensAScannedAddressAsAPushedPage) {
    server.reply("/p", test::CannedReply::html(kPage));
    server.reply("/scanned", test::CannedReply::html("<html><body>scanned</body></html>"));
    auto page = showRootPage("/p");
    test::runJs(page->activeWebView(), "window.webkit.messageHandlers.Scan.postMessage('')");
    ASSERT_TRUE(test::runUntil([&] { return readerOnScreen() != nullptr; }));
    auto scannerContainer = std::dynamic_pointer_cast<CustomNavigationController>(drawer->centerViewController());
    ASSERT_TRUE(scannerContainer);
    readerOnScreen()->captureOutput({ScannedCode{CodeType::QR, server.url("/scanned")}});
    // The scanned page is pushed over the scanner, in the drawer's centre.
    ASSERT_TRUE(test::runUntil([&] {
        if (scannerContainer->viewControllers().size() != 2) return false;
        auto* pushed = dynamic_cast<HwTwoPageViewController*>(scannerContainer->viewControllers()[1].get());
        return pushed && pushed->activeWebView() && webkit_web_view_get_uri(pushed->activeWebView()) &&
               webkit_web_view_get_uri(pushed->activeWebView()) == server.url("/scanned");
    }));
}

TEST_F(ScanCommands, APageGoneBeforeTheScanEndsIsNotAnswered) {
    server.reply("/p", test::CannedReply::html(kPage));
    auto page = showRootPage("/p");
    test::runJs(page->activeWebView(), "window.webkit.messageHandlers.GetScan.postMessage('got')");
    ASSERT_TRUE(test::runUntil([&] { return readerOnScreen() != nullptr; }));
    HwReaderViewController* reader = readerOnScreen();
    std::weak_ptr<HwOnePageViewController> weak = page;
    page.reset();
    nav->popToRootViewControllerAnimated(false);
    host.reset();
    nav.reset();
    AppDelegate::shared().currentVC.reset();
    ASSERT_TRUE(test::waitUntil([&] { return weak.expired(); }, "the page to go"));
    // The scanner hands the code to the page's answer, which finds no page,
    // and ends the scan as after any answered one: its line stops and it goes
    // back (with no main frame left, it says so). Nothing brings the page back.
    test::LogCapture log;
    reader->captureOutput({ScannedCode{CodeType::QR, "late"}});
    EXPECT_FALSE(reader->isLineTimerRunning());
    EXPECT_TRUE(log.contains("no main frame to go back to"));
    EXPECT_TRUE(weak.expired());
}
