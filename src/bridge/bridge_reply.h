#pragma once
// Reply scripts of the script bridge: a call of the page's reply function with
// the answer as quoted text. Three forms:
//   text      name('value')           (an absent value, or one that is not
//                                      UTF-8 text, is written "(null)")
//   integer   name('1')
//   position  name('31.230416','121.473701')   six decimals, latitude first
// The value is written as an escaped JavaScript literal, so a quote, a line
// break or "</script>" in it cannot break out of the call; an ordinary value
// gives the same bytes as plain quoting. A reply function name that is not a
// plain or dotted identifier is refused: no script, a warning in the log.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What an absent value is written as.
inline constexpr std::string_view kAbsentReplyValue = "(null)";

// Takes a text, a std::string, an optional text or std::nullopt (absent).
std::optional<std::string> textReplyScript(std::string_view function, std::optional<std::string_view> value);
// A script written in place. Its room is kept from one script to the next and
// is never cleared, so a large answer costs neither a fresh allocation nor a
// pass over new memory before it is written.
class ScriptBuffer {
public:
    // Room for `size` bytes from the start; the old text is dropped.
    char* room(std::size_t size);
    void setLength(std::size_t length) { length_ = length; }
    std::string_view text() const { return {bytes_.get(), length_}; }
    std::size_t capacity() const { return capacity_; }

private:
    std::unique_ptr<char[]> bytes_;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

// The same script written into `out` (replacing its text, keeping its
// room); false, with `out` left empty, when the name is refused.
bool writeTextReplyScript(ScriptBuffer& out, std::string_view function, std::optional<std::string_view> value);
std::optional<std::string> integerReplyScript(std::string_view function, long long value);
std::optional<std::string> positionReplyScript(std::string_view function, double latitude, double longitude);

// A number with six decimals as C's "%f" writes it ("31.230416", "-0.500000"),
// whatever the process locale.
std::string sixDecimalText(double value);

// Answer preparation of the device services' JSON texts.
// Every space and every line feed removed.
std::string strippedJson(std::string_view json);
// Every space, carriage return and line feed removed.
std::string strippedJsonWithReturns(std::string_view json);
// Trimmed of white space and line breaks at both ends, then every carriage
// return, line feed and space removed (the contacts list answer).
std::string trimmedAndStrippedJson(std::string_view json);

}  // namespace velmora
