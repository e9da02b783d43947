#pragma once
// One page load, as decisions: what the page controller does when a load
// starts, finishes or fails, the scripts it injects afterwards, the one-shot
// reload instructions a previous page left, the share data of the page shown
// and the texts of the script alert and confirm panels. The page controller
// carries the steps out on its web view; nothing here touches GTK or WebKit.
#include "app/share_model.h"
#include "bridge/web_engine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class UserDefaults;


// ---------------------------------------------------------------------------
// Load errors

// What a failed load means to the page.
enum class LoadErrorKind {
    Cancelled,                  // a newer load replaced it
    InterruptedByPolicyChange,  // the navigation or response policy said no
    UnsupportedScheme,          // the engine cannot load addresses of this kind
    Other,                      // anything else: host not found, refused, timed out…
};

// WebKitGTK's error domains (g_quark_to_string of WEBKIT_NETWORK_ERROR and
// WEBKIT_POLICY_ERROR) and the codes we tell apart, equal to the values of
// the WebKitNetworkError and WebKitPolicyError enums.
inline constexpr std::string_view kWebKitNetworkErrorDomain = "WebKitNetworkError";
inline constexpr std::string_view kWebKitPolicyErrorDomain = "WebKitPolicyError";
inline constexpr int kWebKitNetworkErrorUnknownProtocol = 301;               // WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL
inline constexpr int kWebKitNetworkErrorCancelled = 302;                     // WEBKIT_NETWORK_ERROR_CANCELLED
inline constexpr int kWebKitPolicyErrorCannotShowUri = 101;                  // WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI
inline constexpr int kWebKitPolicyErrorFrameLoadInterruptedByPolicyChange = 102;  // WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE

// The mapping:
//   WebKitNetworkError CANCELLED (302)                          → Cancelled
//   WebKitPolicyError FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE (102) → InterruptedByPolicyChange
//   WebKitPolicyError CANNOT_SHOW_URI (101),
//   WebKitNetworkError UNKNOWN_PROTOCOL (301)                  → UnsupportedScheme
//   everything else (CANNOT_SHOW_MIME_TYPE, transport errors…) → Other
LoadErrorKind loadErrorKind(std::string_view domain, int code);

// ---------------------------------------------------------------------------
// Load signals

enum class LoadFailureStage { Provisional, AfterCommit };

// Puts WebKitGTK's load signals in the shape the load cycle expects. WebKitGTK
// emits load-changed FINISHED right after every load-failed; a failed load
// must not also run the finish steps, so that FINISHED is swallowed here.
class LoadSignalFilter {
public:
    void started();    // load-changed STARTED
    void committed();  // load-changed COMMITTED
    // load-failed: whether the load failed before or after it committed.
    LoadFailureStage failed();
    // load-changed FINISHED: true when the finish steps should run.
    bool finished();

private:
    bool committed_ = false;
    bool swallowNextFinish_ = false;
};

// ---------------------------------------------------------------------------
// Start, finish and failure steps

// What the page controller does, in list order.
enum class LoadStep {
    SetShowBackMenu,        // `_isShowBackMenu` = yes
    UpdateLoadingStatus,    // `updateLoadingStatus`
    HideReloadCover,
    ShowReloadCover,
    StopTimeOutTimer,       // stop and forget `timeOutTimer`
    StartReminderTimer,     // the slow-load reminder
    HideClock,              // `hideVqkClock`
    ReloadPreviousPage,     // reload instruction "IsReloadPreviousPage"
    ReloadNextPage,         // reload instruction "IsReloadNextPage"
    RemoveUnicomWo,         // run kRemoveCarrierToolbarScript
    UpdateShareModel,       // legacy: shareAfterLegacyFinish; modern: shareAfterModernFinish
    InjectPageScripts,      // pageScriptInjections (Velmora page script, then `WeChatJsPath`)
    RerunWxConfig,          // read kDocumentMarkupScript, then run wxConfigInjections of the markup
    CopyProtection,         // run kCopyProtectionScripts
    SetFailLoadFlag,        // `isWkWebViewFailLoad` = yes
};

// The configuration values the steps depend on (texts as configured; absent
// matches no switch value).
struct LoadConfig {
    std::optional<std::string> remindState;   // `RemindState` of the page's `ssBase`
    std::optional<std::string> isUnicom;      // `IsUnicom`
    std::optional<std::string> isCopy;        // `IsCopy`
    std::optional<std::string> weChatJsPath;  // `WeChatJsPath`
};

// Legacy load start / modern provisional start.
std::vector<LoadStep> loadStartSteps(WebEngine engine, const LoadConfig& config);
// A finished load (only when LoadSignalFilter::finished said so).
std::vector<LoadStep> loadFinishSteps(WebEngine engine, const LoadConfig& config);
// A failed load. The modern engine ignores an unsupported scheme entirely and
// does nothing after commit; cancelled and policy-interrupted loads never show
// the reload cover.
std::vector<LoadStep> loadFailureSteps(WebEngine engine, LoadFailureStage stage, LoadErrorKind kind);

// `reloadOrStop`: reload what is shown unless it is still loading; with
// nothing shown, load the page's start address.
enum class ReloadOrStopAction { Nothing, Reload, LoadCurrentUrl };
ReloadOrStopAction reloadOrStopAction(std::string_view shownAddress, bool isLoading, std::string_view currentUrlStr);

// ---------------------------------------------------------------------------
// Scripts

inline constexpr std::array<std::string_view, 2> kCopyProtectionScripts{
    "document.documentElement.style.webkitUserSelect='none';",
    "document.documentElement.style.webkitTouchCallout='none';",
};
inline constexpr std::string_view kRemoveCarrierToolbarScript =
    "var div=document.getElementById('ever_toolbar');if(null!=div&&undefined!=div)div.parentNode.removeChild(div);";
inline constexpr std::string_view kDocumentTitleScript = "document.title";
inline constexpr std::string_view kDocumentMarkupScript = "document.documentElement.innerHTML";

// "http://HOST/scripts/quovexJssdk.js?t=qN" with N = random32 % 10000000 + 1.
std::string velmoraPageScriptAddress(std::string_view host, std::uint32_t random32);
// The script that appends a script element loading `source` to the body;
// `source` is written as an escaped string literal.
std::string scriptTagInjection(std::string_view source);
// After a modern finish: nothing when `WeChatJsPath` is empty or absent;
// otherwise the Velmora page script's tag, then the WeChat script's tag.
std::vector<std::string> pageScriptInjections(std::string_view velmoraPageScriptHost, std::uint32_t random32,
                                              const std::optional<std::string>& weChatJsPath);

// The page's own "wx.config" scripts in its markup: the markup split at
// "<script>", the pieces holding "wx.config" split at "</script>", and of
// those the pieces holding "wx.config".
std::vector<std::string> wxConfigScripts(std::string_view markup);
// `getChineseStringWithString:`: removes the "//…line feed" comments. Every
// match of //[\s\S]*?\n in the text is found first; then every occurrence of
// each match's text is removed.
std::string getChineseStringWithString(std::string_view text);
// The script text re-run for one "wx.config" script: double quotes become
// single quotes, comments go, then every line feed and every space.
std::string wxConfigScriptText(std::string_view script);
// `analysisWebViewSourceCode:`: the script that runs wxConfigScriptText(script)
// in a new script element appended to the body. The text is handed over as an
// escaped string literal, so page text can never break out of it.
std::string analysisWebViewSourceCode(std::string_view script);
// All of it for one markup: one injection per "wx.config" script, in order.
std::vector<std::string> wxConfigInjections(std::string_view markup);

// ---------------------------------------------------------------------------
// Reload instructions left by a previous page

inline constexpr std::string_view kIsReloadPreviousPageKey = "IsReloadPreviousPage";
inline constexpr std::string_view kIsReloadNextPageKey = "IsReloadNextPage";

// The order a finished load handles the two keys: modern previous then next,
// legacy next then previous.
std::array<std::string_view, 2> reloadInstructionKeys(WebEngine engine);

enum class ReloadInstructionAction { Nothing, Reload, RunScript };
enum class ReloadKeyRemoval {
    Keep,                    // absent, empty or "0": the key stays as it is
    RemoveNow,               // "1"; a script on the legacy engine (after it is run)
    RemoveIfScriptSucceeds,  // a script on the modern engine: only when its evaluation reports no error
};

struct ReloadInstruction {
    std::string key;
    ReloadInstructionAction action = ReloadInstructionAction::Nothing;
    std::string script;  // for RunScript: the stored text, run as it is
    ReloadKeyRemoval removal = ReloadKeyRemoval::Keep;
    bool operator==(const ReloadInstruction&) const = default;
};

// The rule for one stored value.
ReloadInstruction reloadInstructionFor(std::string_view key, const std::optional<std::string>& value, WebEngine engine);

// Reads both keys in the engine's order, removes at once those the rule says
// (RemoveNow), and returns the instructions to carry out, in order (Nothing
// ones left out). The caller runs each: Reload → `reloadOrStop`; RunScript →
// evaluate `script`, and on the modern engine, when the evaluation ends
// without error, confirmReloadScript.
std::vector<ReloadInstruction> takeReloadInstructions(UserDefaults& defaults, WebEngine engine);
// A modern-engine instruction script ran without error: remove its key.
void confirmReloadScript(UserDefaults& defaults, const ReloadInstruction& instruction);

// ---------------------------------------------------------------------------
// Share data of the page shown (AppDelegate's `sModel`); unset fields stay.

struct SharePatch {
    std::optional<std::string> sTitle;
    std::optional<std::string> sContent;
    std::optional<std::string> sUrl;
    bool operator==(const SharePatch&) const = default;
};

// Modern finish: the address shown.
SharePatch shareAfterModernFinish(std::string_view webViewAddress);
// Modern title change, and progress reaching 1: the title, the placeholder
// content and the share address.
SharePatch shareAfterTitleChange(std::string_view title, std::string_view shareUrlStr);
// Legacy finish: document.title, the localized "shareEnterContent", the share address.
SharePatch shareAfterLegacyFinish(std::string_view documentTitle, std::string_view shareEnterContentText,
                                  std::string_view shareUrlStr);

// ---------------------------------------------------------------------------
// Script panels of the modern engine

// Same members, same order as WebKitScriptDialogType.
enum class ScriptPanelKind { Alert, Confirm, Prompt, BeforeUnloadConfirm };

struct ScriptPanelButton {
    std::string titleKey;  // localized strings key
    bool cancelStyle = false;
    bool answer = true;  // what the page's confirm() gets
    bool operator==(const ScriptPanelButton&) const = default;
};

struct ScriptPanel {
    std::string titleKey;  // localized strings key of the panel's title
    std::string message;   // the page's text, shown as it is
    std::vector<ScriptPanelButton> buttons;
};

// The panel for an alert or a confirm; nothing for the other kinds, which
// keep the engine's default answer.
std::optional<ScriptPanel> scriptPanelFor(ScriptPanelKind kind, std::string_view message);

}  // namespace velmora
