#pragma once
// Argument texts of the script bridge: how a command's one argument text is
// cut into fields, and how a modern-engine message body becomes that text.
#include "bridge/web_engine.h"
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <variant>
#include <vector>

namespace velmora {


// How a command's argument text becomes its fields.
enum class ArgumentRule {
    NotRead,                 // the command reads nothing; no fields
    WholeText,               // the whole text is the one field
    Comma,                   // cut at every ","
    Bracketed,               // cut at every "[,]" (the payment commands)
    DecodedComma,            // percent-decode the whole text, then cut at ","
    DecodedBracketed,        // percent-decode the whole text, then cut at "[,]"
    DecodedBracketedTwice,   // as DecodedBracketed, then percent-decode every field once more
    CleanedComma,            // percent-decode, remove every '[', ']' and '"', then cut at ","
    DoubleDollar,            // cut at every "$$"
};

// Which field names the page's reply function.
enum class ReplyNameSource { None, WholeText, Field0, Field1, Field2, LastField };

// The fields of one call, ready for a command's handler.
struct BridgeArguments {
    std::string text;                 // the argument text as it arrived
    std::vector<std::string> fields;  // after the command's rule
    std::string replyFunction;        // per the command's reply-name field; empty when it has none

    // Field by position; the parser guarantees every field the command reads.
    const std::string& field(size_t index) const { return fields.at(index); }
    const std::string& last() const { return fields.back(); }
    size_t count() const { return fields.size(); }
    // "(a, b, c)": the fields for the log.
    std::string fieldsText() const;
};

// Cuts at every occurrence of the separator, left to right, without overlap.
// An empty text is one empty piece; empty pieces count.
std::vector<std::string> splitText(std::string_view text, std::string_view separator);

// Percent-decoding to UTF-8 text. Nothing when a '%' is not followed by two
// hexadecimal digits or when the decoded bytes are not valid UTF-8. '+' stays.
std::optional<std::string> percentDecode(std::string_view text);

// Applies a rule. Nothing when the text cannot be decoded (decoding rules).
std::optional<std::vector<std::string>> splitArguments(ArgumentRule rule, std::string_view text);

// Reads an on/off text: the modern engine takes the integer value (0 off,
// anything else on); the legacy engine takes every text but "0" as on.
bool switchIsOn(WebEngine engine, std::string_view text);

// A modern-engine script message body as the page posted it. Anything that is
// not a string, a number or a boolean (null, undefined, lists, objects) is
// carried as OtherMessageBody.
struct OtherMessageBody {
    bool operator==(const OtherMessageBody&) const = default;
};
using ScriptMessageBody = std::variant<OtherMessageBody, std::string, double, bool>;

// The argument text of a message body: a string as it is, a number as
// JavaScript's String(n) writes it, true/false as "1"/"0"; nothing for any
// other body (the message is then dropped).
std::optional<std::string> scriptMessageText(const ScriptMessageBody& body);

}  // namespace velmora
