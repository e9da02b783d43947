/*
 * Tests the engine-independent parts of a page's load cycle: mapping WebKitGTK error domains and
 * codes to error kinds, and filtering the finish signal that follows a failure. It also checks the
 * ordered step lists run at load start, finish and failure on each engine, reload instructions
 * kept in user defaults, and the rewriting and reinjection of a page's wx.config scripts. Injected
 * JavaScript is run in a bare JavaScriptCore context with a small fake document, so the checks see
 * its effects and not only its text. The static asserts tie the shared constants to WebKitGTK's
 * values at compile time.
 */
#include "pages/load_cycle.h"

#include "pages/navigation_policy.h"
#include "platform/gobject_ptr.h"
#include "platform/user_defaults.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <webkit/webkit.h>

using namespace velmora;
using S = LoadStep;

// Our constants and enums line up with WebKitGTK's, so the page controller can
// pass the engine's values straight through.
static_assert(kWebKitNetworkErrorCancelled == WEBKIT_NETWORK_ERROR_CANCELLED);
// If WebKitGTK's numbering ever differs from these constants, the build fails here instead of
// errors being misclassified at run time.
static_assert(kWebKitNetworkErrorUnknownProtocol == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL);
static_assert(kWebKitPolicyErrorCannotShowUri == WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI);
static_assert(kWebKitPolicyErrorFrameLoadInterruptedByPolicyChange ==
              WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
// The enums are compared as ints, so casting an engine value into one of these enums lands on the
// enumerator with the same meaning.
static_assert(static_cast<int>(NavigationType::BackForward) == WEBKIT_NAVIGATION_TYPE_BACK_FORWARD);
static_assert(static_cast<int>(NavigationType::Other) == WEBKIT_NAVIGATION_TYPE_OTHER);
static_assert(static_cast<int>(NavigationType::LinkClicked) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
static_assert(static_cast<int>(ScriptPanelKind::Alert) == WEBKIT_SCRIPT_DIALOG_ALERT);
static_assert(static_cast<int>(ScriptPanelKind::Confirm) == WEBKIT_SCRIPT_DIALOG_CONFIRM);
static_assert(static_cast<int>(ScriptPanelKind::BeforeUnloadConfirm) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM);

namespace {

// One engine for the whole test program, never torn down: contexts come and
// go, the virtual machine stays (its teardown is not what is tested here).
JSCVirtualMachine* sharedMachine() {
    // The function-local static is created on the first call and never released, so every context
    // in the program shares one machine until exit.
    static JSCVirtualMachine* machine = jsc_virtual_machine_new();
    return machine;
}

// A JavaScriptCore context with just enough of a document for the injected
// scripts: createElement gives a plain object, appendChild records it and,
// like a browser, runs a script element's text.
class FakeDocument {
public:
    // Each FakeDocument gets its own context in the shared machine, so globals such as appended,
    // wxCalls and hacked do not carry over between documents. appendChild records every element.
    // When an element has text, it runs that text through indirect eval, which executes it in
    // global scope as a browser runs a script element.
    FakeDocument() : context_(jsc_context_new_with_virtual_machine(sharedMachine())) {
        run("var appended = []; var wxCalls = [];"
            "var wx = { config: function (c) { wxCalls.push(JSON.stringify(c)); }, ready: function () {} };"
            "var document = { createElement: function (tag) { return { tagName: tag }; },"
            "  body: { appendChild: function (e) { appended.push(e); if (e.text) { (0, eval)(e.text); } } } };");
    }
    // Returns the script's completion value as text. A script ending in a call that returns
    // nothing gives "undefined", which the tests use to mean it ran without throwing.
    std::string run(const std::string& script) {
        GObjectPtr<JSCValue> value(
            jsc_context_evaluate(context_.get(), script.data(), static_cast<gssize>(script.size())));
        // When the script threw, the message is returned with an "EXCEPTION: " prefix. The
        // exception is cleared so the next run on the same context starts clean.
        if (JSCException* exception = jsc_context_get_exception(context_.get())) {
            std::string message = std::string("EXCEPTION: ") + jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_.get());
            return message;
        }
        // jsc_value_to_string returns newly allocated text, which is freed after copying. A null
        // result becomes an empty string.
        char* text = jsc_value_to_string(value.get());
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }

private:
    GObjectPtr<JSCContext> context_;
};

}  // namespace

TEST(LoadErrors, MapWebKitGtkDomainsAndCodes) {
    // The domain names are the ones WebKitGTK's quarks carry.
    EXPECT_EQ(kWebKitNetworkErrorDomain, g_quark_to_string(WEBKIT_NETWORK_ERROR));
    EXPECT_EQ(kWebKitPolicyErrorDomain, g_quark_to_string(WEBKIT_POLICY_ERROR));

    struct Case {
        GQuark domain;
        int code;
        LoadErrorKind kind;
    };
    // Classification keys on domain and code together. Cancellation, policy interruption and the
    // two unsupported-scheme codes each map to a named kind. The same numbers in the other domain,
    // or a GIO cancellation, give Other.
    const Case cases[] = {
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadErrorKind::Cancelled},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE,
         LoadErrorKind::InterruptedByPolicyChange},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, LoadErrorKind::UnsupportedScheme},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, LoadErrorKind::UnsupportedScheme},
        {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, LoadErrorKind::Other},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, LoadErrorKind::Other},
        {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FAILED, LoadErrorKind::Other},
        // The same number in another domain means something else.
        {WEBKIT_POLICY_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, LoadErrorKind::Other},
        {WEBKIT_NETWORK_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, LoadErrorKind::Other},
        {G_IO_ERROR, G_IO_ERROR_CANCELLED, LoadErrorKind::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loadErrorKind(g_quark_to_string(c.domain), c.code), c.kind)
            << g_quark_to_string(c.domain) << " " << c.code;
    }
}

// failed() reports the stage: Provisional if committed() has not been called since started(),
// AfterCommit if it has. It also marks the next finished() to be swallowed. started() clears that
// mark, so a failure whose finish never arrives cannot swallow the next load's finish, as the last
// sequence shows.
TEST(LoadSignalFilter, SwallowsTheFinishThatFollowsAFailure) {
    LoadSignalFilter filter;
    filter.started();
    filter.committed();
    EXPECT_TRUE(filter.finished());

    filter.started();
    EXPECT_EQ(filter.failed(), LoadFailureStage::Provisional);
    EXPECT_FALSE(filter.finished());  // WebKitGTK's finish after the failure

    filter.started();
    filter.committed();
    EXPECT_EQ(filter.failed(), LoadFailureStage::AfterCommit);
    EXPECT_FALSE(filter.finished());

    // Only that one finish: the next load finishes normally.
    filter.started();
    EXPECT_TRUE(filter.finished());
    // A failure whose finish never came does not eat the next load's finish.
    filter.started();
    filter.failed();
    filter.started();
    filter.committed();
    EXPECT_TRUE(filter.finished());
}

// plain is a default config. full turns on the reminder, the unicom setting, copy "0" and a WeChat
// script path. The modern start is SetShowBackMenu even with full. The legacy start adds
// StartReminderTimer only with full.
TEST(LoadSteps, StartFinishAndFailurePerEngine) {
    const LoadConfig plain;
    LoadConfig full;
    full.remindState = "1";
    full.isUnicom = "1";
    full.isCopy = "0";
    full.weChatJsPath = "http://wx.example/w.js";

    EXPECT_EQ(loadStartSteps(WebEngine::Modern, full), (std::vector<S>{S::SetShowBackMenu}));
    EXPECT_EQ(loadStartSteps(WebEngine::Legacy, plain),
              (std::vector<S>{S::SetShowBackMenu, S::UpdateLoadingStatus, S::HideReloadCover, S::StopTimeOutTimer}));
    EXPECT_EQ(loadStartSteps(WebEngine::Legacy, full),
              (std::vector<S>{S::SetShowBackMenu, S::UpdateLoadingStatus, S::HideReloadCover, S::StopTimeOutTimer,
                              S::StartReminderTimer}));

    // The modern finish reloads the previous page before the next, and legacy does the reverse.
    // RemoveUnicomWo and CopyProtection appear with full on both engines. InjectPageScripts
    // appears only on modern with full, and RerunWxConfig appears on modern even with plain. An
    // empty WeChat path gives the same steps as an unset one.
    EXPECT_EQ(loadFinishSteps(WebEngine::Modern, plain),
              (std::vector<S>{S::ReloadPreviousPage, S::ReloadNextPage, S::StopTimeOutTimer, S::UpdateLoadingStatus,
                              S::HideReloadCover, S::UpdateShareModel, S::RerunWxConfig}));
    EXPECT_EQ(loadFinishSteps(WebEngine::Modern, full),
              (std::vector<S>{S::ReloadPreviousPage, S::ReloadNextPage, S::StopTimeOutTimer, S::UpdateLoadingStatus,
                              S::HideReloadCover, S::RemoveUnicomWo, S::UpdateShareModel, S::InjectPageScripts,
                              S::RerunWxConfig, S::CopyProtection}));
    EXPECT_EQ(loadFinishSteps(WebEngine::Legacy, full),
              (std::vector<S>{S::ReloadNextPage, S::ReloadPreviousPage, S::StopTimeOutTimer, S::UpdateLoadingStatus,
                              S::HideReloadCover, S::RemoveUnicomWo, S::UpdateShareModel, S::CopyProtection}));
    LoadConfig emptyPath;
    emptyPath.weChatJsPath = "";
    EXPECT_EQ(loadFinishSteps(WebEngine::Modern, emptyPath), loadFinishSteps(WebEngine::Modern, plain));

    struct Failure {
        WebEngine engine;
        LoadFailureStage stage;
        LoadErrorKind kind;
        std::vector<S> steps;
    };
    // Cancelled and policy-interrupted loads stop the timer, hide the clock and update the status
    // without showing the reload cover. This holds for every engine and stage listed.
    const std::vector<S> quiet{S::StopTimeOutTimer, S::HideClock, S::UpdateLoadingStatus};
    // Worked cases: a modern provisional Other failure adds ShowReloadCover and SetFailLoadFlag. A
    // modern unsupported scheme, and any modern failure after commit, run no steps. Legacy shows
    // the cover for Other, and even for an unsupported scheme after commit, and sets the fail flag
    // in none of these cases.
    const Failure failures[] = {
        {WebEngine::Modern, LoadFailureStage::Provisional, LoadErrorKind::Other,
         {S::StopTimeOutTimer, S::HideClock, S::UpdateLoadingStatus, S::ShowReloadCover, S::SetFailLoadFlag}},
        {WebEngine::Modern, LoadFailureStage::Provisional, LoadErrorKind::Cancelled, quiet},
        {WebEngine::Modern, LoadFailureStage::Provisional, LoadErrorKind::InterruptedByPolicyChange, quiet},
        {WebEngine::Modern, LoadFailureStage::Provisional, LoadErrorKind::UnsupportedScheme, {}},
        {WebEngine::Modern, LoadFailureStage::AfterCommit, LoadErrorKind::Other, {}},
        {WebEngine::Legacy, LoadFailureStage::Provisional, LoadErrorKind::Other,
         {S::StopTimeOutTimer, S::HideClock, S::UpdateLoadingStatus, S::ShowReloadCover}},
        {WebEngine::Legacy, LoadFailureStage::AfterCommit, LoadErrorKind::UnsupportedScheme,
         {S::StopTimeOutTimer, S::HideClock, S::UpdateLoadingStatus, S::ShowReloadCover}},
        {WebEngine::Legacy, LoadFailureStage::Provisional, LoadErrorKind::Cancelled, quiet},
        {WebEngine::Legacy, LoadFailureStage::AfterCommit, LoadErrorKind::InterruptedByPolicyChange, quiet},
    };
    for (const Failure& f : failures) {
        EXPECT_EQ(loadFailureSteps(f.engine, f.stage, f.kind), f.steps)
            << (f.engine == WebEngine::Modern ? "modern " : "legacy ") << static_cast<int>(f.kind);
    }
}

TEST(LoadSteps, ReloadOrStop) {
    // With a first address and false it reloads, while true gives Nothing. With an empty first
    // address and a start address it loads the current URL. With both addresses empty it does
    // nothing.
    EXPECT_EQ(reloadOrStopAction("http://a.example/", false, "http://start/"), ReloadOrStopAction::Reload);
    EXPECT_EQ(reloadOrStopAction("http://a.example/", true, "http://start/"), ReloadOrStopAction::Nothing);
    EXPECT_EQ(reloadOrStopAction("", true, "http://start/"), ReloadOrStopAction::LoadCurrentUrl);
    EXPECT_EQ(reloadOrStopAction("", false, ""), ReloadOrStopAction::Nothing);
}

TEST(ReloadInstructions, RulePerValueAndEngine) {
    using A = ReloadInstructionAction;
    using R = ReloadKeyRemoval;
    struct Case {
        std::optional<std::string> value;
        WebEngine engine;
        A action;
        R removal;
    };
    // An absent value, an empty value and "0" do nothing and keep the key. Exactly "1" reloads and
    // removes the key at once. Any other text, " 1" included, is a script: legacy removes it at
    // once, while modern removes it only after the script succeeds. The script field is filled
    // only for RunScript.
    const Case cases[] = {
        {std::nullopt, WebEngine::Modern, A::Nothing, R::Keep},
        {"", WebEngine::Legacy, A::Nothing, R::Keep},
        {"0", WebEngine::Modern, A::Nothing, R::Keep},
        {"0", WebEngine::Legacy, A::Nothing, R::Keep},
        {"1", WebEngine::Modern, A::Reload, R::RemoveNow},
        {"1", WebEngine::Legacy, A::Reload, R::RemoveNow},
        {"alert(1)", WebEngine::Modern, A::RunScript, R::RemoveIfScriptSucceeds},
        {"alert(1)", WebEngine::Legacy, A::RunScript, R::RemoveNow},
        {" 1", WebEngine::Legacy, A::RunScript, R::RemoveNow},  // compared exactly
    };
    for (const Case& c : cases) {
        const ReloadInstruction i = reloadInstructionFor("K", c.value, c.engine);
        EXPECT_EQ(i.action, c.action) << c.value.value_or("(absent)");
        EXPECT_EQ(i.removal, c.removal) << c.value.value_or("(absent)");
        EXPECT_EQ(i.script, c.action == A::RunScript ? *c.value : "");
    }
    // The two engines read the same two keys in opposite order, which sets the order of the
    // reloads they perform.
    EXPECT_EQ(reloadInstructionKeys(WebEngine::Modern),
              (std::array<std::string_view, 2>{"IsReloadPreviousPage", "IsReloadNextPage"}));
    EXPECT_EQ(reloadInstructionKeys(WebEngine::Legacy),
              (std::array<std::string_view, 2>{"IsReloadNextPage", "IsReloadPreviousPage"}));
}

TEST(ReloadInstructions, AreConsumedOnceOrKeptInTheStore) {
    test::TempFolder tmp;
    const auto file = tmp.path() / "defaults.json";
    // The defaults are backed by a JSON file in a temporary folder. takeReloadInstructions reads
    // the keys in the engine's order, returns the instructions that need action, and applies each
    // removal rule to the store.
    UserDefaults defaults(file);

    // "1" for the next page: one reload, then the key is gone.
    defaults.setString("IsReloadNextPage", "1");
    auto taken = takeReloadInstructions(defaults, WebEngine::Modern);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].key, "IsReloadNextPage");
    EXPECT_EQ(taken[0].action, ReloadInstructionAction::Reload);
    // A fresh UserDefaults on the same file no longer has the key, so the removal was written to
    // disk.
    EXPECT_FALSE(UserDefaults(file).objectForKey("IsReloadNextPage"));  // saved, not only in memory
    EXPECT_TRUE(takeReloadInstructions(defaults, WebEngine::Modern).empty());

    // Both "1" on the modern engine: the previous page's first.
    defaults.setString("IsReloadPreviousPage", "1");
    defaults.setString("IsReloadNextPage", "1");
    taken = takeReloadInstructions(defaults, WebEngine::Modern);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].key, "IsReloadPreviousPage");
    EXPECT_EQ(taken[1].key, "IsReloadNextPage");
    defaults.setString("IsReloadPreviousPage", "1");
    defaults.setString("IsReloadNextPage", "1");
    taken = takeReloadInstructions(defaults, WebEngine::Legacy);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].key, "IsReloadNextPage");

    // A script on the legacy engine runs once and its key goes; "0" stays.
    defaults.setString("IsReloadPreviousPage", "alert(1)");
    defaults.setString("IsReloadNextPage", "0");
    taken = takeReloadInstructions(defaults, WebEngine::Legacy);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].script, "alert(1)");
    EXPECT_FALSE(defaults.objectForKey("IsReloadPreviousPage"));
    EXPECT_EQ(defaults.stringForKey("IsReloadNextPage"), "0");
    EXPECT_TRUE(takeReloadInstructions(defaults, WebEngine::Legacy).empty());
    EXPECT_EQ(defaults.stringForKey("IsReloadNextPage"), "0");

    // A script on the modern engine stays until it has run without error.
    defaults.setString("IsReloadPreviousPage", "reloadList()");
    taken = takeReloadInstructions(defaults, WebEngine::Modern);
    ASSERT_EQ(taken.size(), 1u);
    // Until confirmReloadScript is called, the key stays, and every later take returns the script
    // again.
    EXPECT_EQ(defaults.stringForKey("IsReloadPreviousPage"), "reloadList()");  // failed: tried again next time
    taken = takeReloadInstructions(defaults, WebEngine::Modern);
    ASSERT_EQ(taken.size(), 1u);
    confirmReloadScript(defaults, taken[0]);
    EXPECT_FALSE(defaults.objectForKey("IsReloadPreviousPage"));
    EXPECT_TRUE(takeReloadInstructions(defaults, WebEngine::Modern).empty());
}

TEST(WxConfigRerun, FindsThePagesWxConfigScripts) {
    const std::string markup =
        "<head><script>var a=1;</script><script>wx.config({appId:'x'});wx.ready(f);</script></head>"
        "<body><script>other()</script><script>if(y){wx.config({b:2})}</script><p>wx.config in text</p></body>";
    // Returns, in document order, the pieces of markup whose text holds "wx.config". Scripts
    // without it are skipped, and markup with no match or no text gives an empty list.
    EXPECT_EQ(wxConfigScripts(markup), (std::vector<std::string>{"wx.config({appId:'x'});wx.ready(f);",
                                                                 "if(y){wx.config({b:2})}", "<p>wx.config in text</p></body>"}));
    EXPECT_TRUE(wxConfigScripts("<script>nothing()</script>").empty());
    EXPECT_TRUE(wxConfigScripts("").empty());
}

TEST(WxConfigRerun, TextTransformation) {
    struct Case {
        const char* script;
        const char* expected;
    };
    // The rewrite drops "//" comments together with their line feed, drops spaces and turns double
    // quotes into single ones. In the third case everything from the address's "//" through the
    // line feed goes, and the leading space of " y" is dropped, which leaves
    // "wx.config({url:'http:y:2})".
    const Case cases[] = {
        {"wx.config({debug:false}); // comment\nwx.ready()", "wx.config({debug:false});wx.ready()"},
        {"wx.config({\"debug\": true})", "wx.config({'debug':true})"},
        // An address loses everything from "//" to the end of its line.
        {"wx.config({url:'http://a/b', x:1,\n y:2})", "wx.config({url:'http:y:2})"},
        // A "//" without a line feed after it stays.
        {"wx.config({u:'http://a/b'})", "wx.config({u:'http://a/b'})"},
        // Every occurrence of a found comment goes, also where it was not found.
        {"a();//x\nb();//x\n", "a();b();"},
        // Carriage returns and tabs are not line feeds or spaces.
        {"wx.config({a:1})\r\n\tb()", "wx.config({a:1})\r\tb()"},
    };
    for (const Case& c : cases) EXPECT_EQ(wxConfigScriptText(c.script), c.expected) << c.script;
    // getChineseStringWithString removes comments the same way: "x//a\ny//b\nz" becomes "xyz".
    EXPECT_EQ(getChineseStringWithString("x//a\ny//b\nz"), "xyz");
}

TEST(WxConfigRerun, TheInjectedScriptRunsThePageTextAndNothingElse) {
    // The injection creates a script element, sets its text to the rewritten page text as a
    // single-quoted literal and appends it to the body. In the fake document, appending runs that
    // text, so wx.config receives the page's own object.
    EXPECT_EQ(analysisWebViewSourceCode("wx.config({debug:false}); // c\nwx.ready()"),
              "var myScriptS=document.createElement(\"script\");myScriptS.type=\"text/javascript\";"
              "myScriptS.text='wx.config({debug:false});wx.ready()';document.body.appendChild(myScriptS);");

    FakeDocument doc;
    for (const std::string& injection : wxConfigInjections("<script>wx.config({debug:false,appId:'wx1'});</script>")) {
        EXPECT_EQ(doc.run(injection), "undefined") << injection;
    }
    EXPECT_EQ(doc.run("wxCalls.join('|')"), "{\"debug\":false,\"appId\":\"wx1\"}");
    EXPECT_EQ(doc.run("appended[0].text"), "wx.config({debug:false,appId:'wx1'});");

    // Quotes, backslashes and closing tags in the page's text stay text of the
    // new script element; the injection itself runs nothing of it.
    FakeDocument hostile;
    const std::string page = "wx.config({a:'x'});'+(hacked=1)+'\\</x>";
    const std::string injection = analysisWebViewSourceCode(page);
    // appendChild now only records. Anything that runs must therefore come from the injection
    // string itself, and hacked staying undefined shows the page text was never executed as code.
    hostile.run("document.body.appendChild = function (e) { appended.push(e); };");
    EXPECT_EQ(hostile.run(injection), "undefined");
    EXPECT_EQ(hostile.run("typeof hacked"), "undefined");
    EXPECT_EQ(hostile.run("appended[0].text"), wxConfigScriptText(page));
}

TEST(PageScripts, VelmoraPageScriptAndWeChatScriptTags) {
    // The "t" suffix is the number modulo 10000000, plus one. So 0 gives q1, 9999999 gives
    // q10000000, 10000000 wraps to q1, and 4294967295 gives q4967296. With 42 below, the suffix is
    // q43.
    EXPECT_EQ(velmoraPageScriptAddress("h.example", 0), "http://h.example/scripts/quovexJssdk.js?t=q1");
    EXPECT_EQ(velmoraPageScriptAddress("h.example", 9999999), "http://h.example/scripts/quovexJssdk.js?t=q10000000");
    EXPECT_EQ(velmoraPageScriptAddress("h.example", 10000000), "http://h.example/scripts/quovexJssdk.js?t=q1");
    EXPECT_EQ(velmoraPageScriptAddress("127.0.0.1:8080", 4294967295u),
              "http://127.0.0.1:8080/scripts/quovexJssdk.js?t=q4967296");

    // An absent or empty WeChat path gives no injections at all. That includes the page script,
    // which appears only alongside the WeChat one.
    EXPECT_TRUE(pageScriptInjections("h.example", 42, std::nullopt).empty());
    EXPECT_TRUE(pageScriptInjections("h.example", 42, "").empty());
    const auto scripts = pageScriptInjections("h.example", 42, "http://wx.example/jweixin.js");
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0],
              "var myScript= document.createElement('SCRIPT');myScript.type = 'text/javascript';"
              "myScript.src='http://h.example/scripts/quovexJssdk.js?t=q43';document.body.appendChild(myScript);");
    EXPECT_EQ(scripts[1],
              "var myScript= document.createElement('SCRIPT');myScript.type = 'text/javascript';"
              "myScript.src='http://wx.example/jweixin.js';document.body.appendChild(myScript);");

    // A configured path with a quote stays the script's source address.
    FakeDocument doc;
    const std::string odd = "http://wx.example/a.js?x=';hacked=1;'";
    // The quote in the configured path neither ends the literal nor runs hacked=1. The element
    // receives the whole path unchanged as its src.
    EXPECT_EQ(doc.run(scriptTagInjection(odd)), "undefined");
    EXPECT_EQ(doc.run("typeof hacked"), "undefined");
    EXPECT_EQ(doc.run("appended[0].src"), odd);
    EXPECT_EQ(doc.run("appended[0].tagName"), "SCRIPT");
}

TEST(ShareData, UpdatesPerEvent) {
    // A modern finish patches only the address. A title change sets the title, a fixed default
    // content text and the share address. A legacy finish takes all three fields from its
    // arguments.
    EXPECT_EQ(shareAfterModernFinish("http://a.example/"), (SharePatch{std::nullopt, std::nullopt, "http://a.example/"}));
    EXPECT_EQ(shareAfterTitleChange("Title", "http://s.example/"),
              (SharePatch{"Title", "请输入分享内容", "http://s.example/"}));
    EXPECT_EQ(shareAfterLegacyFinish("Doc", "Say something", "http://s.example/"),
              (SharePatch{"Doc", "Say something", "http://s.example/"}));
}

TEST(ScriptPanels, AlertAndConfirmTexts) {
    // Alert panels have one button and confirm panels have two, both titled by the "goodInfo" key.
    // Prompt and before-unload dialogs get no panel.
    const auto alert = scriptPanelFor(ScriptPanelKind::Alert, "Hello");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->titleKey, "goodInfo");
    EXPECT_EQ(alert->message, "Hello");
    EXPECT_EQ(alert->buttons, (std::vector<ScriptPanelButton>{{"submit", true, true}}));

    const auto confirm = scriptPanelFor(ScriptPanelKind::Confirm, "Sure?");
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->titleKey, "goodInfo");
    EXPECT_EQ(confirm->message, "Sure?");
    EXPECT_EQ(confirm->buttons,
              (std::vector<ScriptPanelButton>{{"submit", false, true}, {"cancel", true, false}}));

    EXPECT_FALSE(scriptPanelFor(ScriptPanelKind::Prompt, "Name?"));
    EXPECT_FALSE(scriptPanelFor(ScriptPanelKind::BeforeUnloadConfirm, "Leave?"));
}
