// The shared corpus of hostile values (tests/fixtures/hostile-values.txt),
// decoded into the exact bytes each test feeds to the app.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace velmora::test {

struct HostileValue {
    std::string name;
    std::string bytes;
    bool validUtf8 = true;
};

// Every value of the corpus, in file order. Aborts the test run when the file
// cannot be read or a line cannot be decoded: a silently shorter corpus
// would let a table pass without testing anything.
const std::vector<HostileValue>& hostileValues();

// Only the values that are valid UTF-8 (what a page's JavaScript string or a
// JSON document can carry unchanged).
std::vector<HostileValue> hostileUtf8Values();

// Decodes one VALUE as written in the corpus file; exposed for its own test.
std::string decodeHostileValue(const std::string& written);

// JSON nested exactly `depth` levels deep: [[[…]]] or {"a":{"a":…1}}.
enum class NestingShape { List, Object };
std::string nestedJson(size_t depth, NestingShape shape);

}  // namespace velmora::test
