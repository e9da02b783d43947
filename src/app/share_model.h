#pragma once
// The share content of the page on screen: kept current by the pages at each
// load finish and title change, handed to the share sheet by the drawer menu.
#include <string>

namespace velmora {

struct ShareModel {
    std::string sTitle;
    std::string sContent;
    std::string sUrl;
    std::string sImage;
};

}  // namespace velmora
