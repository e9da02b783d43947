// The bridge's entry from the page's web view: the web-process extension's
// messages (stamped bridge calls, the frames of other origins a page holds),
// the legacy engine's "zqbridge:" calls, and whether the page shows the
// site, without which no call runs.
#include "pages/hw_one_page_view_controller.h"

#include "platform/log_excerpt.h"
#include "web_extension/extension_contract.h"

namespace velmora {

namespace {

// Why a call ran nothing, in words an owner reading the log understands.
const char* outcomeWords(DispatchOutcome outcome) {
    switch (outcome) {
        case DispatchOutcome::Ran: return "ran";
        case DispatchOutcome::UnknownCommand: return "unknown command name (names are compared exactly)";
        case DispatchOutcome::NotInLegacyEngine: return "not available on the legacy engine (https address or OldVersionWebView 1)";
        case DispatchOutcome::UnusableBody: return "the message is not a text, number or boolean";
        case DispatchOutcome::TooFewFields: return "its argument has too few fields, or does not decode";
        case DispatchOutcome::NoHandler: return "the desktop does nothing for it";
    }
    return "unknown reason";
}

}  // namespace

DispatchOutcome HwOnePageViewController::handleBridgeCall(std::string_view name, const ScriptMessageBody& body) {
    DispatchOutcome outcome = BridgeCommandRegistry::shared().dispatchScriptMessage(*this, name, body);
    if (outcome != DispatchOutcome::Ran) {
        g_debug("bridge: %.*s not run: %s", static_cast<int>(name.size()), name.data(), outcomeWords(outcome));
    }
    return outcome;
}

DispatchOutcome HwOnePageViewController::handleLegacyBridgeCall(const BridgeCall& call) {
    DispatchOutcome outcome = BridgeCommandRegistry::shared().dispatch(*this, call.name, call.argumentText);
    if (outcome != DispatchOutcome::Ran) g_debug("bridge: %s not run: %s", call.name.c_str(), outcomeWords(outcome));
    return outcome;
}

// ---- The web-process extension's messages ------------------------------------

bool HwOnePageViewController::onExtensionMessage(WebKitUserMessage* message) {
    const char* name = webkit_user_message_get_name(message);
    GVariant* parameters = webkit_user_message_get_parameters(message);
    if (!name || !parameters) return FALSE;
    namespace contract = extension_contract;
    if (std::string_view(name) == contract::kFramesMessage &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE(contract::kFramesType))) {
        std::vector<std::string> origins;
        GVariantIter* iter = nullptr;
        const char* origin = nullptr;
        const char* mainAddress = nullptr;
        g_variant_get(parameters, "(&sas)", &mainAddress, &iter);
        while (g_variant_iter_next(iter, "&s", &origin)) origins.emplace_back(origin);
        g_variant_iter_free(iter);
        frameTrust_.setMainFrameAddress(mainAddress);
        frameTrust_.setOtherFrameOrigins(std::move(origins));
        return TRUE;
    }
    if (std::string_view(name) != contract::kBridgeCallMessage ||
        !g_variant_is_of_type(parameters, G_VARIANT_TYPE(contract::kBridgeCallType))) {
        return FALSE;
    }
    // The legacy engine's pages have no script-message bridge.
    if (engine_ != WebEngine::Modern) return TRUE;
    const char* handler = nullptr;
    GVariant* body = nullptr;
    gboolean isMain = FALSE;
    const char* origin = nullptr;
    const char* mainOrigin = nullptr;
    g_variant_get(parameters, "(&svb&s&s)", &handler, &body, &isMain, &origin, &mainOrigin);
    FrameStamp frame{isMain != FALSE, origin, mainOrigin};
    ScriptMessageBody value = OtherMessageBody{};
    if (g_variant_is_of_type(body, G_VARIANT_TYPE_STRING)) value = std::string(g_variant_get_string(body, nullptr));
    else if (g_variant_is_of_type(body, G_VARIANT_TYPE_DOUBLE)) value = g_variant_get_double(body);
    else if (g_variant_is_of_type(body, G_VARIANT_TYPE_BOOLEAN)) value = static_cast<bool>(g_variant_get_boolean(body));
    g_variant_unref(body);
    if (!isScriptMessageHandlerName(handler)) return TRUE;
    if (!frameMayCallHandler(frame, handler)) {
        if (frameTrust_.firstRefusalFor(frame.origin)) {
            g_warning("bridge: a frame of %s is not the site's (%s): its calls run nothing",
                      logExcerpt(frame.origin).c_str(),
                      frame.mainFrameOrigin.empty() ? "another origin" : logExcerpt(frame.mainFrameOrigin).c_str());
        }
        return TRUE;
    }
    // The bridge answers only a page that shows the site. A frame that may
    // not read the main frame's origin (the image-click post of another
    // origin's frame) is on the page the main frame committed.
    std::string pageOrigin = mainFrameOriginOf(frame);
    if (pageOrigin.empty() && !frame.isMainFrame) pageOrigin = addressOrigin(mainLoad_.committedAddress());
    if (!mainFrameIsSite(pageOrigin, handler)) return TRUE;
    handleBridgeCall(handler, value);
    return TRUE;
}

const SiteOrigins& HwOnePageViewController::siteOrigins() {
    if (!siteOrigins_) siteOrigins_ = siteOriginsOfBundle();
    return *siteOrigins_;
}

bool HwOnePageViewController::mainFrameIsSite(const std::string& mainOrigin, std::string_view call) {
    if (pageHasBridge(siteOrigins(), mainOrigin)) return true;
    const std::string shown = mainOrigin.empty() ? std::string("an unknown origin") : mainOrigin;
    if (frameTrust_.firstRefusalFor("main:" + shown)) {
        g_warning("bridge: the page shows %s, which is not the site's: its calls run nothing (%s)",
                  logExcerpt(shown).c_str(), logExcerpt(call).c_str());
    }
    return false;
}

void HwOnePageViewController::handleLegacyBridgeNavigation(const BridgeCall& call) {
    // A "zqbridge:" navigation names no frame: it is the site's only while
    // no frame of another origin is on the page, or on its way in, and the
    // main frame shows the site.
    if (frameTrust_.onlySiteFrames()) {
        if (mainFrameIsSite(addressOrigin(frameTrust_.mainFrameAddress()), call.name)) {
            handleLegacyBridgeCall(call);
        }
    } else if (!frameTrust_.known()) {
        if (frameTrust_.firstRefusalFor("")) {
            g_warning("bridge: no word from the web process extension on this page: %s runs nothing",
                      logExcerpt(call.name).c_str());
        }
    } else {
        for (const std::string& origin : frameTrust_.otherFrameOrigins()) {
            if (frameTrust_.firstRefusalFor(origin)) {
                g_warning("bridge: a frame of %s is on the page and a zqbridge call names no frame: "
                          "%s runs nothing", logExcerpt(origin).c_str(), logExcerpt(call.name).c_str());
            }
        }
        for (const std::string& origin : frameTrust_.loadingOrigins()) {
            if (frameTrust_.firstRefusalFor("loading:" + origin)) {
                g_warning("bridge: a frame from %s is still loading into the page and a zqbridge call "
                          "names no frame: %s runs nothing", logExcerpt(origin).c_str(), logExcerpt(call.name).c_str());
            }
        }
    }
}

}  // namespace velmora
