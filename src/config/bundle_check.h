#pragma once
// The bundle check: reads a bundle folder the way the app reads it and says,
// one line per problem, what the app will quietly do differently from what
// the owner wrote: missing or malformed files, keys the app does not know,
// values that are not what their key takes, images a setting or list names
// that the bundle lacks, lists without items, sharing entries out of their
// places. Nothing here touches the toolkit: `velmora-shell --check` prints the
// lines, and the app logs them as warnings at start.
#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

struct BundleProblem {
    std::string file;  // relative to the bundle: "strings.xml", "strings/en.json"
    int line = 0;      // 0 when the problem has no one line
    std::string message;

    // "file:line: message", or "file: message" without a line.
    std::string text() const;
};

// Every problem of the bundle in `folder`, in file order (strings.xml, the
// list files, Info.json, the text tables), each file's in line order.
std::vector<BundleProblem> checkBundle(const std::filesystem::path& folder);

// The keys whose values the check judges, with the kind it expects: "colour",
// "colour or 0", "number", "switch" (with the values it takes, e.g. "0123"),
// "address". The guide's key tables are held against this list.
struct CheckedKey {
    std::string key;
    std::string kind;
    std::string switchValues;
};
std::vector<CheckedKey> checkedKeys();

// The known key nearest to `name` (letters compared without regard to case),
// or "" when none is near enough to be a likely misspelling.
std::string nearestKnownKey(const std::string& name);

}  // namespace velmora
