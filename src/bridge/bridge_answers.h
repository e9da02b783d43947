#pragma once
// Commands that answer the page from a single reading: the device
// identifier, the Wi-Fi network name (once it has been read), the push client
// id, the WeChat check, and the JSON answer of the contacts service. The readings come in as
// functions, so these handlers need neither GTK nor the services themselves.
#include "bridge/bridge_commands.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// A text an answer is made of: owned, or lent by a store that does not change
// while the reply is built, so a stored value of any length goes into the
// reply without a copy of its own.
class AnswerText {
public:
    AnswerText() = default;
    AnswerText(std::nullopt_t) {}
    AnswerText(std::string text) : owned_(std::move(text)) {}
    AnswerText(std::optional<std::string> text) : owned_(std::move(text)) {}
    static AnswerText lent(std::optional<std::string_view> text) {
        AnswerText t;
        t.lent_ = text;
        return t;
    }
    std::optional<std::string_view> view() const {
        if (owned_) return std::string_view(*owned_);
        return lent_;
    }

private:
    std::optional<std::string> owned_;
    std::optional<std::string_view> lent_;
};

// The readings behind the immediate answers. An empty function leaves its
// command without a handler (it then answers nothing).
struct ImmediateAnswerSources {
    std::function<std::optional<std::string>()> vendorIdentifier;  // GetDeviceInformation
    // GetWifiSsid: a reading that answers through its callback, later (or at
    // once); the command answers the page when it does.
    std::function<void(std::function<void(std::optional<std::string>)>)> wifiNetworkName;
    std::function<AnswerText()> pushClientId;                      // GetClientIDOfGetui
    std::function<bool()> weChatInstalled;                         // isWXAppInstalled
    std::function<std::string()> allContacts;                      // ContactAll (pretty JSON)
};

void installImmediateAnswerHandlers(BridgeCommandRegistry& registry, const ImmediateAnswerSources& sources);

// The stored push client id (user default "MYCLIENTID"), the reading of
// GetClientIDOfGetui.
std::optional<std::string> storedPushClientId();
// The same reading lent from the user defaults (valid until they next change).
AnswerText lentPushClientId();

}  // namespace velmora
