/*
 * A function-local static holds the override; callers set it through the returned reference, and
 * vendorTimeout prefers it.
 */
#include "platform/vendor_timeouts.h"

namespace velmora {

std::optional<std::chrono::milliseconds>& vendorTimeoutOverride() {
    static std::optional<std::chrono::milliseconds> value;
    return value;
}

std::chrono::milliseconds vendorTimeout(std::chrono::milliseconds normal) {
    return vendorTimeoutOverride().value_or(normal);
}

}  // namespace velmora
