#pragma once
// Safe splicing of page-given texts into scripts that the app evaluates in a
// web view. Every value that goes into a script goes through jsStringLiteral,
// and every function name through isDottedIdentifier: page text must never be
// able to end the literal or the call and run code of its own.
#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// The text as a single-quoted JavaScript string literal, quotes included.
// Escapes the backslash, the single quote, line feed, carriage return,
// U+2028, U+2029 and "</" (written "<\/", so "</script>" cannot close an
// inline script). Every other byte is kept as it is, so an ordinary value
// comes out exactly as 'value'.
std::string jsStringLiteral(std::string_view text);

// The room writeJsStringLiteral needs for a text of `size` bytes: each byte
// may double (escapes), a NUL before a digit takes four bytes ("\x00"), and
// the two quotes.
constexpr std::size_t jsStringLiteralRoom(std::size_t size) { return 2 * size + (size + 1) / 2 + 2; }
// Writes the literal at `out`, which has jsStringLiteralRoom(text.size())
// bytes of room, and returns the end of what it wrote; bytes of the room
// after the end may have been written over. `ascii` tells whether the text
// was plain ASCII (no byte of 0x80 or above, no NUL), found in the same pass:
// such a text needs no UTF-8 check. Large replies are written this way,
// straight into the buffer they are sent from.
char* writeJsStringLiteral(char* out, std::string_view text, bool& ascii);

// Whether the text is a plain or dotted JavaScript name such as "cb" or
// "app.bridge.done": names of [A-Za-z_$][A-Za-z0-9_$]* joined by single dots.
bool isDottedIdentifier(std::string_view text);

}  // namespace velmora
