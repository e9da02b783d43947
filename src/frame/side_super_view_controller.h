#pragma once
// The screens the drawer menu puts into the drawer's centre (about, code
// scanner) share this base: a back button that puts the main frame back in
// the centre, without the closing animation.
//
// The main frame, the drawer container and the share data of the page on
// screen are the application delegate's; the page controllers that open
// addresses from these screens plug in through SideScreenLinks.
#include "components/view_controller.h"

#include <functional>
#include <memory>
#include <string>

namespace velmora {

struct SideScreenLinks {
    // Makes the drawer-menu web page for an address. When unset, a
    // placeholder screen shows the address.
    std::function<std::shared_ptr<ViewController>(const std::string& url)> makeDrawerPage;
    // Makes the pushed web page for a scanned address. When unset, a
    // placeholder screen shows the address.
    std::function<std::shared_ptr<ViewController>(const std::string& url)> makeScannedPage;
};

// The process's links.
SideScreenLinks& sideScreenLinks();
// A placeholder screen for an address whose page controller is not linked.
std::shared_ptr<ViewController> makeAddressPlaceholder(const std::string& url);

class SideSuperViewController : public ViewController {
public:
    // Makes the left bar button: the "icon_goback" image and the localized
    // "back" title in white, calling goBackView when clicked.
    void addBackBtnItem();
    // Puts the main frame (the application delegate's `currentVC`) back into
    // the drawer's centre, replaced without closing animation. This screen may be released by it: callers must not
    // touch the screen afterwards.
    void goBackView();

protected:
    // Adds the back button; the screen keeps to portrait (the application
    // delegate's `isFull` is cleared).
    void viewDidLoad() override;

    // Alive while the screen is: callbacks check it before calling in.
    const std::shared_ptr<char>& aliveToken() const { return alive_; }

private:
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

// A new view controller that puts `root` in a navigation container coloured
// with the configured title bar colour, as the drawer menu's screens are shown.
std::shared_ptr<ViewController> inSideNavigationContainer(std::shared_ptr<ViewController> root);

class DrawerController;

// Puts `screen`, as the root of a new navigation container, into the drawer's
// centre, closing the drawer with animation: how the drawer menu shows its
// screens, and how a page's scan command shows the scanner. When the
// application delegate holds no main frame yet, the centre replaced here
// becomes it, so "back" always has the frame to return to.
void showInDrawerCentre(DrawerController& drawer, std::shared_ptr<ViewController> screen);

// Whether `controller` is one of the drawer menu's screens in its container.
bool isSideScreenContainer(const ViewController* controller);

// A bundle image by name as a texture (<bundle>/<name>.png and the like);
// null when the bundle has none.
GdkTexture* loadBundleTexture(const std::string& name);

}  // namespace velmora
