#pragma once
// What a page inside a tab container may ask of it: hide or show the tab bar,
// put a badge on a tab.
// The page finds the nearest container that offers this by walking up its
// parents.
#include "components/view_controller.h"

#include <optional>
#include <string>

namespace velmora {

class TabBarHost {
public:
    virtual ~TabBarHost() = default;
    virtual void setTabBarHidden(bool hidden) = 0;
    virtual bool isTabBarHidden() const = 0;
    // A text badge on tab `index` (absent, "" or "0" remove it); indexes
    // outside the tabs are ignored.
    virtual void setBadgeValue(const std::optional<std::string>& value, int index) {}
};

// The nearest enclosing tab bar host of a controller, or nullptr.
inline TabBarHost* enclosingTabBarHost(const ViewController* controller) {
    for (ViewController* p = controller ? controller->parentViewController() : nullptr; p; p = p->parentViewController()) {
        if (auto* host = dynamic_cast<TabBarHost*>(p)) return host;
    }
    return nullptr;
}

}  // namespace velmora
