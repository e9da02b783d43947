// fuzz max_len: 1048832 (a navigation address of 1 MiB)
// The modern engine's navigation policy: the address text and the request's
// flags (target frame, navigation type, the page's switches, the configured
// animation and WeChat access address) in, the decision and effects out. The
// same page state runs through a few requests, as one page's navigations do.
#include "pages/navigation_policy.h"
#include "platform/text_values.h"
#include "support/fuzz_input.h"

using namespace velmora;

namespace {
[[noreturn]] void fault(const char* what, std::string_view address) {
    fuzz::finding("modern policy: %s\naddress: %.*s", what, static_cast<int>(address.size()), address.data());
}

bool isHttpAddress(std::string_view a) {
    return textStartsWithIgnoringAsciiCase(a, "http://") || textStartsWithIgnoringAsciiCase(a, "https://");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t pageFlags = input.byte();
    ModernPolicyPageState state;
    state.isOpenNewWindow = pageFlags & 1;
    state.weixinJSDK = pageFlags & 2;
    const std::string animation(input.text());
    std::optional<std::string> accessUrl;
    if (pageFlags & 4) accessUrl = std::string(input.text());
    if (pageFlags & 8) state.weixinPayretrueUrl = std::string(input.text());
    uint32_t seed = static_cast<uint32_t>(input.number());

    for (int step = 0; step < 4 && !input.empty(); ++step) {
        const uint8_t flags = input.byte();
        ModernNavigationRequest request;
        request.target = static_cast<NavigationTarget>(flags % 3);
        request.type = static_cast<NavigationType>((flags >> 2) % 6);
        request.animationFirstText = animation;
        request.weChatAccessUrl = accessUrl;
        request.random32 = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        request.address = std::string(input.text("\n\x1e"));

        const NavigationOutcome outcome = decideModernNavigation(request, state);
        for (const NavigationEffect& effect : outcome.effects) {
            (void)describeNavigationEffect(effect);
            if (const auto* ask = std::get_if<navigation_effect::AskToOpenWithSystem>(&effect)) {
                // The question is never asked about a local file.
                if (textStartsWithIgnoringAsciiCase(ask->address, "file:")) {
                    fault("asked to hand a local file to the system", request.address);
                }
            }
            if (const auto* open = std::get_if<navigation_effect::OpenWithSystem>(&effect)) {
                // Never file: nor any scheme the system is not meant to get.
                const std::string_view a = open->address;
                const size_t colon = a.find(':');
                if (!isHttpAddress(a) &&
                    (colon == std::string_view::npos || !isSchemeHandedToSystem(a.substr(0, colon)))) {
                    fault("handed an address with an unnamed scheme to the system", request.address);
                }
            }
        }
        // A frame inside the page never acts on the page: hand-offs to the
        // system at most (straight, or after the user agrees), and no share
        // address.
        if (request.target == NavigationTarget::SubFrame) {
            for (const NavigationEffect& effect : outcome.effects) {
                if (!std::holds_alternative<navigation_effect::OpenWithSystem>(effect) &&
                    !std::holds_alternative<navigation_effect::AskToOpenWithSystem>(effect)) {
                    fault("a sub-frame's navigation acted on the page", request.address);
                }
            }
            if (outcome.shareUrlStr) fault("a sub-frame's navigation named the share address", request.address);
        }
        if (outcome.decision == PolicyDecision::Allow && request.address.find("zqbridge:") != std::string::npos) {
            fault("a bridge address was loaded", request.address);
        }
        // A navigation moved into the page comes back as the page's own
        // main-frame load: it must go through, never be moved into the page
        // again (another address, such as a WeChat authorisation's return
        // address, may follow).
        for (const NavigationEffect& effect : outcome.effects) {
            const auto* inPlace = std::get_if<navigation_effect::LoadInPlace>(&effect);
            if (!inPlace) continue;
            ModernNavigationRequest own = request;
            own.target = NavigationTarget::MainFrame;
            own.address = inPlace->address;
            for (const NavigationEffect& again : decideModernNavigation(own, state).effects) {
                const auto* repeated = std::get_if<navigation_effect::LoadInPlace>(&again);
                if (repeated && repeated->address == own.address) {
                    fault("a navigation moved into the page was moved again", request.address);
                }
            }
        }
    }
    return 0;
}
