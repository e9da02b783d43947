/*
 * Turns the one argument text of a bridge call into the list of fields its handler reads, choosing
 * among plain cuts, percent-decoded cuts and cleaned cuts by the command's ArgumentRule.
 * splitArguments is the entry point: the decoding rules run percentDecode first and fail the whole
 * call when it fails, while the plain rules never fail. switchIsOn and scriptMessageText read
 * on/off values and modern-engine message bodies into the same text form.
 */
#include "bridge/bridge_arguments.h"

#include "platform/text_values.h"

#include <glib.h>

namespace velmora {

// Joins with ", " only between fields, so {"a", "b"} gives "(a, b)" and no fields give "()".
std::string BridgeArguments::fieldsText() const {
    std::string out = "(";
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += fields[i];
    }
    return out + ")";
}

// Each piece is copied into its own string, so the result stays valid after the text it was cut
// from is gone.
std::vector<std::string> splitText(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    for (std::string_view piece : splitAll(text, separator)) pieces.emplace_back(piece);
    return pieces;
}

// Decodes each "%XY" into one byte, so "a%2Cb" becomes "a,b" (2 * 16 + 12 = 44, a comma); every
// other character is copied as it is.
std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // A '%' needs two characters after it: at index i of a text of size n, i + 2 must be below
        // n.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = g_ascii_xdigit_value(text[i + 1]), low = g_ascii_xdigit_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    // The check covers the whole decoded text, so bytes that decode cleanly one by one can still
    // be refused together.
    if (!g_utf8_validate(out.data(), static_cast<gssize>(out.size()), nullptr)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::string>> splitArguments(ArgumentRule rule, std::string_view text) {
    switch (rule) {
    case ArgumentRule::NotRead: return std::vector<std::string>{};
    case ArgumentRule::WholeText: return std::vector<std::string>{std::string(text)};
    case ArgumentRule::Comma: return splitText(text, ",");
    case ArgumentRule::Bracketed: return splitText(text, "[,]");
    case ArgumentRule::DoubleDollar: return splitText(text, "$$");
    case ArgumentRule::DecodedComma:
    case ArgumentRule::DecodedBracketed:
    case ArgumentRule::DecodedBracketedTwice:
    case ArgumentRule::CleanedComma: {
        std::optional<std::string> decoded = percentDecode(text);
        if (!decoded) return std::nullopt;
        if (rule == ArgumentRule::DecodedComma) return splitText(*decoded, ",");
        if (rule == ArgumentRule::CleanedComma) {
            std::string cleaned;
            cleaned.reserve(decoded->size());
            for (char c : *decoded) {
                if (c != '[' && c != ']' && c != '"') cleaned.push_back(c);
            }
            return splitText(cleaned, ",");
        }
        // Reached only by the two bracketed decoding rules; every other rule has returned above.
        std::vector<std::string> fields = splitText(*decoded, "[,]");
        if (rule == ArgumentRule::DecodedBracketedTwice) {
            // A field that does not decode a second time (a literal "%" in a
            // description) keeps its once-decoded text rather than losing the
            // whole payment.
            for (std::string& field : fields) {
                if (std::optional<std::string> again = percentDecode(field)) field = std::move(*again);
            }
        }
        return fields;
    }
    }
    return std::nullopt;
}

// A legacy page turns anything but the exact text "0" on, "false" and "" included; a modern page
// goes by the number textIntValue reads.
bool switchIsOn(WebEngine engine, std::string_view text) {
    if (engine == WebEngine::Legacy) return text != "0";
    return textIntValue(text) != 0;
}

std::optional<std::string> scriptMessageText(const ScriptMessageBody& body) {
    if (const auto* text = std::get_if<std::string>(&body)) return *text;
    if (const auto* number = std::get_if<double>(&body)) return numberText(*number);
    if (const auto* flag = std::get_if<bool>(&body)) return std::string(*flag ? "1" : "0");
    return std::nullopt;
}

}  // namespace velmora
