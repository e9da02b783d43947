// What the app puts into a page and what a page's own script panels get, on
// real web views: the image-click script leaves the page's globals alone
// (and its taps still reach "buttonClicked"), and a text-input panel is the
// engine's own dialog, inside the page.
#include "bridge/bridge_commands.h"
#include "support/frame_page_world.h"
#include "support/widget_tree.h"

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

class PageScriptIsolation : public test::FramePageWorld {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        server.reply("/plain", test::CannedReply::html("<html><body>plain</body></html>"));
    }
};

}  // namespace

TEST_F(PageScriptIsolation, TheImageClickScriptLeavesThePagesOwnGlobalsAlone) {
    server.reply("/gallery", test::CannedReply::html(
                                 "<html><body><script>var objs = 'own objs', mydata = 'own data', i = 'own i',"
                                 " j = 'own j', lastIndDot = 'own dot';</script>"
                                 "<img id=marked iszqimg='TRUE' title='T' src='/one.png'>"
                                 "<a href='/x'><img iszqimg='true' src='/linked.png'></a></body></html>"));
    std::vector<std::string> taps;
    BridgeCommandRegistry& registry = BridgeCommandRegistry::shared();
    ASSERT_FALSE(registry.hasHandler("buttonClicked"));
    auto page = showRootPage("/gallery");
    registry.setHandler("buttonClicked", [&](BridgeContext&, const BridgeArguments& args) { taps.push_back(args.text); });

    // The script has run once the marked image answers taps.
    ASSERT_TRUE(test::runUntil([&] {
        return runJs(page->activeWebView(), "typeof document.getElementById('marked').onclick") == "function";
    }));
    EXPECT_EQ(runJs(page->activeWebView(), "[objs, mydata, i, j, lastIndDot].join('|')"),
              "own objs|own data|own i|own j|own dot");

    runJs(page->activeWebView(), "document.getElementById('marked').click(); 1");
    ASSERT_TRUE(test::runUntil([&] { return !taps.empty(); }));
    const std::string image = server.url("/one.png");
    EXPECT_EQ(taps.front(), R"({"root":[{"title":"T","url":")" + image + R"("}]}$$)" + image);
    registry.setHandler("buttonClicked", {});
}

TEST_F(PageScriptIsolation, ATextInputPanelIsTheEnginesOwnDialogInsideThePage) {
    auto page = showRootPage("/plain");
    webkit_web_view_evaluate_javascript(page->activeWebView(), "window.answer = prompt('Name?', 'given');", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    // The engine's text-input dialog, drawn inside the web view with the
    // page's default text, and no window of anyone's.
    GtkWidget* entry = nullptr;
    ASSERT_TRUE(test::runUntil([&] {
        entry = test::findWidgetOfType(GTK_WIDGET(page->activeWebView()), GTK_TYPE_TEXT);
        return entry && gtk_widget_get_mapped(entry);
    })) << "no text-input dialog";
    EXPECT_TRUE(test::otherWindows(window).empty()) << "no window of anyone's";
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(entry)), "given");
    // What the user types reaches the page: ScriptDialogKeys answers it with
    // real keys.
}
