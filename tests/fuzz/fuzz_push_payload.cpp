// fuzz max_len: 1048576 (the payloads are read whole; 1 MiB)
// The push services' payloads: the first service's transparent message (bytes
// as the SDK hands them over) down to the action and the address it would
// open, and the second service's notification (JSON) down to its alert text
// and page address.
#include "platform/log_excerpt.h"
#include "platform/outside_json.h"
#include "services/push_alerts.h"
#include "services/push_payloads.h"
#include "services/umengtuis.h"
#include "support/fuzz_input.h"

using namespace velmora;

namespace {
bool startsWithWebScheme(std::string_view a) {
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    auto starts = [&](std::string_view p) {
        if (a.size() < p.size()) return false;
        for (size_t i = 0; i < p.size(); ++i) {
            if (lower(a[i]) != p[i]) return false;
        }
        return true;
    };
    return starts("http://") || starts("https://");
}

void checkOpenable(const std::string& address) {
    // Only http(s) addresses are ever opened from a push message.
    if (isOpenablePushAddress(address) && !startsWithWebScheme(address)) {
        fuzz::finding("push: would open a non-web address: %s", address.c_str());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view payload(reinterpret_cast<const char*>(data), size);

    (void)logExcerpt(payload);  // the message's log line
    const FirstPushMessage message = readFirstPushMessage(payload);
    if (message.kind == FirstPushMessage::Kind::Message) {
        const FirstPushAction action = firstPushAction(message.element);
        if (action.kind != FirstPushAction::Kind::None) checkOpenable(action.address);
        // The record the app keeps for a page opened at launch.
        nlohmann::json records = nlohmann::json::array();
        records.push_back({{action.title, action.address}});
        (void)records.dump(1, '\t');
    }

    const nlohmann::json notification = parseOutsideJson(payload, "notification").value_or(nullptr);
    (void)logExcerpt(notification);  // the notification's log line
    (void)Umengtuis::alertMessage(notification);
    if (std::optional<std::string> address = secondPushPageAddress(notification)) checkOpenable(*address);
    return 0;
}
