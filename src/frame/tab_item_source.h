#pragma once
// What a tab's root page names for its tab. The page types implement it, so
// the tab container can ask them without knowing them.
#include <string>

namespace velmora {

class TabItemSource {
public:
    virtual ~TabItemSource() = default;
    virtual const std::string& tabTitle() const = 0;
    virtual const std::string& tabImageName() const = 0;
    virtual const std::string& activeTabImageName() const = 0;
};

}  // namespace velmora
