/*
 * Holds the fixed table of bridge commands and routes every page call through it. A call arrives
 * by name, as a modern-engine script message or as a legacy address read by
 * parseLegacyBridgeAddress. dispatch finds the command's row through a name index, refuses
 * modern-only rows in a legacy page, cuts the argument text with parseArguments, and runs the
 * handler stored at the same index in the registry. Handlers answer through BridgeContext, whose
 * reply methods build a script and have the page evaluate it. Handler slots share positions with
 * kCommands, so the table's order decides where each handler lives.
 */
#include "bridge/bridge_commands.h"

#include "bridge/bridge_reply.h"
#include "platform/log_excerpt.h"
#include "platform/log_level.h"

#include <glib.h>

#include <exception>
#include <unordered_map>
#include <unordered_set>

namespace velmora {
namespace {

using AR = ArgumentRule;
using RN = ReplyNameSource;
using RF = ReplyForm;
using RT = ReplyTiming;
using AP = AnswerPreparation;

// These fill the legacy column of each row so the table reads at a glance; a row marked M makes
// dispatch refuse the command in a legacy-engine page with NotInLegacyEngine.
constexpr bool L = true;   // the legacy engine accepts it
constexpr bool M = false;  // modern engine only

// A command without a reply.
constexpr CommandSpec plain(std::string_view name, bool legacy, AR rule, size_t minFields = 0) {
    // The same rule serves both engines, an exactFields of 0 lets any count at or above minFields
    // through, and the reply columns say the command answers nothing.
    return {name, legacy, rule, rule, minFields, 0, RN::None, RF::None, RT::None, AP::AsIs};
}
// A command that answers the page.
constexpr CommandSpec answering(std::string_view name, bool legacy, AR rule, size_t minFields, RN replyName, RF form,
                                RT timing, AP preparation = AP::AsIs) {
    // The reply name source says which part of the call names the page function to call back; the
    // form and timing describe the answer, and the preparation is applied to text answers before
    // they are sent.
    return {name, legacy, rule, rule, minFields, 0, replyName, form, timing, preparation};
}
// Changes only how a legacy page's text is cut: SetWxpayInfo is cut at "[,]" in the modern engine,
// but in the legacy one it is percent-decoded first and each field is decoded once more.
constexpr CommandSpec withLegacyRule(CommandSpec command, AR legacyRule) {
    command.legacyRule = legacyRule;
    return command;
}
// A nonzero count rejects any other count: buttonClicked with "a$$b" gives two fields and runs,
// while "a$$b$$c" gives three and is turned away.
constexpr CommandSpec exactly(CommandSpec command, size_t fields) {
    command.exactFields = fields;
    return command;
}

// In the modern engine's order of testing.
constexpr std::array<CommandSpec, kBridgeCommandCount> kCommands = {{
    plain("SetGlobal", L, AR::Comma, 5),
    plain("PushMsgConfig", L, AR::WholeText),
    exactly(plain("buttonClicked", M, AR::DoubleDollar, 2), 2),
    plain("SetDragRefresh", L, AR::WholeText),
    plain("SetHeadBar", L, AR::WholeText),
    plain("SetMenuBar", L, AR::WholeText),
    plain("SetFontSize", L, AR::NotRead),
    plain("SetBrightness", L, AR::WholeText),
    plain("SetMoreButton", L, AR::WholeText),
    plain("MenuBarAutoHide", L, AR::WholeText),
    plain("GoBack", L, AR::NotRead),
    plain("GoTop", L, AR::NotRead),
    plain("Scan", L, AR::NotRead),
    answering("GetScan", L, AR::WholeText, 1, RN::WholeText, RF::Text, RT::Later),
    plain("IsReloadPreviousPage", L, AR::WholeText),
    plain("IsReloadNextPage", L, AR::WholeText),
    plain("ImageViewState", L, AR::WholeText),
    plain("AnimationWay", M, AR::Comma, 2),
    plain("Share", L, AR::Comma, 4),
    plain("ClearCache", L, AR::NotRead),
    withLegacyRule(plain("SetAlipayInfo", L, AR::Bracketed, 4), AR::DecodedBracketed),
    withLegacyRule(plain("SetWxpayInfo", L, AR::Bracketed, 5), AR::DecodedBracketedTwice),
    plain("WXLogin", L, AR::Comma, 2),
    plain("QQLogin", L, AR::WholeText),
    answering("SpeechRecognition", L, AR::WholeText, 1, RN::WholeText, RF::Text, RT::Later),
    plain("SetReturnButtonMode", L, AR::WholeText),
    plain("SetStatusBarStyle", L, AR::WholeText),
    plain("ShowTopRightMenu", L, AR::NotRead),
    answering("GetGPS", L, AR::WholeText, 1, RN::WholeText, RF::Position, RT::Later),
    plain("OpenGPS", L, AR::WholeText),
    plain("CloseGPS", L, AR::NotRead),
    answering("GetDeviceInformation", L, AR::WholeText, 1, RN::WholeText, RF::Text, RT::AtOnce),
    answering("GetWifiSsid", L, AR::WholeText, 1, RN::WholeText, RF::Text, RT::AtOnce),
    plain("GetHealthStep", L, AR::WholeText),
    answering("UseTouchID", L, AR::Comma, 3, RN::Field0, RF::Integer, RT::Later),
    answering("UploadImage", L, AR::Comma, 7, RN::Field1, RF::Text, RT::Later),
    plain("OpenWithSafari", L, AR::WholeText),
    plain("OpenNewWindow", L, AR::NotRead),
    answering("GetClientIDOfGetui", L, AR::WholeText, 1, RN::WholeText, RF::Text, RT::AtOnce),
    plain("SetBgColor", L, AR::WholeText),
    plain("PopUp", L, AR::DecodedComma, 2),
    plain("RongyunLogin", M, AR::Comma, 4),
    plain("InitiateChat", M, AR::Comma, 2),
    plain("SessionList", M, AR::NotRead),
    plain("RefreshUserInfo", M, AR::Comma, 3),
    answering("CreateDiscussGroup", M, AR::Comma, 3, RN::Field2, RF::Text, RT::Later),
    plain("OpenDiscussGroup", M, AR::Comma, 2),
    plain("AddDiscussGroup", M, AR::Comma, 2),
    plain("RemoveDiscussGroup", M, AR::Comma, 2),
    plain("IntPortraitUri", M, AR::Comma, 3),
    answering("isWXAppInstalled", M, AR::Comma, 1, RN::Field0, RF::Integer, RT::AtOnce),
    answering("GetBaseInfo", M, AR::Comma, 1, RN::Field0, RF::Text, RT::AtOnce, AP::Stripped),
    answering("GpsState", M, AR::Comma, 1, RN::Field0, RF::Text, RT::AtOnce, AP::Stripped),
    answering("ContactAll", M, AR::Comma, 1, RN::Field0, RF::Text, RT::AtOnce, AP::TrimmedAndStripped),
    answering("ContactSelect", M, AR::Comma, 1, RN::LastField, RF::Text, RT::Later, AP::StrippedWithReturns),
    answering("ContactAdd", M, AR::Comma, 1, RN::LastField, RF::Integer, RT::Later),
    answering("ContactDelete", M, AR::Comma, 1, RN::LastField, RF::Integer, RT::Later),
    answering("ContactUpdate", M, AR::Comma, 1, RN::LastField, RF::Integer, RT::Later),
    plain("StopVoice", M, AR::NotRead),
    plain("PauseVoice", M, AR::NotRead),
    plain("PlayVoice", M, AR::NotRead),
    plain("VolumeVideo", M, AR::Comma, 1),
    plain("OpenVideo", M, AR::Comma, 1),
    plain("StartVoice", M, AR::Comma, 1),
    answering("NavigatorInfo", M, AR::Comma, 1, RN::LastField, RF::Text, RT::AtOnce, AP::Stripped),
    plain("NavigatorBaidu", M, AR::NotRead),
    plain("NavigatorGaode", M, AR::NotRead),
    plain("NavigatorGoogle", M, AR::NotRead),
    plain("NavigatorGaodePath", M, AR::Comma, 1),
    plain("appleNavigation", M, AR::Comma, 1),
    plain("NavigatorBaiduPath", M, AR::Comma, 1),
    answering("BLinitManager", M, AR::Comma, 1, RN::Field0, RF::Text, RT::Later),
    answering("BLscan", M, AR::Comma, 1, RN::Field0, RF::Text, RT::AtOnce),
    answering("BLgetPeripheral", M, AR::Comma, 1, RN::Field0, RF::Text, RT::AtOnce, AP::Stripped),
    answering("BLisScanning", M, AR::Comma, 1, RN::Field0, RF::Text, RT::AtOnce),
    answering("BLstopScan", M, AR::Comma, 1, RN::Field0, RF::Text, RT::AtOnce),
    answering("BLconnect", M, AR::Comma, 1, RN::LastField, RF::Text, RT::AtOnce),
    answering("BLdisconnect", M, AR::Comma, 1, RN::LastField, RF::Text, RT::AtOnce),
    answering("BLisConnected", M, AR::Comma, 1, RN::LastField, RF::Text, RT::AtOnce),
    answering("BLretrievePeripheral", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::AtOnce, AP::Stripped),
    answering("BLretrieveConnectedPeripheral", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::AtOnce,
              AP::Stripped),
    answering("BLdiscoverService", M, AR::DecodedComma, 1, RN::LastField, RF::Text, RT::Later, AP::Stripped),
    answering("BLdiscoverCharacteristics", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::Later, AP::Stripped),
    answering("BLdiscoverDescriptorsForCharacteristic", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::Later,
              AP::Stripped),
    answering("BLsetNotify", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::Later, AP::Stripped),
    answering("BLreadValueForCharacteristic", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::Later,
              AP::Stripped),
    answering("BLreadValueForDescriptor", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::Later, AP::Stripped),
    answering("BLwriteValueForCharacteristic", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::Later),
    answering("BLwriteValueForDescriptor", M, AR::CleanedComma, 1, RN::LastField, RF::Text, RT::Later, AP::Stripped),
    plain("iOSSystemShare", M, AR::Comma, 3),
}};

// Every name here is a row marked L in kCommands, listed in the legacy engine's order for
// legacyCommandOrder; the array's size is fixed by kLegacyBridgeCommandCount, so a name added here
// needs that count raised.
constexpr std::array<std::string_view, kLegacyBridgeCommandCount> kLegacyOrder = {
    "PushMsgConfig",     "SetGlobal",           "SetDragRefresh",    "SetHeadBar",         "SetMenuBar",
    "SetMoreButton",     "ShowTopRightMenu",    "MenuBarAutoHide",   "GoBack",             "GoTop",
    "Scan",              "GetScan",             "ImageViewState",    "SetFontSize",        "SetBrightness",
    "IsReloadPreviousPage", "IsReloadNextPage", "Share",             "ClearCache",         "SetAlipayInfo",
    "SetWxpayInfo",      "WXLogin",             "SpeechRecognition", "GetGPS",             "OpenGPS",
    "CloseGPS",          "SetBgColor",          "GetDeviceInformation", "GetWifiSsid",     "UseTouchID",
    "GetHealthStep",     "QQLogin",             "SetReturnButtonMode", "SetStatusBarStyle", "UploadImage",
    "OpenWithSafari",    "OpenNewWindow",       "GetClientIDOfGetui", "PopUp",
};

// The names the modern engine delivers messages under; it holds one name more than the table, and
// "weixinjs" has no row, so a message under it passes isScriptMessageHandlerName but dispatch
// answers UnknownCommand.
constexpr std::array<std::string_view, kBridgeCommandCount + 1> kHandlerNames = {
    "buttonClicked", "PushMsgConfig", "SetGlobal", "SetDragRefresh", "SetHeadBar", "SetMenuBar", "SetMoreButton",
    "MenuBarAutoHide", "GoBack", "GoTop", "Scan", "GetScan", "ImageViewState", "Share", "ClearCache",
    "SetAlipayInfo", "SetWxpayInfo", "WXLogin", "SpeechRecognition", "GetGPS", "OpenGPS", "CloseGPS",
    "GetDeviceInformation", "PopUp", "ShowTopRightMenu", "UploadImage", "SetBgColor", "GetWifiSsid", "UseTouchID",
    "GetHealthStep", "QQLogin", "SetReturnButtonMode", "AnimationWay", "OpenWithSafari", "OpenNewWindow",
    "GetClientIDOfGetui", "RongyunLogin", "InitiateChat", "SessionList", "OpenDiscussGroup", "CreateDiscussGroup",
    "AddDiscussGroup", "RemoveDiscussGroup", "RefreshUserInfo", "IntPortraitUri", "SetStatusBarStyle",
    "isWXAppInstalled", "GetBaseInfo", "GpsState", "ContactAll", "ContactSelect", "ContactAdd", "ContactDelete",
    "ContactUpdate", "OpenVideo", "StartVoice", "PauseVoice", "PlayVoice", "StopVoice", "VolumeVideo",
    "NavigatorInfo", "NavigatorBaidu", "NavigatorGoogle", "NavigatorGaode", "NavigatorGaodePath", "appleNavigation",
    "NavigatorBaiduPath", "IsReloadPreviousPage", "IsReloadNextPage", "BLinitManager", "BLscan", "BLgetPeripheral",
    "BLisScanning", "BLstopScan", "BLconnect", "BLdisconnect", "BLisConnected", "BLdiscoverService",
    "BLdiscoverCharacteristics", "BLdiscoverDescriptorsForCharacteristic", "BLsetNotify",
    "BLreadValueForCharacteristic", "BLreadValueForDescriptor", "BLwriteValueForCharacteristic",
    "BLwriteValueForDescriptor", "BLretrievePeripheral", "BLretrieveConnectedPeripheral", "iOSSystemShare",
    "SetFontSize", "SetBrightness", "weixinjs",
};

// Built once, on the first call, as a function-local static; its keys are views of the table's
// constant names, so they stay valid for the program. Were two rows to share a name, emplace would
// keep the first.
const std::unordered_map<std::string_view, size_t>& commandIndex() {
    static const std::unordered_map<std::string_view, size_t> index = [] {
        std::unordered_map<std::string_view, size_t> map;
        map.reserve(kCommands.size());
        for (size_t i = 0; i < kCommands.size(); ++i) map.emplace(kCommands[i].name, i);
        return map;
    }();
    return index;
}

// The lookup is exact and case-sensitive: "goback" finds nothing, although "GoBack" has a row.
std::optional<size_t> indexOf(std::string_view name) {
    const auto& index = commandIndex();
    auto it = index.find(name);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

// Names and argument texts come from the page, so the log shows at most 200 characters of each.
std::string shortened(std::string_view text) { return logExcerpt(text, 200); }

}  // namespace

std::span<const CommandSpec> bridgeCommands() { return kCommands; }

// The pointer is into the static table and stays valid for the program; an unknown name gives
// nullptr.
const CommandSpec* findBridgeCommand(std::string_view name) {
    std::optional<size_t> i = indexOf(name);
    return i ? &kCommands[*i] : nullptr;
}

// An unknown name is sent as it is, the same as a row with no preparation.
AnswerPreparation answerPreparationOf(std::string_view name) {
    const CommandSpec* row = findBridgeCommand(name);
    return row ? row->preparation : AnswerPreparation::AsIs;
}

std::span<const std::string_view> legacyCommandOrder() { return kLegacyOrder; }

std::span<const std::string_view> scriptMessageHandlerNames() { return kHandlerNames; }

// The set is built once on first use; the lookup is exact, the same as the table's index.
bool isScriptMessageHandlerName(std::string_view name) {
    static const std::unordered_set<std::string_view> names(kHandlerNames.begin(), kHandlerNames.end());
    return names.contains(name);
}

// Cuts the text by the rule the row names for this engine, then checks the field count, then takes
// the reply function's name; any failure gives nothing and the call is not run. For UseTouchID,
// "onTouch,a,b" gives three fields and the reply function "onTouch".
std::optional<BridgeArguments> parseArguments(const CommandSpec& command, WebEngine engine,
                                              std::string_view argumentText) {
    std::optional<std::vector<std::string>> fields = splitArguments(command.ruleFor(engine), argumentText);
    if (!fields) return std::nullopt;
    // The count check runs before any reply field is read, so a row whose minimum covers its reply
    // position never fails below.
    if (fields->size() < command.minFields) return std::nullopt;
    if (command.exactFields != 0 && fields->size() != command.exactFields) return std::nullopt;

    BridgeArguments args;
    args.text = std::string(argumentText);
    switch (command.replyName) {
    case ReplyNameSource::None: break;
    // The reply name is the text before any cutting: GetScan called with "onScan" answers by
    // calling onScan.
    case ReplyNameSource::WholeText: args.replyFunction = args.text; break;
    case ReplyNameSource::Field0:
    case ReplyNameSource::Field1:
    case ReplyNameSource::Field2: {
        // The offset rests on Field0, Field1 and Field2 being consecutive in ReplyNameSource:
        // Field2 minus Field0 is 2, the third field.
        size_t at = static_cast<size_t>(command.replyName) - static_cast<size_t>(ReplyNameSource::Field0);
        if (at >= fields->size()) return std::nullopt;
        args.replyFunction = (*fields)[at];
        break;
    }
    // ContactAdd called with "x,onAdd" answers through onAdd, the field after the last comma.
    case ReplyNameSource::LastField:
        if (fields->empty()) return std::nullopt;
        args.replyFunction = fields->back();
        break;
    }
    args.fields = std::move(*fields);
    return args;
}

// Only text answers pass through here; the line after the switch keeps the answer unchanged for a
// value outside the enumeration.
std::string prepareAnswer(AnswerPreparation preparation, std::string_view answer) {
    switch (preparation) {
    case AnswerPreparation::AsIs: return std::string(answer);
    case AnswerPreparation::Stripped: return strippedJson(answer);
    case AnswerPreparation::StrippedWithReturns: return strippedJsonWithReturns(answer);
    case AnswerPreparation::TrimmedAndStripped: return trimmedAndStrippedJson(answer);
    }
    return std::string(answer);
}

bool BridgeContext::replyText(std::string_view function, std::optional<std::string_view> value) {
    // Replies are built on the main thread, one at a time, into a buffer that
    // is kept between them: a large answer (a contacts list) then costs no
    // fresh allocation per reply. The web view copies the script at once.
    static ScriptBuffer buffer;
    static bool inUse = false;
    ScriptBuffer own;
    // A reply built while another is still being evaluated uses a local buffer, so the shared one
    // is not written over in use; whichever buffer served is reset below when its room has grown
    // past 2 << 20 bytes (2,097,152).
    ScriptBuffer& script = inUse ? own : buffer;
    const bool written = writeTextReplyScript(script, function, value);
    if (written) {
        inUse = true;
        // When no script could be written, nothing is run and the call returns false.
        evaluateScript(script.text());
        inUse = false;
    }
    // Do not hold on to the room of an exceptionally large answer (over a
    // megabyte: the room is twice the answer).
    if (script.capacity() > (std::size_t{2} << 20)) script = ScriptBuffer();
    return written;
}

// Nothing is evaluated when no script can be built for the function name, and the caller sees
// false.
bool BridgeContext::replyInteger(std::string_view function, long long value) {
    std::optional<std::string> script = integerReplyScript(function, value);
    if (script) evaluateScript(*script);
    return script.has_value();
}

// Works the same way as replyInteger, with the two coordinates written into one script.
bool BridgeContext::replyPosition(std::string_view function, double latitude, double longitude) {
    std::optional<std::string> script = positionReplyScript(function, latitude, longitude);
    if (script) evaluateScript(*script);
    return script.has_value();
}

// One registry per process, created on first use; dispatch reads the handlers stored here.
BridgeCommandRegistry& BridgeCommandRegistry::shared() {
    static BridgeCommandRegistry registry;
    return registry;
}

// A second handler for the same name replaces the first; an unknown name stores nothing, logs a
// warning and returns false.
bool BridgeCommandRegistry::setHandler(std::string_view name, CommandHandler handler) {
    std::optional<size_t> i = indexOf(name);
    if (!i) {
        g_warning("bridge: no command named \"%s\" to handle", shortened(name).c_str());
        return false;
    }
    handlers_[*i] = std::move(handler);
    return true;
}

bool BridgeCommandRegistry::hasHandler(std::string_view name) const {
    std::optional<size_t> i = indexOf(name);
    return i && static_cast<bool>(handlers_[*i]);
}

// The checks run in a fixed order, each with its own outcome: unknown name, modern-only command in
// a legacy page, arguments that cannot be parsed, no handler, and only then the run. Parsing comes
// before the handler check, so a call with a bad argument is refused even when no handler exists.
DispatchOutcome BridgeCommandRegistry::dispatch(BridgeContext& context, std::string_view name,
                                                std::string_view argumentText) const {
    std::optional<size_t> i = indexOf(name);
    if (!i) {
        g_message("bridge: no command \"%s\"", shortened(name).c_str());
        return DispatchOutcome::UnknownCommand;
    }
    const CommandSpec& command = kCommands[*i];
    const WebEngine engine = context.engine();
    if (engine == WebEngine::Legacy && !command.legacy) {
        g_message("bridge: \"%s\" is not available in this page's engine", shortened(name).c_str());
        return DispatchOutcome::NotInLegacyEngine;
    }
    std::optional<BridgeArguments> args = parseArguments(command, engine, argumentText);
    if (!args) {
        g_message("bridge: \"%s\" ignored: its argument has too few fields", shortened(name).c_str());
        return DispatchOutcome::TooFewFields;
    }
    const CommandHandler& handler = handlers_[*i];
    if (!handler) {
        g_debug("bridge: \"%s\" has no action yet", shortened(name).c_str());
        return DispatchOutcome::NoHandler;
    }
    // An exception from a handler is logged and stops there; the outcome is Ran even so, and any
    // reply the handler had not sent is never sent.
    try {
        handler(context, *args);
    } catch (const std::exception& e) {
        g_warning("bridge: \"%s\" failed: %s", shortened(name).c_str(), e.what());
    } catch (...) {
        g_warning("bridge: \"%s\" failed", shortened(name).c_str());
    }
    return DispatchOutcome::Ran;
}

// A string body is read where it is, with no copy; numbers and booleans go through
// scriptMessageText; any other body ends with UnusableBody and no command runs.
DispatchOutcome BridgeCommandRegistry::dispatchScriptMessage(BridgeContext& context, std::string_view name,
                                                             const ScriptMessageBody& body) const {
    // A text body (nearly every call) is read where it is; only numbers and
    // booleans are written out as text.
    std::optional<std::string> converted;
    const std::string* text = std::get_if<std::string>(&body);
    // The converted text is kept in this scope because text may point into it until dispatch
    // returns.
    if (!text && (converted = scriptMessageText(body))) text = &*converted;
    if (debugLogOn()) {
        g_debug("----%s--%s", shortened(name).c_str(), text ? shortened(*text).c_str() : "(not a text)");
    }
    if (!text) return DispatchOutcome::UnusableBody;
    return dispatch(context, name, *text);
}

// The scheme word must come right before the first separator. "zqbridge", the separator and
// "GoBack/?" split into "GoBack" and an empty argument, a Call; "GoBack" alone, or "a/?b/?c",
// gives Malformed.
LegacyBridgeAddress parseLegacyBridgeAddress(std::string_view address) {
    constexpr std::string_view kSeparator = ":%23%23//";
    constexpr std::string_view kScheme = "zqbridge";
    LegacyBridgeAddress result;
    // Only the first two pieces of the cut matter: the scheme word and the call.
    const size_t first = address.find(kSeparator);
    const std::string_view schemePiece = address.substr(0, first);
    // Any other scheme leaves the result at its default kind, and nothing further is read.
    if (schemePiece != kScheme) return result;
    result.kind = LegacyBridgeKind::Malformed;
    if (first == std::string_view::npos) return result;
    std::string_view rest = address.substr(first + kSeparator.size());
    // Anything after a second separator is dropped before the call is cut at "/?".
    rest = rest.substr(0, rest.find(kSeparator));
    std::vector<std::string> parts = splitText(rest, "/?");
    if (parts.size() != 2) return result;
    result.kind = LegacyBridgeKind::Call;
    result.call = BridgeCall{std::move(parts[0]), std::move(parts[1])};
    return result;
}

}  // namespace velmora
