// One rule for other applications' links, on both engines, on real web views
// served from the loopback server with a recording system opener: the named
// schemes go straight to the desktop, any other scheme with a handler only
// after the user agrees, local files and schemes without a handler never.
// Pages keep at most one hidden phone view, and a script cannot open windows
// without a user action.
#include "components/choice_alert.h"
#include "pages/hand_off.h"
#include "pages/navigation_policy.h"
#include "platform/localized_strings.h"
#include "platform/system_opener.h"
#include "support/frame_page_world.h"
#include "support/log_capture.h"

#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

constexpr const char* kFence = "mailto:fence@mail.example";

class HandOffLinks : public test::FramePageWorld, public ::testing::WithParamInterface<WebEngine> {
protected:
    void SetUp() override {
        FramePageWorld::SetUp();
        if (IsSkipped()) return;
        // The demo bundle's strings tables: the question's texts come from them.
        std::filesystem::create_directories(sandbox.bundle() / "strings");
        for (const char* table : {"en.json", "zh-Hans.json"}) {
            std::filesystem::copy_file(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/strings" / table,
                                       sandbox.bundle() / "strings" / table);
        }
        LocalizedStrings::resetShared();
        // Which schemes the desktop has an application for.
        schemeHandlerLookup() = [](const std::string& scheme) -> std::optional<std::string> {
            if (scheme == "velmora-viewer" || scheme == "ghelp") return scheme == "ghelp" ? "Help" : "Velmora Viewer";
            if (scheme == "file") return "Files";  // never asked: local files are never handed over
            return std::nullopt;
        };
        if (GetParam() == WebEngine::Legacy) configure({{"OldVersionWebView", "1"}});
        server.reply("/b", test::CannedReply::html("<html><body>b</body></html>"));
    }

    void TearDown() override {
        FramePageWorld::TearDown();  // puts the opener and the look-up back
        LocalizedStrings::resetShared();
    }

    void click(HwOnePageViewController& page, const std::string& id) {
        runJs(page.activeWebView(), "document.getElementById('" + id + "').click(); 1");
    }

    // A page with one link per address (ids l0, l1, …) and the fence link.
    std::shared_ptr<HwOnePageViewController> linkPage(const std::vector<std::string>& addresses) {
        std::string body;
        for (size_t i = 0; i < addresses.size(); ++i) {
            body += "<a id=l" + std::to_string(i) + " href='" + addresses[i] + "'>" + std::to_string(i) + "</a> ";
        }
        body += std::string("<a id=fence href='") + kFence + "'>fence</a>";
        server.reply("/links", test::CannedReply::html("<html><body>" + body + "</body></html>"));
        auto page = showRootPage("/links");
        EXPECT_EQ(page->engine(), GetParam());
        return page;
    }

    // Clicks the fence link and waits until it has been handed over: every
    // link clicked before it has been decided by then.
    bool fence(HwOnePageViewController& page) {
        click(page, "fence");
        return test::runUntil([&] { return !opened.empty() && opened.back() == kFence; });
    }
};

enum class Expect { Straight, AskAndOpen, AskAndCancel, Never };

struct SchemeRow {
    const char* what;
    const char* address;
    Expect expect;
    const char* application;  // named in the question
};

}  // namespace

TEST_P(HandOffLinks, EachSchemeFollowsTheOneRule) {
    const SchemeRow rows[] = {
        {"mail", "mailto:someone@mail.example", Expect::Straight, nullptr},
        {"phone", "tel:10086", Expect::Straight, nullptr},
        {"text message", "sms:10086", Expect::Straight, nullptr},
        {"wechat", "weixin://dl/chat", Expect::Straight, nullptr},
        {"alipay", "alipays://platformapi/startapp?appId=1", Expect::Straight, nullptr},
        {"baidu map", "baidumap://map", Expect::Straight, nullptr},
        {"custom scheme, user agrees", "velmora-viewer://open?doc=1", Expect::AskAndOpen, "Velmora Viewer"},
        {"custom scheme, user declines", "velmora-viewer://open?doc=2", Expect::AskAndCancel, "Velmora Viewer"},
        {"help browser", "ghelp:gnome-help", Expect::AskAndCancel, "Help"},
        {"local file", "file:///etc/hostname", Expect::Never, nullptr},
        {"no handler", "velmora-nobody:anything", Expect::Never, nullptr},
    };
    std::vector<std::string> addresses;
    for (const SchemeRow& row : rows) addresses.push_back(row.address);
    auto page = linkPage(addresses);
    const std::string pageAddress = server.url("/links");

    for (size_t i = 0; i < std::size(rows); ++i) {
        const SchemeRow& row = rows[i];
        SCOPED_TRACE(row.what);
        opened.clear();
        click(*page, "l" + std::to_string(i));
        switch (row.expect) {
        case Expect::Straight:
            ASSERT_TRUE(test::runUntil([&] { return !opened.empty(); }));
            EXPECT_EQ(opened, (std::vector<std::string>{row.address}));
            EXPECT_FALSE(openHandOffQuestion()) << "nobody is asked";
            break;
        case Expect::AskAndOpen:
        case Expect::AskAndCancel: {
            ASSERT_TRUE(test::runUntil([&] { return openHandOffQuestion() != nullptr; }));
            std::shared_ptr<ChoiceAlert> question = openHandOffQuestion();
            EXPECT_EQ(question->texts().title, std::string("Open this link in ") + row.application + "?");
            EXPECT_EQ(question->texts().message, row.address);
            EXPECT_EQ(question->texts().cancelButton, "Cancel");
            EXPECT_EQ(question->texts().otherButtons, (std::vector<std::string>{"Open"}));
            EXPECT_TRUE(opened.empty()) << "nothing opens before the user answers";
            const int answer = row.expect == Expect::AskAndOpen ? 0 : ChoiceAlert::kCancelled;
            GtkWidget* button = question->buttonFor(answer);
            ASSERT_NE(button, nullptr);
            g_signal_emit_by_name(button, "clicked");
            EXPECT_FALSE(openHandOffQuestion()) << "answered: the question goes";
            if (row.expect == Expect::AskAndOpen) {
                EXPECT_EQ(opened, (std::vector<std::string>{row.address}));
            } else {
                ASSERT_TRUE(fence(*page));
                EXPECT_EQ(opened, (std::vector<std::string>{kFence})) << "declined: nothing opened";
            }
            break;
        }
        case Expect::Never:
            ASSERT_TRUE(fence(*page));
            EXPECT_EQ(opened, (std::vector<std::string>{kFence})) << "never handed over";
            EXPECT_FALSE(openHandOffQuestion()) << "nobody is asked";
            break;
        }
        EXPECT_EQ(webkit_web_view_get_uri(page->activeWebView()), pageAddress) << "the page stays";
        EXPECT_FALSE(page->reloadCoverShown());
    }
    EXPECT_EQ(server.requestsTo("/links").size(), 1u) << "never reloaded";
}

TEST_P(HandOffLinks, OneQuestionAtATimeFurtherRequestsAreDropped) {
    test::LogCapture log;
    auto page = linkPage({"velmora-viewer://first", "velmora-viewer://second", "ghelp:third"});
    click(*page, "l0");
    ASSERT_TRUE(test::runUntil([&] { return openHandOffQuestion() != nullptr; }));
    std::shared_ptr<ChoiceAlert> first = openHandOffQuestion();
    click(*page, "l1");
    click(*page, "l2");
    ASSERT_TRUE(fence(*page));
    EXPECT_EQ(openHandOffQuestion(), first) << "still the first question";
    EXPECT_EQ(first->texts().message, "velmora-viewer://first");
    EXPECT_TRUE(log.contains("velmora-viewer://second dropped"));
    EXPECT_TRUE(log.contains("ghelp:third dropped"));

    g_signal_emit_by_name(first->buttonFor(0), "clicked");
    EXPECT_EQ(opened, (std::vector<std::string>{kFence, "velmora-viewer://first"}));
    // Once answered, the next request asks again.
    click(*page, "l1");
    ASSERT_TRUE(test::runUntil([&] { return openHandOffQuestion() != nullptr; }));
    EXPECT_EQ(openHandOffQuestion()->texts().message, "velmora-viewer://second");
}

TEST_P(HandOffLinks, TheBlankPageIsNoHandOffAndIsNotLoggedAsRefused) {
    test::LogCapture log;
    EXPECT_EQ(handOffLink("about:blank"), LinkHandOff::NotALink);
    EXPECT_EQ(handOffLink("file:///etc/hostname"), LinkHandOff::Refused);
    EXPECT_EQ(handOffLink("velmora-nobody:x"), LinkHandOff::Refused);
    EXPECT_FALSE(log.contains("about:blank"));
    EXPECT_TRUE(log.contains("file:///etc/hostname"));
    EXPECT_TRUE(log.contains("velmora-nobody"));
    EXPECT_TRUE(opened.empty());

    // A page framing the blank page and navigating a frame to it hands nothing over.
    server.reply("/blank", test::CannedReply::html(
                               "<html><body><iframe src='about:blank'></iframe><a id=fence href='" +
                               std::string(kFence) + "'>f</a></body></html>"));
    auto page = showRootPage("/blank");
    ASSERT_TRUE(fence(*page));
    EXPECT_EQ(opened, (std::vector<std::string>{kFence}));
    EXPECT_FALSE(log.contains("about:blank\" is never handed"));
    EXPECT_FALSE(log.contains("not handing \"about:blank\""));
}

// Each iframe's address holds "tel:", which the modern engine loads in a
// hidden web view of the page: however many there are, the page keeps one.
TEST_P(HandOffLinks, ThreeHundredPhoneFramesLeaveAtMostOneHiddenViewAndTheAppAlive) {
    server.reply("/dial", test::CannedReply::html("<html><body><script>location.href='tel:10086';</script></body></html>"));
    server.reply("/fence", test::CannedReply::html("<html><body>fence</body></html>"));
    server.reply("/frames", test::CannedReply::html(
                                "<html><body><script>"
                                "for (var i = 0; i < 300; i++) { var f = document.createElement('iframe');"
                                " f.src = '/dial?n=' + i + '&to=tel:10086'; document.body.appendChild(f); }"
                                "var last = document.createElement('iframe'); last.src = '/fence';"
                                " document.body.appendChild(last);"
                                "</script></body></html>"));
    int most = 0;
    guint sampler = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            int& m = *static_cast<int*>(data);
            m = std::max(m, handOffLoadsInFlight());
            return G_SOURCE_CONTINUE;
        },
        &most);
    auto page = showRootPage("/frames");
    // The last frame's request comes after every phone frame was decided.
    const bool fenced = test::runUntil([&] {
        most = std::max(most, handOffLoadsInFlight());
        return !server.requestsTo("/fence").empty();
    }, 60s);
    most = std::max(most, handOffLoadsInFlight());
    g_source_remove(sampler);
    ASSERT_TRUE(fenced);
    EXPECT_LE(most, 1) << "one hidden view per page at a time";
    EXPECT_LE(handOffLoadsInFlight(), 1);

    // The app still answers: the page runs scripts and loads pages.
    EXPECT_EQ(runJs(page->activeWebView(), "'alive'"), "alive");
    page->loadAddress(server.url("/b"));
    EXPECT_TRUE(waitLoaded(*page, server.url("/b"), 30s));
    ASSERT_TRUE(test::runUntil([&] { return handOffLoadsInFlight() == 0; }, 60s)) << "the hidden view ends";
}

// With the new-window switch on, a page script's window.open() without a
// user action opens no page (and on the legacy engine loads nothing in place).
TEST_P(HandOffLinks, ScriptedWindowOpenWithoutAUserActionOpensNothing) {
    server.reply("/popper", test::CannedReply::html(
                                "<html><body><script>"
                                // Armed later by the test; the timer itself was started by no user action.
                                "var timer = setInterval(function() {"
                                " if (!window.armed) return; clearInterval(timer);"
                                " var opened = 0;"
                                " for (var i = 0; i < 150; i++) { if (window.open('/b?n=' + i)) opened++; }"
                                " document.title = 'tried:' + opened;"
                                // Decided after every window request before it.
                                " location.href = 'mailto:fence@mail.example'; }, 10);"
                                "</script></body></html>"));
    auto page = showRootPage("/popper");
    page->handleBridgeCall("OpenNewWindow", ScriptMessageBody{std::string("1")});
    runJs(page->activeWebView(), "window.armed = true; 1");
    ASSERT_TRUE(test::runUntil([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, (std::vector<std::string>{kFence}));
    EXPECT_STREQ(webkit_web_view_get_title(page->activeWebView()), "tried:0");
    EXPECT_EQ(nav->viewControllers().size(), 1u) << "no page pushed";
    EXPECT_EQ(webkit_web_view_get_uri(page->activeWebView()), server.url("/popper")) << "nothing loaded in place";
    EXPECT_TRUE(server.requestsTo("/b").empty());

    // From a user action the same call still opens: on the modern engine a
    // pushed page, on the legacy one a load in place.
    runJs(page->activeWebView(), "window.open('/b'); 1");
    if (GetParam() == WebEngine::Modern) {
        ASSERT_TRUE(test::runUntil([&] { return nav->viewControllers().size() == 2; }));
    } else {
        ASSERT_TRUE(waitLoaded(*page, server.url("/b")));
    }
}

// Which schemes go straight over, and what the modern policy asks the page to
// do with each kind of link (the legacy engine's page applies the same rule).
TEST(HandOffSchemes, NamedSchemesGoStraightOverOthersAreAskedAboutLocalOnesNever) {
    for (const char* scheme : {"mailto", "tel", "TEL", "sms", "weixin", "mqqwpa", "mqq", "itms", "itms-apps",
                               "itms-services", "alipay", "alipays", "AlipayQR", "baidumap", "iosamap", "comgooglemaps"}) {
        EXPECT_TRUE(isSchemeHandedToSystem(scheme)) << scheme;
    }
    for (const char* scheme : {"file", "ghelp", "smb", "ssh", "vnc", "steam", "trash", "http", "javascript", "data",
                               "", "itm", "alipa", "smsto", "telnet", "mailto2"}) {
        EXPECT_FALSE(isSchemeHandedToSystem(scheme)) << scheme;
    }

    const std::pair<const char*, const char*> rows[] = {
        {"sms:10086", "system:sms:10086"},
        {"mqq://im/chat", "system:mqq://im/chat"},
        {"alipays://platformapi/startapp", "system:alipays://platformapi/startapp"},
        {"comgooglemaps://?q=a", "system:comgooglemaps://?q=a"},
        {"ghelp:gnome-help", "ask:ghelp:gnome-help"},
        {"smb://host/share", "ask:smb://host/share"},
        {"velmora-viewer://open", "ask:velmora-viewer://open"},
        {"file:///etc/hostname", nullptr},
        {"FILE:///etc/hostname", nullptr},
        {"about:blank", nullptr},
        {"data:text/html,x", nullptr},
        {"javascript:alert(1)", nullptr},
        {"zqbridge:%23%23//GoBack/?", nullptr},
        {"no scheme", nullptr},
    };
    for (const auto& [address, effect] : rows) {
        for (NavigationTarget target : {NavigationTarget::MainFrame, NavigationTarget::NewWindow}) {
            SCOPED_TRACE(address);
            ModernNavigationRequest request;
            request.address = address;
            request.target = target;
            ModernPolicyPageState state;
            const NavigationOutcome outcome = decideModernNavigation(request, state);
            EXPECT_EQ(outcome.decision, PolicyDecision::Cancel) << "never loaded in the page";
            std::vector<std::string> effects;
            for (const NavigationEffect& e : outcome.effects) effects.push_back(describeNavigationEffect(e));
            EXPECT_EQ(effects, effect ? std::vector<std::string>{effect} : std::vector<std::string>{});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HandOff, HandOffLinks, ::testing::Values(WebEngine::Modern, WebEngine::Legacy),
                         [](const ::testing::TestParamInfo<WebEngine>& info) {
                             return std::string(info.param == WebEngine::Modern ? "Modern" : "Legacy");
                         });
