#pragma once
// Time-outs of the requests made to the vendors' own APIs. Tests shorten them
// all through the one override.
#include <chrono>
#include <optional>

namespace velmora {

// Each WeChat open-API call of a login.
inline constexpr std::chrono::milliseconds kWeChatApiTimeout{10000};
// The WeChat Pay unified-order request.
inline constexpr std::chrono::milliseconds kPrepayTimeout{5000};

// When set, used in place of every time-out above.
std::optional<std::chrono::milliseconds>& vendorTimeoutOverride();
// `normal`, or the override when one is set.
std::chrono::milliseconds vendorTimeout(std::chrono::milliseconds normal);

}  // namespace velmora
