// Pull-to-refresh against what desktop users have: mouse wheel notches at the
// top of a page scroll it (or nothing) and never reload it, so a half-typed
// entry survives; a touch drag or a touchpad's continuous scroll pulled past
// the threshold and let go reloads the page once. The wheel and the typing are
// real X input (XTEST on a private X server), travelling through GDK, the
// container's controllers and the web view.
#include "components/zv_refresh_view.h"
#include "pages/hw_one_page_view_controller.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/x_input.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (test::registerPrivateDisplayEnvironment(), true);

const char* kEntryPage =
    "<html><body style='margin:0'>"
    "<input id=entry style='width:300px;height:40px'>"
    "<div style='height:4000px'>a long list</div>"
    "<script>window.wheels = 0; addEventListener('wheel', () => window.wheels++, {passive: true});</script>"
    "</body></html>";

GtkEventController* controllerOf(GtkWidget* widget, GType type) {
    GListModel* list = gtk_widget_observe_controllers(widget);
    GtkEventController* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(list) && !found; ++i) {
        auto* c = static_cast<GtkEventController*>(g_list_model_get_item(list, i));
        if (G_TYPE_CHECK_INSTANCE_TYPE(c, type)) found = c;
        g_object_unref(c);
    }
    g_object_unref(list);
    return found;
}

class WheelAndDrag : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        if (!openWorld()) GTEST_SKIP() << "no display";
        if (!test::XInput::available()) GTEST_SKIP() << "no XTEST";
        server.reply("/entry.html", test::CannedReply::html(kEntryPage));
        sandbox.writeBundleFile("strings.xml", "<r><string name=\"IsCloseRefresh\">1</string></r>");
        page = showPage(server.url("/entry.html"));
        ASSERT_TRUE(waitLoaded(*page, server.url("/entry.html")));
        container = page->refreshContainer();
        ASSERT_TRUE(container && container->hasHeader());
        ASSERT_TRUE(test::runUntil([&] { return gtk_widget_get_mapped(container->widget()); }));
    }
    void TearDown() override { closeWorld(); }

    std::size_t loads() { return server.requestsTo("/entry.html").size(); }
    std::string js(const std::string& script) { return test::runJs(page->activeWebView(), script); }

    // A reload has run to its end and the header is back at rest.
    bool settledAfterRefresh() {
        return test::runUntil([&] {
            return container->header()->state() == ZvRefreshStateNormal && !container->header()->endingRefresh() &&
                   !webkit_web_view_is_loading(page->activeWebView());
        });
    }

    std::shared_ptr<HwOnePageViewController> page;
    ZvRefreshScrollContainer* container = nullptr;
};

TEST_F(WheelAndDrag, WheelNotchesAtTheTopNeverReloadAndKeepTypedText) {
    // Type into the page's field with the keyboard.
    ASSERT_TRUE(test::XInput::focus(window));
    gtk_widget_grab_focus(GTK_WIDGET(page->activeWebView()));
    js("document.getElementById('entry').focus(); 1");
    ASSERT_TRUE(test::runUntil([&] { return js("document.activeElement.id") == "entry"; }));
    for (guint key : {GDK_KEY_b, GDK_KEY_u, GDK_KEY_y}) test::XInput::key(key);
    ASSERT_TRUE(test::runUntil([&] { return js("document.getElementById('entry').value") == "buy"; }));

    // The engine scrolls off the page's main thread and hands a wheel to the
    // page's listeners only once a painted frame has told its scrolling
    // thread that the page listens; before that, a notch at the top is
    // consumed there and the page never counts it. Wait for a frame painted
    // after the listener, so the count below is a fence.
    js("window.painted = false; requestAnimationFrame(() => requestAnimationFrame(() => window.painted = true)); 1");
    ASSERT_TRUE(test::runUntil([&] { return js("String(window.painted)") == "true"; }));

    // Five notches upwards over the page at its top: the page sees each of
    // them (the fence), and nothing pulls.
    ASSERT_TRUE(test::XInput::pointTo(container->widget(), 150, 300));
    test::XInput::wheel(5, true);
    ASSERT_TRUE(test::runUntil([&] { return js("String(window.wheels)") == "5"; }))
        << "the wheel reaches the page";
    EXPECT_EQ(container->pull(), 0);
    EXPECT_EQ(container->header()->state(), ZvRefreshStateNormal);
    EXPECT_FALSE(page->isRefreshing());

    // A later notch down as a fence: no load was started meanwhile.
    test::XInput::wheel(1, false);
    ASSERT_TRUE(test::runUntil([&] { return js("String(window.wheels)") == "6"; }));
    EXPECT_EQ(loads(), 1u);
    EXPECT_EQ(js("document.getElementById('entry').value"), "buy") << "the typed text is kept";
}

TEST_F(WheelAndDrag, AContinuousTouchpadPullPastTheThresholdReloadsOnce) {
    GtkEventController* scroll = controllerOf(container->widget(), GTK_TYPE_EVENT_CONTROLLER_SCROLL);
    ASSERT_TRUE(scroll);
    gboolean taken = FALSE;
    g_signal_emit_by_name(scroll, "scroll-begin");
    for (int i = 0; i < 4; ++i) g_signal_emit_by_name(scroll, "scroll", 0.0, -1.0, &taken);
    EXPECT_TRUE(taken);
    EXPECT_EQ(container->header()->state(), ZvRefreshStatePulling) << "past the threshold, not yet let go";
    EXPECT_EQ(loads(), 1u);
    g_signal_emit_by_name(scroll, "scroll-end");
    EXPECT_TRUE(page->isRefreshing());
    ASSERT_TRUE(test::runUntil([&] { return loads() == 2u; }));
    ASSERT_TRUE(settledAfterRefresh());
    EXPECT_EQ(loads(), 2u) << "one reload for one pull";
}

TEST_F(WheelAndDrag, AShortTouchpadPullSpringsBackWithoutReloading) {
    GtkEventController* scroll = controllerOf(container->widget(), GTK_TYPE_EVENT_CONTROLLER_SCROLL);
    ASSERT_TRUE(scroll);
    gboolean taken = FALSE;
    g_signal_emit_by_name(scroll, "scroll-begin");
    g_signal_emit_by_name(scroll, "scroll", 0.0, -1.0, &taken);
    g_signal_emit_by_name(scroll, "scroll-end");
    EXPECT_FALSE(page->isRefreshing());
    ASSERT_TRUE(test::runUntil([&] { return container->pull() == 0; }));
    EXPECT_EQ(loads(), 1u);
}

TEST_F(WheelAndDrag, ATouchDragPastTheThresholdReloadsOnce) {
    GtkEventController* drag = controllerOf(container->widget(), GTK_TYPE_GESTURE_DRAG);
    ASSERT_TRUE(drag);
    g_signal_emit_by_name(drag, "drag-begin", 150.0, 100.0);
    g_signal_emit_by_name(drag, "drag-update", 0.0, 40.0);
    EXPECT_EQ(container->header()->state(), ZvRefreshStateNormal);
    g_signal_emit_by_name(drag, "drag-update", 0.0, 120.0);
    EXPECT_EQ(container->header()->state(), ZvRefreshStatePulling);
    g_signal_emit_by_name(drag, "drag-end", 0.0, 120.0);
    EXPECT_TRUE(page->isRefreshing());
    ASSERT_TRUE(test::runUntil([&] { return loads() == 2u; }));
    ASSERT_TRUE(settledAfterRefresh());
    EXPECT_EQ(loads(), 2u);
}

}  // namespace
