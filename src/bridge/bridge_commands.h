#pragma once
// The script bridge's command set: one table of the ninety commands with their
// argument rules and reply forms, the handler slots that the page controller's
// parts fill, the dispatch of both transports, and the legacy engine's bridge
// address form "zqbridge:%23%23//NAME/?ARGUMENTS".
#include "bridge/bridge_arguments.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora {

// The features of a page (its location, its screens, ...): declared by the
// pages, reached by their commands through BridgeContext::pageFeatures().
class PageFeatures;

enum class ReplyForm { None, Text, Integer, Position };
enum class ReplyTiming { None, AtOnce, Later };
// What is done to a service's JSON answer before it reaches the page.
enum class AnswerPreparation {
    AsIs,
    Stripped,              // every space and line feed removed
    StrippedWithReturns,   // every space, carriage return and line feed removed
    TrimmedAndStripped,    // trimmed at both ends, then as StrippedWithReturns
};

struct CommandSpec {
    std::string_view name;             // compared exactly, case significant
    bool legacy;                       // the legacy engine accepts it too
    ArgumentRule rule;                 // modern engine
    ArgumentRule legacyRule;           // legacy engine
    size_t minFields;                  // fewer fields: the command does nothing
    size_t exactFields;                // 0, or the only field count that runs
    ReplyNameSource replyName;
    ReplyForm reply;
    ReplyTiming timing;
    AnswerPreparation preparation;

    ArgumentRule ruleFor(WebEngine engine) const { return engine == WebEngine::Legacy ? legacyRule : rule; }
};

inline constexpr size_t kBridgeCommandCount = 90;
inline constexpr size_t kLegacyBridgeCommandCount = 39;

// All commands, in the modern engine's order.
std::span<const CommandSpec> bridgeCommands();
// The command of that exact name, or nothing.
const CommandSpec* findBridgeCommand(std::string_view name);
// How the answers of the command of that name are prepared (as they are for
// an unknown name).
AnswerPreparation answerPreparationOf(std::string_view name);
// The legacy engine's commands in its own order.
std::span<const std::string_view> legacyCommandOrder();
// The script-message handler names the modern engine registers, in order:
// the ninety commands and "weixinjs" (which reaches no command).
std::span<const std::string_view> scriptMessageHandlerNames();
// Whether `name` is one of those handler names.
bool isScriptMessageHandlerName(std::string_view name);

// Cuts the argument text by the command's rule for that engine and finds the
// reply function. Nothing when the command would read a field the text does
// not have (or the text does not decode): the command then does nothing.
std::optional<BridgeArguments> parseArguments(const CommandSpec& command, WebEngine engine,
                                              std::string_view argumentText);

// A service answer made ready for the page.
std::string prepareAnswer(AnswerPreparation preparation, std::string_view answer);

// What a command's handler works with: the page that carried the call.
// The page controller implements it; a handler of a page feature's command
// reaches the feature through pageFeatures().
class BridgeContext {
public:
    virtual ~BridgeContext() = default;
    virtual WebEngine engine() const = 0;
    // Evaluates a finished script in the web view that carried the call.
    virtual void evaluateScript(std::string_view script) = 0;
    // What an answer that comes later holds on to: it reaches the page only
    // while the page exists. Empty for a context that cannot be held; later
    // answers to it are dropped.
    virtual std::weak_ptr<BridgeContext> weakContext() { return {}; }
    // The features of the page that carried the call; null for a caller that
    // is not a page (its feature commands then do nothing).
    virtual PageFeatures* pageFeatures() { return nullptr; }

    // Reply helpers: build the reply script and evaluate it; a refused
    // function name evaluates nothing. Return whether a script was evaluated.
    bool replyText(std::string_view function, std::optional<std::string_view> value);
    bool replyInteger(std::string_view function, long long value);
    bool replyPosition(std::string_view function, double latitude, double longitude);
};

using CommandHandler = std::function<void(BridgeContext&, const BridgeArguments&)>;

enum class DispatchOutcome {
    Ran,
    UnknownCommand,      // no command of that name (e.g. "weixinjs")
    NotInLegacyEngine,   // a modern-only command reached the legacy engine
    UnusableBody,        // a message body that is neither text, number nor boolean
    TooFewFields,        // or a text that does not decode
    NoHandler,           // known command whose action is not built yet
};

class BridgeCommandRegistry {
public:
    BridgeCommandRegistry() = default;
    // The registry the pages dispatch through.
    static BridgeCommandRegistry& shared();

    // Installs (or, with an empty function, removes) a command's handler.
    // False for a name that is not a command.
    bool setHandler(std::string_view name, CommandHandler handler);
    bool hasHandler(std::string_view name) const;

    // One call: checks the name against the engine's command list, parses
    // the argument text and runs the handler. Never throws.
    DispatchOutcome dispatch(BridgeContext& context, std::string_view name, std::string_view argumentText) const;
    // The modern transport: a script message to the handler named `name`.
    DispatchOutcome dispatchScriptMessage(BridgeContext& context, std::string_view name,
                                          const ScriptMessageBody& body) const;

private:
    std::array<CommandHandler, kBridgeCommandCount> handlers_;
};

// The legacy transport's address: "zqbridge" ":%23%23//" NAME "/?" ARGUMENTS.
struct BridgeCall {
    std::string name;
    std::string argumentText;  // still percent-encoded
    bool operator==(const BridgeCall&) const = default;
};
enum class LegacyBridgeKind {
    NotBridge,   // the navigation policy goes on
    Malformed,   // a bridge address that names no call: refused, nothing runs
    Call,        // refused, and the call runs
};
struct LegacyBridgeAddress {
    LegacyBridgeKind kind = LegacyBridgeKind::NotBridge;
    BridgeCall call;
};
LegacyBridgeAddress parseLegacyBridgeAddress(std::string_view address);

}  // namespace velmora
