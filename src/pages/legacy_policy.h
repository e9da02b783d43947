#pragma once
// The legacy engine's navigation decision, as a pure function: every request
// the legacy web view is about to load is answered load or not, with the
// ordered effects the page controller then carries out (copy protection
// scripts, address bookkeeping, the secure keyboard, a bridge call, the image
// preview, a store sheet, a page opened by link parameters).
#include "bridge/bridge_commands.h"
#include "pages/link_parameters.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velmora {

struct LegacyNavigationRequest {
    std::string address;  // the request's absolute address
    std::string host;     // its host (empty when it has none)
    std::string scheme;   // its scheme, lower case

    // Fills host and scheme from the address.
    static LegacyNavigationRequest fromAddress(std::string address);
};

struct LegacyPageState {
    std::optional<std::string> isCopy;  // the configuration's IsCopy, read for this request
    std::string secureKeyboardHost;     // the bank keyboard's marker host; empty: none
};

namespace legacy_effect {
// Evaluate a script in the legacy web view (copy protection).
struct EvaluateScript { std::string script; bool operator==(const EvaluateScript&) const = default; };
// Empty the page's script-given title.
struct ClearCustomTitle { bool operator==(const ClearCustomTitle&) const = default; };
// Set both the current and the share address.
struct UpdateAddresses { std::string address; bool operator==(const UpdateAddresses&) const = default; };
// Show the secure keyboard for the request (its address), give it the legacy
// web view and add one more single-tap recogniser (handleSingleTap) to the
// page's view.
struct ShowSecureKeyboard {
    std::string address;
    bool operator==(const ShowSecureKeyboard&) const = default;
};
// Run a legacy bridge call (the dispatch checks the legacy command list).
struct RunBridgeCommand { BridgeCall call; bool operator==(const RunBridgeCommand&) const = default; };
// Pop the top page of the navigation stack without animation.
struct PopTopPage { bool operator==(const PopTopPage&) const = default; };
// Open the image preview: the image list JSON and the tapped image's address,
// both still percent-encoded.
struct ShowImagePreview {
    std::string imageList, currentImage;
    bool operator==(const ShowImagePreview&) const = default;
};
// Stop the legacy web view's loading.
struct StopLoading { bool operator==(const StopLoading&) const = default; };
// Present the store product sheet for the item.
struct OpenStoreSheet { std::string itemId; bool operator==(const OpenStoreSheet&) const = default; };
// Push a new page configured by link parameters, without animation.
struct OpenLinkParameterPage {
    LinkParameters parameters;
    bool operator==(const OpenLinkParameterPage&) const = default;
};
}  // namespace legacy_effect

using LegacyEffect = std::variant<legacy_effect::EvaluateScript, legacy_effect::ClearCustomTitle,
                                  legacy_effect::UpdateAddresses, legacy_effect::ShowSecureKeyboard,
                                  legacy_effect::RunBridgeCommand, legacy_effect::PopTopPage,
                                  legacy_effect::ShowImagePreview, legacy_effect::StopLoading,
                                  legacy_effect::OpenStoreSheet, legacy_effect::OpenLinkParameterPage>;

struct LegacyNavigationDecision {
    bool allow = true;                  // load the request or not
    std::vector<LegacyEffect> effects;  // in the order to carry them out
};

// The two copy-protection scripts, evaluated in this order.
inline constexpr std::string_view kDisableUserSelectScript = "document.documentElement.style.webkitUserSelect='none';";
inline constexpr std::string_view kDisableTouchCalloutScript =
    "document.documentElement.style.webkitTouchCallout='none';";

LegacyNavigationDecision decideLegacyNavigation(const LegacyNavigationRequest& request, const LegacyPageState& page);

// The image-preview tap address "zqbridge:zqimg" LIST "$$" IMAGE.
enum class ImagePreviewKind { NotImagePreview, Malformed, Preview };
struct ImagePreviewAddress {
    ImagePreviewKind kind = ImagePreviewKind::NotImagePreview;
    std::string imageList, currentImage;
};
ImagePreviewAddress parseImagePreviewAddress(std::string_view address);

}  // namespace velmora
