#pragma once
// The share content of the page on screen: what the share sheet offers.
// One instance is kept for the app (the page controllers fill it whenever a
// page has loaded); the share command makes its own from the page's texts.
#include <optional>
#include <string>

namespace velmora {

struct ShareModel {
    std::optional<std::string> sTitle;    // share title
    std::optional<std::string> sContent;  // share text
    std::optional<std::string> sUrl;      // shared link
    std::optional<std::string> sImage;    // address of the share image
    bool operator==(const ShareModel&) const = default;
};

}  // namespace velmora
