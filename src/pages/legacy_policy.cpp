#include "pages/legacy_policy.h"

#include "pages/navigation_policy.h"
#include "platform/log_excerpt.h"
#include "platform/text_values.h"

#include <glib.h>

namespace velmora {
namespace {

// Whether the request's address becomes the page's current and share address.
// Secure addresses count like plain ones; addresses with a fragment or an
// escaped percent sign, and the blank page, do not.
// Bridge calls and image taps are messages from the page, not pages: an
// "http://" inside their argument text must not become the address the page
// shares or reloads.
bool keepsAsCurrentAddress(std::string_view address) {
    return !address.empty() && address.substr(0, 9) != "zqbridge:" && (textContains(address, "http://") || textContains(address, "https://")) &&
           !textContains(address, "%25") && address != "about:blank" && !textContains(address, "#");
}

}  // namespace

LegacyNavigationRequest LegacyNavigationRequest::fromAddress(std::string address) {
    LegacyNavigationRequest request;
    // The engine hands over schemes in lower case. Read here rather than with
    // g_uri_peek_scheme, which interns every scheme it sees for the life of
    // the process: a page could grow that table without bound.
    request.scheme = addressScheme(address);
    if (GUri* uri = g_uri_parse(address.c_str(), GUriFlags(G_URI_FLAGS_ENCODED | G_URI_FLAGS_PARSE_RELAXED), nullptr)) {
        if (const char* host = g_uri_get_host(uri)) request.host = host;
        g_uri_unref(uri);
    }
    request.address = std::move(address);
    return request;
}

ImagePreviewAddress parseImagePreviewAddress(std::string_view address) {
    constexpr std::string_view kMarker = ":zqimg";
    ImagePreviewAddress result;
    const size_t at = address.find(kMarker);
    if (at == std::string_view::npos || address.substr(0, at) != "zqbridge") return result;
    result.kind = ImagePreviewKind::Malformed;
    std::string_view rest = address.substr(at + kMarker.size());
    rest = rest.substr(0, rest.find(kMarker));
    std::vector<std::string> pieces = splitText(rest, "$$");
    if (pieces.size() != 2) return result;
    result.kind = ImagePreviewKind::Preview;
    result.imageList = std::move(pieces[0]);
    result.currentImage = std::move(pieces[1]);
    return result;
}

LegacyNavigationDecision decideLegacyNavigation(const LegacyNavigationRequest& request, const LegacyPageState& page) {
    namespace fx = legacy_effect;
    LegacyNavigationDecision decision;
    auto& effects = decision.effects;
    const std::string& address = request.address;

    // Copy protection runs for every request, even those refused below.
    if (page.isCopy && *page.isCopy == "0") {
        effects.emplace_back(fx::EvaluateScript{std::string(kDisableUserSelectScript)});
        effects.emplace_back(fx::EvaluateScript{std::string(kDisableTouchCalloutScript)});
    }
    effects.emplace_back(fx::ClearCustomTitle{});
    g_debug("=========%s", logExcerpt(address).c_str());

    if (keepsAsCurrentAddress(address)) effects.emplace_back(fx::UpdateAddresses{address});

    if (textContains(address, "tel:")) {
        decision.allow = true;
        return decision;
    }

    // A request without a host never matches the keyboard's marker host.
    if (!request.host.empty() && textEqualsIgnoringAsciiCase(request.host, page.secureKeyboardHost)) {
        effects.emplace_back(fx::ShowSecureKeyboard{address});
        decision.allow = false;
        return decision;
    }

    LegacyBridgeAddress bridge = parseLegacyBridgeAddress(address);
    if (bridge.kind != LegacyBridgeKind::NotBridge) {
        if (bridge.kind == LegacyBridgeKind::Call) effects.emplace_back(fx::RunBridgeCommand{std::move(bridge.call)});
        decision.allow = false;
        return decision;
    }

    if (textContains(address, "mqqwpa://im/chat")) {
        effects.emplace_back(fx::PopTopPage{});
        decision.allow = true;
        return decision;
    }

    ImagePreviewAddress preview = parseImagePreviewAddress(address);
    if (preview.kind != ImagePreviewKind::NotImagePreview) {
        if (preview.kind == ImagePreviewKind::Preview) {
            effects.emplace_back(fx::ShowImagePreview{std::move(preview.imageList), std::move(preview.currentImage)});
        }
        decision.allow = false;
        return decision;
    }

    if (textContains(request.scheme, "itms-apps")) {
        effects.emplace_back(fx::StopLoading{});
        if (std::optional<std::string> id = storeItemIdentifier(address)) effects.emplace_back(fx::OpenStoreSheet{*id});
        decision.allow = false;
        return decision;
    }

    if (containsLinkParameter(address)) {
        effects.emplace_back(fx::OpenLinkParameterPage{parseLinkParameters(address)});
        decision.allow = false;
        return decision;
    }

    decision.allow = true;
    return decision;
}

}  // namespace velmora
