// A small check of the reply scripts the bridge builds: the script must be
// UTF-8 text and exactly one call of a dotted name with literal arguments,
// nothing before and nothing after. String literals (single or double quotes)
// must be closed properly and may not hold a raw line break, a raw
// U+2028/U+2029 or "</". The decoded arguments come back so a target can
// compare them with what it sent.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::fuzz {

struct ScriptCall {
    std::string function;
    std::vector<std::string> arguments;  // string literals decoded; numbers as written
};

struct ScriptCallCheck {
    std::optional<ScriptCall> call;  // set when the script is one well-formed call
    std::string fault;               // why not, with the offset
};

ScriptCallCheck checkScriptCall(std::string_view script);

// Aborts (a finding for the fuzzer) when `script` is not one well-formed call,
// printing the script and the fault.
ScriptCall requireScriptCall(std::string_view script);

}  // namespace velmora::fuzz
