// fuzz max_len: 1048832 (a page message of 1 MiB)
// Bridge arguments: the argument text of a command split and decoded by every
// argument rule, and by every command's own rule on both engines, as the
// dispatcher does; the message bodies of the modern engine (text, number,
// true/false) turned into argument text.
#include "bridge/bridge_arguments.h"
#include "bridge/bridge_commands.h"
#include "pages/images/image_browser_model.h"
#include "support/fuzz_input.h"

#include <cstring>

using namespace velmora;

namespace {

constexpr ArgumentRule kRules[] = {
    ArgumentRule::NotRead,      ArgumentRule::WholeText,        ArgumentRule::Comma,
    ArgumentRule::Bracketed,    ArgumentRule::DecodedComma,     ArgumentRule::DecodedBracketed,
    ArgumentRule::DecodedBracketedTwice, ArgumentRule::CleanedComma, ArgumentRule::DoubleDollar,
};

[[noreturn]] void fault(const char* what) {
    fuzz::finding("bridge arguments: %s", what);
}

std::string joined(const std::vector<std::string>& fields, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += separator;
        out += fields[i];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    const std::string_view text = input.remaining();

    for (ArgumentRule rule : kRules) {
        std::optional<std::vector<std::string>> fields = splitArguments(rule, text);
        // Cutting without decoding loses nothing: the pieces join back to the text.
        if (rule == ArgumentRule::Comma && (!fields || joined(*fields, ",") != text)) fault("comma cut lost text");
        if (rule == ArgumentRule::Bracketed && (!fields || joined(*fields, "[,]") != text)) fault("[,] cut lost text");
        if (rule == ArgumentRule::DoubleDollar && (!fields || joined(*fields, "$$") != text)) fault("$$ cut lost text");
    }
    if (std::optional<std::string> decoded = percentDecode(text); decoded && decoded->size() > text.size()) {
        fault("decoding made the text longer");
    }

    // Every command's own rule, on the engine the first byte picks.
    const WebEngine engine = (choice & 1) ? WebEngine::Legacy : WebEngine::Modern;
    for (const CommandSpec& command : bridgeCommands()) {
        if (engine == WebEngine::Legacy && !command.legacy) continue;
        if (std::optional<BridgeArguments> arguments = parseArguments(command, engine, text)) {
            if (arguments->count() < command.minFields) fault("a command ran with too few fields");
            if (command.exactFields && arguments->count() != command.exactFields) fault("a command ran with the wrong field count");
            (void)arguments->fieldsText();
            // The image list a page posts to buttonClicked goes on to
            // picShow's reading and log lines.
            if (command.name == std::string_view("buttonClicked") && arguments->count() == 2) {
                (void)readImagePreviewList(arguments->field(0), arguments->field(1)).description();
            }
        }
    }
    if (const CommandSpec* command = findBridgeCommand(text.substr(0, std::min<size_t>(text.size(), 40)))) {
        (void)prepareAnswer(command->preparation, text);
    }

    // Message bodies: a text, a number read from the first bytes, true/false.
    (void)scriptMessageText(ScriptMessageBody(std::string(text)));
    double number = 0;
    if (!text.empty()) std::memcpy(&number, text.data(), std::min(sizeof number, text.size()));
    if (std::optional<std::string> written = scriptMessageText(ScriptMessageBody(number)); written && written->empty()) {
        fault("a number became empty text");
    }
    (void)scriptMessageText(ScriptMessageBody((choice & 2) != 0));
    (void)switchIsOn(engine, text);
    return 0;
}
