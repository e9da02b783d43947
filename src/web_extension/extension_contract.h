#pragma once
// What the app and its web-process extension say to each other, written once
// for both sides. The extension is built against WebKit's web-process headers
// and the app against the UI-process ones, which cannot meet in one file: this
// one includes neither (GLib at most), nor anything of the app's layers.
#include <string_view>

namespace velmora::extension_contract {

// Initialisation data the app gives the extension: the bridge's handler names.
inline constexpr const char* kHandlerNamesType = "as";

// The handler the modern engine's pages register in the page world. It marks
// a page whose frames get the bridge's handlers from the extension; no
// command answers it.
inline constexpr const char* kMarkerHandler = "velmoraBridge";

// A bridge call, stamped with its frame: (handler name, body, from the main
// frame, the frame's origin, the main frame's origin). The body is a text, a
// number, a boolean, or () for any other value. A main frame's stamp carries
// its address in place of its origin; a sub-frame's main origin is empty
// when the frame may not read it.
inline constexpr const char* kBridgeCallMessage = "velmora.bridge";
inline constexpr const char* kBridgeCallType = "(svbss)";

// The frames of a page: (the main frame's address, the origins of the frames
// that are not the site's). Sent again whenever either changes.
inline constexpr const char* kFramesMessage = "velmora.frames";
inline constexpr const char* kFramesType = "(sas)";

// The site's own frames: the main frame, and a sub-frame whose origin is the
// main frame's and not an opaque one ("null": sandboxed, data:).
inline bool isSiteFrame(bool isMainFrame, std::string_view origin, std::string_view mainOrigin) {
    if (isMainFrame) return true;
    return !origin.empty() && origin != "null" && origin == mainOrigin;
}

}  // namespace velmora::extension_contract
