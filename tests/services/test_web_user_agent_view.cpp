// The registered web user agent as a real web view reports it. Runs under
// Xvfb.
#include "services/hw_tools.h"

#include "pages/page_web_view.h"

#include "platform/user_defaults.h"
#include "platform/web_user_agent.h"

#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <optional>

using namespace velmora;
using test::CannedReply;
using test::LoopbackServer;

namespace {

class WebUserAgentView : public ::testing::Test {
protected:
    // GTK is initialised once for the whole suite, before any test creates a window or a web view.
    static void SetUpTestSuite() { gtk_init(); }

    // Loads `url` in a new web view set up the way the app's pages are, and
    // answers the page's navigator.userAgent.
    std::optional<std::string> pageUserAgent(const std::string& url) {
        // The view goes into a presented window, as the app's pages do, and gets the registered
        // agent on its settings before any load, so the very first request already carries it.
        GtkWidget* window = gtk_window_new();
        GtkWidget* view = webkit_web_view_new();
        applyRegisteredUserAgent(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)));
        gtk_window_set_child(GTK_WINDOW(window), view);
        gtk_window_present(GTK_WINDOW(window));

        // Set by the load-changed handler on WEBKIT_LOAD_FINISHED; the unary plus turns the
        // captureless lambda into the plain function pointer G_CALLBACK needs, and the flag's
        // address is its user data.
        bool loaded = false;
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer flag) {
                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
                         }),
                         &loaded);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
        std::optional<std::string> agent;
        // If the load does not finish within 30 seconds, no script runs and the answer stays
        // empty, which the tests' has_value assertions report.
        if (test::runUntil([&] { return loaded; }, std::chrono::seconds(30))) {
            struct Result {
                bool done = false;
                std::optional<std::string> text;
            } result;
            // The script result arrives asynchronously: the callback fills `result`, and the loop
            // below spins the main loop until `done` is set.
            webkit_web_view_evaluate_javascript(
                WEBKIT_WEB_VIEW(view), "navigator.userAgent", -1, nullptr, nullptr, nullptr,
                [](GObject* source, GAsyncResult* res, gpointer data) {
                    auto* out = static_cast<Result*>(data);
                    // A null value (the error is discarded by passing nullptr) leaves `text` empty
                    // rather than failing here.
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
                    if (value) {
                        char* text = jsc_value_to_string(value);
                        out->text = text;
                        g_free(text);
                        g_object_unref(value);
                    }
                    // Set whether or not a value came back, so the wait below ends early on a
                    // script failure instead of running out its 10 seconds.
                    out->done = true;
                },
                &result);
            test::runUntil([&] { return result.done; }, std::chrono::seconds(10));
            agent = result.text;
        }
        // Reached on every path, so each call leaves no window or view behind for the next case.
        gtk_window_destroy(GTK_WINDOW(window));
        return agent;
    }

    test::AppSandbox sandbox;
    LoopbackServer server;
};

// The size comparison comes first, so the offset `text.size() - tail.size()` cannot wrap around
// when the tail is longer than the text.
bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The expected agent is WebKit's own, then the bundle's short version, then the case's tail: the
// second case gives "<WebKit agent> 2.7.1 CK 2.0Foo/1".
TEST_F(WebUserAgentView, PagesReportTheRegisteredAgent) {
    struct Case {
        const char* config;
        std::string tail;
    } cases[] = {
        {"<string name=\"UserAgentType\">1</string>", " CK 2.0MicroMessenger"},
        {"<string name=\"UserAgentType\">2</string><string name=\"UserAgentContent\">Foo/1</string>", " CK 2.0Foo/1"},
        {"<string name=\"UserAgentType\">0</string>", " CK 2.0"},
    };
    server.reply("/page.html", CannedReply::html("<html><body>page</body></html>"));
    // The app's version is the bundle's, not the build's.
    sandbox.writeBundleFile("Info.json", R"({"CFBundleShortVersionString": "2.7.1"})");
    const std::string webKitAgent = systemWebUserAgent();
    ASSERT_NE(webKitAgent.find("AppleWebKit"), std::string::npos);  // asked WebKit itself

    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        sandbox.writeBundleFile("strings.xml", std::string("<?xml version=\"1.0\"?><resources>") +
                                                   "<string name=\"appsid\">100</string>" + c.config + "</resources>");
        // Without this reset, the agent registered in the previous case would still be present
        // when `initOther` runs.
        UserDefaults::resetStandard(sandbox.path() / "defaults.json");  // a fresh launch: nothing registered
        HwTools::shareTools().initOther();
        const std::string expected = webKitAgent + " 2.7.1" + c.tail;
        ASSERT_EQ(UserDefaults::standard().stringForKey("UserAgent"), expected);

        // Clearing here makes the request examined below the one this case's page load sent.
        server.clearRequests();
        std::optional<std::string> agent = pageUserAgent(server.url("/page.html"));
        ASSERT_TRUE(agent.has_value());
        EXPECT_EQ(*agent, expected);
        EXPECT_TRUE(endsWith(*agent, " 2.7.1" + c.tail));
        ASSERT_FALSE(server.requestsTo("/page.html").empty());
        // The header check shows that the agent reaches the server, not only the page's script.
        EXPECT_EQ(server.requestsTo("/page.html").front().header("User-Agent"), expected);
    }
}

// A fresh sandbox with no bundle strings and no `initOther` call has nothing registered, so
// applying the registered agent leaves the view with WebKit's own.
TEST_F(WebUserAgentView, WithoutARegisteredAgentWebViewsKeepWebKitsOwn) {
    server.reply("/page.html", CannedReply::html("<html><body>page</body></html>"));
    std::optional<std::string> agent = pageUserAgent(server.url("/page.html"));
    ASSERT_TRUE(agent.has_value());
    EXPECT_EQ(*agent, systemWebUserAgent());
}
