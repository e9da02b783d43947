// fuzz max_len: 1048832 (a navigation address of 1 MiB)
// The legacy engine's navigation policy: an address, the configured IsCopy
// and the keyboard's marker host in, a decision and its effects out.
#include "pages/legacy_policy.h"
#include "support/fuzz_input.h"

using namespace velmora;

namespace {
[[noreturn]] void fault(const char* what, std::string_view address) {
    fuzz::finding("legacy policy: %s\naddress: %.*s", what, static_cast<int>(address.size()), address.data());
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t flags = input.byte();
    LegacyPageState page;
    if (flags & 1) page.isCopy = std::string(input.text());
    page.secureKeyboardHost = (flags & 2) ? std::string(input.text()) : std::string("keyboard.example");
    const std::string address(input.remaining());

    const LegacyNavigationDecision decision =
        decideLegacyNavigation(LegacyNavigationRequest::fromAddress(address), page);
    for (const LegacyEffect& effect : decision.effects) {
        if (const auto* script = std::get_if<legacy_effect::EvaluateScript>(&effect)) {
            // Only the app's own fixed scripts run: nothing of the address.
            if (script->script != kDisableUserSelectScript && script->script != kDisableTouchCalloutScript) {
                fault("a script built from the address", address);
            }
        }
        if (const auto* update = std::get_if<legacy_effect::UpdateAddresses>(&effect)) {
            // Bridge calls and image taps never become the page's address.
            if (update->address.rfind("zqbridge:", 0) == 0) fault("a bridge address became the page's address", address);
        }
        if (std::holds_alternative<legacy_effect::RunBridgeCommand>(effect) && decision.allow) {
            fault("a bridge call was also loaded", address);
        }
    }
    return 0;
}
