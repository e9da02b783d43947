// The web inspector switch: pages made while VELMORA_WEB_INSPECTOR is set to
// anything but "0" have WebKit's developer tools, and the inspector opens on
// them; pages made without it have none. Runs under Xvfb.
#include "pages/page_web_view.h"

#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/widget_render.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace velmora;

namespace {

class WebInspector : public ::testing::Test {
protected:
    void TearDown() override {
        if (worldOpen) world.closeWorld();
        g_unsetenv(kWebInspectorVariable);
    }

    // A page made with the variable as given (unset when nothing).
    std::shared_ptr<HwOnePageViewController> pageWith(std::optional<std::string> value) {
        if (value) g_setenv(kWebInspectorVariable, value->c_str(), TRUE);
        else g_unsetenv(kWebInspectorVariable);
        if (!worldOpen) {
            if (!test::ensureGtk() || !world.openWorld()) return nullptr;
            worldOpen = true;
            world.server.reply("/page", test::CannedReply::html("<!DOCTYPE html><html><body>page</body></html>"));
        }
        auto page = world.showPage(world.server.url("/page"));
        EXPECT_TRUE(world.waitLoaded(*page, world.server.url("/page")));
        return page;
    }

    static bool developerExtras(HwOnePageViewController& page) {
        return webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(page.activeWebView()));
    }

    test::PageWorld world;
    bool worldOpen = false;
};

}  // namespace

TEST_F(WebInspector, VariableTurnsDeveloperToolsOnForPagesMadeAfterIt) {
    struct Case {
        std::optional<std::string> value;
        bool on;
    };
    for (const Case& c : {Case{std::nullopt, false}, Case{"", false}, Case{"0", false}, Case{"1", true},
                          Case{"yes", true}}) {
        SCOPED_TRACE(c.value ? "\"" + *c.value + "\"" : std::string("unset"));
        auto page = pageWith(c.value);
        if (!page) GTEST_SKIP() << "no display";
        EXPECT_EQ(developerExtras(*page), c.on);
    }
}

TEST_F(WebInspector, InspectorOpensOnAPageMadeWithTheVariable) {
    auto page = pageWith("1");
    if (!page) GTEST_SKIP() << "no display";
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(page->activeWebView());
    ASSERT_NE(inspector, nullptr);
    bool opened = false;
    // Answer the request to open a window of its own by taking it: the
    // inspector is then shown in its own window, which the world closes.
    g_signal_connect(inspector, "open-window", G_CALLBACK(+[](WebKitWebInspector*, gpointer flag) -> gboolean {
                         *static_cast<bool*>(flag) = true;
                         return FALSE;
                     }),
                     &opened);
    webkit_web_inspector_show(inspector);
    EXPECT_TRUE(test::runUntil([&] { return opened || webkit_web_inspector_get_web_view(inspector) != nullptr; },
                               std::chrono::seconds(20)));
    webkit_web_inspector_close(inspector);
}
