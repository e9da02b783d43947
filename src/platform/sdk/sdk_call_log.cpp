#include "platform/sdk/sdk_call_log.h"

#include <glib.h>

#include <algorithm>

namespace velmora::sdk {

std::string SdkCall::text() const {
    std::string out = name() + "(";
    // Arguments are joined with ", " with no separator before the first, so no arguments give
    // "name()"; an empty argument still takes its slot, so {"KEY", "1", ""} ends as "(KEY, 1, )".
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) out += ", ";
        out += arguments[i];
    }
    return out + ")";
}

void SdkCallLog::record(std::string sdk, std::string operation, std::vector<std::string> arguments) {
    calls_.push_back({std::move(sdk), std::move(operation), std::move(arguments)});
}

std::vector<std::string> SdkCallLog::texts() const {
    std::vector<std::string> out;
    for (const auto& call : calls_) out.push_back(call.text());
    return out;
}

std::vector<std::string> SdkCallLog::names() const {
    std::vector<std::string> out;
    for (const auto& call : calls_) out.push_back(call.name());
    return out;
}

// Matches the whole "sdk.operation" name, not the operation alone, and gives zero when no call
// matches.
size_t SdkCallLog::count(std::string_view name) const {
    return static_cast<size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const SdkCall& c) { return c.name() == name; }));
}

void logUnavailable(const char* sdk, const char* operation) {
    g_message("%s: %s (not available)", sdk, operation);
}

}  // namespace velmora::sdk
