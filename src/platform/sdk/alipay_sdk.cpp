/*
 * Gives the desktop an Alipay payment that always fails and gives tests one that keeps each order
 * and its callback so the test can answer it.
 */
#include "platform/sdk/alipay_sdk.h"

#include <glib.h>

namespace velmora::sdk {

void UnavailableAlipaySdk::pay(const std::string&, const std::string&, AlipayCallback callback) {
    logUnavailable("alipay", "pay");
    if (!callback) return;
    // The callback runs on a later loop turn, once, because the source removes itself; the destroy
    // function then frees the heap copy.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* cb = static_cast<AlipayCallback*>(data);
            (*cb)(AlipayResult{{"resultStatus", "4000"}, {"result", ""}});
            return G_SOURCE_REMOVE;
        },
        new AlipayCallback(std::move(callback)), [](gpointer data) { delete static_cast<AlipayCallback*>(data); });
}

void RecordingAlipaySdk::pay(const std::string& order, const std::string& scheme, AlipayCallback callback) {
    log_.record("alipay", "pay", {order, scheme});
    payments.push_back({order, scheme, std::move(callback)});
}

bool RecordingAlipaySdk::answer(const AlipayResult& result) {
    if (payments.empty() || !payments.back().callback) return false;
    // Copied first, because a callback that pays again grows the vector and could move the stored
    // callback.
    AlipayCallback callback = payments.back().callback;
    callback(result);
    return true;
}

}  // namespace velmora::sdk
