// fuzz max_len: 1048832 (a page message of 1 MiB)
// Bridge replies: every reply script the bridge builds, from page-given reply
// names and outside values, must be one call of the page's function with
// literal arguments that decode to exactly the value sent. Replies go through
// the real dispatcher (argument rule, reply-name field, answer preparation)
// and through the reply builders directly.
#include "bridge/bridge_commands.h"
#include "bridge/bridge_reply.h"
#include "support/fuzz_input.h"
#include "support/script_call_check.h"

#include <glib.h>

#include <algorithm>

using namespace velmora;

namespace {

[[noreturn]] void fault(const std::string& what, std::string_view script) {
    fuzz::finding("bridge reply: %s\nscript: %.*s", what.c_str(), static_cast<int>(script.size()), script.data());
}

class RecordingContext : public BridgeContext {
public:
    explicit RecordingContext(WebEngine engine) : engine_(engine) {}
    WebEngine engine() const override { return engine_; }
    void evaluateScript(std::string_view script) override { scripts.emplace_back(script); }
    std::vector<std::string> scripts;

private:
    WebEngine engine_;
};

// What the page receives for a value: the value itself, or "(null)" for
// bytes that are not UTF-8 text (the web view would drop the whole script).
// A NUL is text (U+0000), which GLib's check would refuse.
std::string_view onPage(std::string_view value) {
    std::string withoutNul(value);
    std::replace(withoutNul.begin(), withoutNul.end(), '\0', 'x');
    return g_utf8_validate(withoutNul.data(), static_cast<gssize>(withoutNul.size()), nullptr) ? value
                                                                                                : kAbsentReplyValue;
}

void checkText(std::string_view script, std::string_view function, std::string_view value) {
    fuzz::ScriptCall call = fuzz::requireScriptCall(script);
    if (call.function != function) fault("the call names another function", script);
    if (call.arguments.size() != 1 || call.arguments[0] != onPage(value)) {
        fault("the page would not get the value as sent", script);
    }
}

// The value every handler answers with; set per input.
std::string gAnswer;
double gLatitude = 0, gLongitude = 0;
long long gInteger = 0;

BridgeCommandRegistry& registry() {
    static BridgeCommandRegistry* shared = [] {
        auto* r = new BridgeCommandRegistry();
        for (const CommandSpec& command : bridgeCommands()) {
            const CommandSpec* row = &command;
            r->setHandler(command.name, [row](BridgeContext& context, const BridgeArguments& arguments) {
                switch (row->reply) {
                case ReplyForm::None: break;
                case ReplyForm::Text:
                    context.replyText(arguments.replyFunction, prepareAnswer(row->preparation, gAnswer));
                    break;
                case ReplyForm::Integer: context.replyInteger(arguments.replyFunction, gInteger); break;
                case ReplyForm::Position:
                    context.replyPosition(arguments.replyFunction, gLatitude, gLongitude);
                    break;
                }
            });
        }
        return r;
    }();
    return *shared;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    gInteger = static_cast<long long>(input.number());
    gLatitude = input.real();
    gLongitude = input.real();
    const std::string_view argumentText = input.text();
    gAnswer = std::string(input.remaining());

    // Through the dispatcher: the command the first byte picks, on either engine.
    const auto commands = bridgeCommands();
    const CommandSpec& command = commands[choice % commands.size()];
    const WebEngine engine = (choice & 0x80) ? WebEngine::Legacy : WebEngine::Modern;
    RecordingContext context(engine);
    registry().dispatch(context, command.name, argumentText);
    for (const std::string& script : context.scripts) {
        fuzz::ScriptCall call = fuzz::requireScriptCall(script);
        if (command.reply == ReplyForm::Text &&
            (call.arguments.size() != 1 || call.arguments[0] != onPage(prepareAnswer(command.preparation, gAnswer)))) {
            fault("the page would not get the answer as prepared", script);
        }
        if (command.reply == ReplyForm::Position && call.arguments.size() != 2) fault("a position needs two arguments", script);
    }

    // The builders directly: any name, any value.
    const std::string_view function = argumentText;
    if (std::optional<std::string> script = textReplyScript(function, std::string_view(gAnswer))) {
        checkText(*script, function, gAnswer);
    }
    if (std::optional<std::string> script = textReplyScript(function, std::nullopt)) {
        checkText(*script, function, kAbsentReplyValue);
    }
    if (std::optional<std::string> script = integerReplyScript(function, gInteger)) {
        checkText(*script, function, std::to_string(gInteger));
    }
    if (std::optional<std::string> script = positionReplyScript(function, gLatitude, gLongitude)) {
        fuzz::ScriptCall call = fuzz::requireScriptCall(*script);
        if (call.arguments.size() != 2) fault("a position needs two arguments", *script);
    }
    for (const std::string& prepared : {strippedJson(gAnswer), strippedJsonWithReturns(gAnswer), trimmedAndStrippedJson(gAnswer)}) {
        if (std::optional<std::string> script = textReplyScript("f", std::string_view(prepared))) {
            checkText(*script, "f", prepared);
        }
    }
    return 0;
}
