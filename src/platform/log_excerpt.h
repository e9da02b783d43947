#pragma once
// Log lines that quote a value from outside (a page's text, a server's reply,
// a file) quote a bounded excerpt of it: a reply of a megabyte or a page's
// list of 150,000 brackets becomes a line of at most a few kilobytes, and
// bytes that are not UTF-8 become U+FFFD so the log stays text. The excerpt is
// cut before anything is formatted; a whole reply is never written out first.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora {

// Bytes of the value quoted in one log line, the marker aside.
inline constexpr std::size_t kLogExcerptLimit = 2048;

// `text` with bytes that are not UTF-8 replaced, cut on a character boundary
// to at most `limit` bytes; a cut text ends in "…(N bytes)" giving its whole
// length.
std::string logExcerpt(std::string_view text, std::size_t limit = kLogExcerptLimit);
// (A text is a text, never taken as a JSON value.)
inline std::string logExcerpt(const std::string& text, std::size_t limit = kLogExcerptLimit) {
    return logExcerpt(std::string_view(text), limit);
}
inline std::string logExcerpt(const char* text, std::size_t limit = kLogExcerptLimit) {
    return logExcerpt(std::string_view(text ? text : ""), limit);
}

// The compact JSON text of `value` as the library's dump() writes it (texts
// with invalid bytes replaced), written only up to `limit` bytes; a cut text
// ends in "…".
std::string logExcerpt(const nlohmann::json& value, std::size_t limit = kLogExcerptLimit);

}  // namespace velmora
