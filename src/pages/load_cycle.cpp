/*
 * Turns web-engine load signals and configuration into ordered step lists, script texts and stored
 * reload instructions for a page controller to carry out, keeping the legacy and modern engines
 * apart where they differ. LoadSignalFilter holds the only state. Its calls come as started,
 * optionally committed, then failed or finished, so a failure can be placed before or after commit
 * and the finish that follows it dropped. The step builders are pure, while takeReloadInstructions
 * and confirmReloadScript read and remove UserDefaults keys, the second only after a modern script
 * reports success.
 */
#include "pages/load_cycle.h"

#include "bridge/js_text.h"
#include "platform/text_values.h"
#include "platform/user_defaults.h"

#include <glib.h>

namespace velmora {

// ---------------------------------------------------------------------------

LoadErrorKind loadErrorKind(std::string_view domain, int code) {
    if (domain == kWebKitNetworkErrorDomain) {
        if (code == kWebKitNetworkErrorCancelled) return LoadErrorKind::Cancelled;
        if (code == kWebKitNetworkErrorUnknownProtocol) return LoadErrorKind::UnsupportedScheme;
    } else if (domain == kWebKitPolicyErrorDomain) {
        if (code == kWebKitPolicyErrorFrameLoadInterruptedByPolicyChange) return LoadErrorKind::InterruptedByPolicyChange;
        if (code == kWebKitPolicyErrorCannotShowUri) return LoadErrorKind::UnsupportedScheme;
    }
    // Only the four listed domain and code pairs are classified; any other code, or any other
    // domain, is Other.
    return LoadErrorKind::Other;
}

// Clears both flags so that a commit or failure from the previous load cannot affect this one.
void LoadSignalFilter::started() {
    committed_ = false;
    swallowNextFinish_ = false;
}

void LoadSignalFilter::committed() { committed_ = true; }

// For example, started, committed, failed gives AfterCommit and the following finished returns
// false, while started then failed gives Provisional.
LoadFailureStage LoadSignalFilter::failed() {
    swallowNextFinish_ = true;
    return committed_ ? LoadFailureStage::AfterCommit : LoadFailureStage::Provisional;
}

// Returns false exactly once after a failure. committed_ is cleared either way, so the next load
// starts uncommitted even without a started call.
bool LoadSignalFilter::finished() {
    committed_ = false;
    if (swallowNextFinish_) {
        swallowNextFinish_ = false;
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------

std::vector<LoadStep> loadStartSteps(WebEngine engine, const LoadConfig& config) {
    if (engine == WebEngine::Modern) {
        // The indicator and the reminder follow the progress reports.
        return {LoadStep::SetShowBackMenu};
    }
    std::vector<LoadStep> steps{LoadStep::SetShowBackMenu, LoadStep::UpdateLoadingStatus, LoadStep::HideReloadCover,
                                LoadStep::StopTimeOutTimer};
    if (textIs(config.remindState, "1")) steps.push_back(LoadStep::StartReminderTimer);
    return steps;
}

std::vector<LoadStep> loadFinishSteps(WebEngine engine, const LoadConfig& config) {
    std::vector<LoadStep> steps;
    if (engine == WebEngine::Modern) {
        // The two reload steps run in opposite orders per engine, the same order in which
        // reloadInstructionKeys reads the keys.
        steps = {LoadStep::ReloadPreviousPage, LoadStep::ReloadNextPage};
    } else {
        steps = {LoadStep::ReloadNextPage, LoadStep::ReloadPreviousPage};
    }
    steps.insert(steps.end(), {LoadStep::StopTimeOutTimer, LoadStep::UpdateLoadingStatus, LoadStep::HideReloadCover});
    if (textIs(config.isUnicom, "1")) steps.push_back(LoadStep::RemoveUnicomWo);
    steps.push_back(LoadStep::UpdateShareModel);
    if (engine == WebEngine::Modern) {
        // Page scripts are injected only when a WeChat script path is set, matching
        // pageScriptInjections, which returns nothing without one. wx.config is rerun on every
        // modern finish.
        if (!textIsEmpty(config.weChatJsPath)) steps.push_back(LoadStep::InjectPageScripts);
        steps.push_back(LoadStep::RerunWxConfig);
    }
    if (textIs(config.isCopy, "0")) steps.push_back(LoadStep::CopyProtection);
    return steps;
}

std::vector<LoadStep> loadFailureSteps(WebEngine engine, LoadFailureStage stage, LoadErrorKind kind) {
    if (engine == WebEngine::Modern) {
        // After commit the page is already showing: only the log line. An
        // unsupported address leaves the indicator and the reminder as they are.
        if (stage == LoadFailureStage::AfterCommit || kind == LoadErrorKind::UnsupportedScheme) return {};
    }
    // Failures that reach here always stop the timer, hide the clock and update the status. A
    // cancel or a policy interruption adds nothing more, so a provisional legacy Cancelled gives
    // exactly these three steps.
    std::vector<LoadStep> steps{LoadStep::StopTimeOutTimer, LoadStep::HideClock, LoadStep::UpdateLoadingStatus};
    if (kind != LoadErrorKind::Cancelled && kind != LoadErrorKind::InterruptedByPolicyChange) {
        steps.push_back(LoadStep::ShowReloadCover);
        if (engine == WebEngine::Modern) steps.push_back(LoadStep::SetFailLoadFlag);
    }
    return steps;
}

ReloadOrStopAction reloadOrStopAction(std::string_view shownAddress, bool isLoading, std::string_view currentUrlStr) {
    // A shown page is reloaded unless it is still loading. With no page shown, the configured
    // currentUrlStr is loaded, and nothing happens when both are empty.
    if (!shownAddress.empty()) return isLoading ? ReloadOrStopAction::Nothing : ReloadOrStopAction::Reload;
    return currentUrlStr.empty() ? ReloadOrStopAction::Nothing : ReloadOrStopAction::LoadCurrentUrl;
}

// ---------------------------------------------------------------------------

std::string velmoraPageScriptAddress(std::string_view host, std::uint32_t random32) {
    // n lies in 1..10000000. A random32 of 10000000 gives 0 + 1, so the address ends "?t=q1".
    const std::uint32_t n = random32 % 10000000u + 1u;
    return "http://" + std::string(host) + "/scripts/quovexJssdk.js?t=q" + std::to_string(n);
}

std::string scriptTagInjection(std::string_view source) {
    // The address goes through jsStringLiteral, so quotes, backslashes and "</" in it are escaped
    // inside the single-quoted literal.
    return "var myScript= document.createElement('SCRIPT');myScript.type = 'text/javascript';myScript.src=" +
           jsStringLiteral(source) + ";document.body.appendChild(myScript);";
}

std::vector<std::string> pageScriptInjections(std::string_view velmoraPageScriptHost, std::uint32_t random32,
                                              const std::optional<std::string>& weChatJsPath) {
    // Without a path there are no injections at all, including the page script address built from
    // the host.
    if (textIsEmpty(weChatJsPath)) return {};
    return {scriptTagInjection(velmoraPageScriptAddress(velmoraPageScriptHost, random32)),
            scriptTagInjection(*weChatJsPath)};
}

std::vector<std::string> wxConfigScripts(std::string_view markup) {
    std::vector<std::string> scripts;
    // For example, "<script>wx.config({})</script>" splits into the piece
    // "wx.config({})</script>", whose first sub-piece is kept. Text after "</script>" that
    // mentions wx.config is kept too.
    for (std::string_view piece : splitAll(markup, "<script>")) {
        if (!textContains(piece, "wx.config")) continue;
        for (std::string_view sub : splitAll(piece, "</script>")) {
            if (textContains(sub, "wx.config")) scripts.emplace_back(sub);
        }
    }
    return scripts;
}

std::string getChineseStringWithString(std::string_view text) {
    std::vector<std::string> comments;
    for (std::size_t pos = text.find("//"); pos != std::string_view::npos; pos = text.find("//", pos)) {
        const std::size_t lineEnd = text.find('\n', pos + 2);
        if (lineEnd == std::string_view::npos) break;
        comments.emplace_back(text.substr(pos, lineEnd + 1 - pos));
        pos = lineEnd + 1;
    }
    std::string working(text);
    for (const std::string& comment : comments) {
        g_debug("%s", comment.c_str());
        // Each collected span is removed wherever it occurs in the text, not only at the position
        // where it was found.
        working = removeAll(working, comment);
    }
    return working;
}

std::string wxConfigScriptText(std::string_view script) {
    std::string text(script);
    // The order of steps matters. Double quotes become single ones first, then comments are
    // removed while their newlines still mark where they end, and only then are newlines and every
    // space removed, including spaces inside strings.
    for (char& c : text) {
        if (c == '"') c = '\'';
    }
    text = getChineseStringWithString(text);
    text = removeAll(text, "\n");
    return removeAll(text, " ");
}

std::string analysisWebViewSourceCode(std::string_view script) {
    // The cleaned text is escaped with jsStringLiteral and set as the text of a new script element
    // appended to the body.
    return "var myScriptS=document.createElement(\"script\");myScriptS.type=\"text/javascript\";myScriptS.text=" +
           jsStringLiteral(wxConfigScriptText(script)) + ";document.body.appendChild(myScriptS);";
}

std::vector<std::string> wxConfigInjections(std::string_view markup) {
    std::vector<std::string> injections;
    for (const std::string& script : wxConfigScripts(markup)) injections.push_back(analysisWebViewSourceCode(script));
    return injections;
}

// ---------------------------------------------------------------------------

std::array<std::string_view, 2> reloadInstructionKeys(WebEngine engine) {
    // The modern engine reads the previous-page key first and the legacy engine the next-page key
    // first, as in loadFinishSteps.
    if (engine == WebEngine::Modern) return {kIsReloadPreviousPageKey, kIsReloadNextPageKey};
    return {kIsReloadNextPageKey, kIsReloadPreviousPageKey};
}

ReloadInstruction reloadInstructionFor(std::string_view key, const std::optional<std::string>& value, WebEngine engine) {
    ReloadInstruction instruction;
    instruction.key = std::string(key);
    if (textIsEmpty(value) || *value == "0") return instruction;  // nothing; "0" stays until replaced
    if (*value == "1") {
        instruction.action = ReloadInstructionAction::Reload;
        instruction.removal = ReloadKeyRemoval::RemoveNow;
        return instruction;
    }
    // Any other non-empty value is taken as a script to run.
    instruction.action = ReloadInstructionAction::RunScript;
    instruction.script = *value;
    // The modern engine learns later whether the script ran; a failed one
    // stays for the next finished load.
    instruction.removal =
        engine == WebEngine::Modern ? ReloadKeyRemoval::RemoveIfScriptSucceeds : ReloadKeyRemoval::RemoveNow;
    return instruction;
}

std::vector<ReloadInstruction> takeReloadInstructions(UserDefaults& defaults, WebEngine engine) {
    std::vector<ReloadInstruction> instructions;
    // RemoveNow keys are removed as soon as they are read; RemoveIfScriptSucceeds keys stay until
    // confirmReloadScript is called.
    for (std::string_view key : reloadInstructionKeys(engine)) {
        ReloadInstruction instruction =
            reloadInstructionFor(key, defaults.stringForKey(std::string(key)), engine);
        if (instruction.removal == ReloadKeyRemoval::RemoveNow) defaults.removeObject(instruction.key);
        if (instruction.action != ReloadInstructionAction::Nothing) instructions.push_back(std::move(instruction));
    }
    return instructions;
}

void confirmReloadScript(UserDefaults& defaults, const ReloadInstruction& instruction) {
    if (instruction.removal == ReloadKeyRemoval::RemoveIfScriptSucceeds) defaults.removeObject(instruction.key);
}

// ---------------------------------------------------------------------------

SharePatch shareAfterModernFinish(std::string_view webViewAddress) {
    SharePatch patch;
    // Only sUrl is set; the other fields keep their defaults.
    patch.sUrl = std::string(webViewAddress);
    return patch;
}

SharePatch shareAfterTitleChange(std::string_view title, std::string_view shareUrlStr) {
    // Built positionally from the title, kShareContentPlaceholder and the share address.
    return SharePatch{std::string(title), std::string(kShareContentPlaceholder), std::string(shareUrlStr)};
}

SharePatch shareAfterLegacyFinish(std::string_view documentTitle, std::string_view shareEnterContentText,
                                  std::string_view shareUrlStr) {
    return SharePatch{std::string(documentTitle), std::string(shareEnterContentText), std::string(shareUrlStr)};
}

// ---------------------------------------------------------------------------

std::optional<ScriptPanel> scriptPanelFor(ScriptPanelKind kind, std::string_view message) {
    // Alert gives one "submit" button and Confirm gives a "submit" and a "cancel" button, both
    // with the title "goodInfo"; any other kind gives nothing.
    switch (kind) {
    case ScriptPanelKind::Alert:
        return ScriptPanel{"goodInfo", std::string(message), {{"submit", true, true}}};
    case ScriptPanelKind::Confirm:
        return ScriptPanel{"goodInfo", std::string(message), {{"submit", false, true}, {"cancel", true, false}}};
    default:
        return std::nullopt;
    }
}

}  // namespace velmora
