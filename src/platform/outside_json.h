#pragma once
// The one reader of JSON text that comes from outside the app: pages, servers,
// files, D-Bus answers, push payloads. Besides refusing text that is not JSON,
// it refuses nesting deeper than a fixed bound before any tree is built: the
// JSON library parses without recursion, but writing, copying and comparing a
// value recurse once per level, so a 150,000-deep list from a page or a server
// would end the process at the first log line or copy.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace velmora {

// Far beyond any real reply, page list or file, and shallow enough for every
// recursive walk of the JSON library.
inline constexpr std::size_t kOutsideJsonDepthLimit = 256;

// How deep the lists and objects of `text` nest, counted without parsing
// (brackets inside string literals are skipped). Exact for valid JSON; for
// other text an upper bound of what a parser would build before failing.
// Stops counting once past `stopAbove`.
std::size_t jsonNestingDepth(std::string_view text, std::size_t stopAbove = kOutsideJsonDepthLimit);

// The JSON value of `text`, or nothing when it is not JSON or nests deeper
// than kOutsideJsonDepthLimit. The depth refusal is logged as "`what`: ...";
// the callers log bad JSON in their own words, as before.
std::optional<nlohmann::json> parseOutsideJson(std::string_view text, std::string_view what);

}  // namespace velmora
