#pragma once
// One ordered record of the calls made on the recording stand-ins of the
// vendor SDKs, shared by all of them, so a test can check the order of calls
// across SDKs (the start-up's order, for one).
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace velmora::sdk {

struct SdkCall {
    std::string sdk;        // "analytics", "wechat" ...
    std::string operation;  // "startWithAppKey" ...
    std::vector<std::string> arguments;
    // "analytics.startWithAppKey(KEY, 1, )"
    std::string text() const;
    // "analytics.startWithAppKey"
    std::string name() const { return sdk + "." + operation; }
};

class SdkCallLog {
public:
    void record(std::string sdk, std::string operation, std::vector<std::string> arguments = {});
    const std::vector<SdkCall>& calls() const { return calls_; }
    std::vector<std::string> texts() const;  // every call's text(), in order
    std::vector<std::string> names() const;  // every call's name(), in order
    size_t count(std::string_view name) const;
    bool contains(std::string_view name) const { return count(name) > 0; }
    void clear() { calls_.clear(); }

private:
    std::vector<SdkCall> calls_;
};

// Argument texts for the log.
inline std::string flagText(bool value) { return value ? "true" : "false"; }
// (Text that is not UTF-8 is written replaced rather than throwing.)
inline std::string jsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The default stand-ins' log line: "<sdk>: <operation> (not available)".
void logUnavailable(const char* sdk, const char* operation);

}  // namespace velmora::sdk
