#pragma once
// The share content of the page on screen: kept current by the pages at each
// load finish and title change, handed to the share sheet by the drawer menu.
#include <string>
#include <string_view>

namespace velmora {

// The share content a modern page stores at its title changes: a placeholder
// standing for "no content of its own", in every locale.
inline constexpr std::string_view kShareContentPlaceholder = "请输入分享内容";

struct ShareModel {
    std::string sTitle;
    std::string sContent;
    std::string sUrl;
    std::string sImage;
};

}  // namespace velmora
