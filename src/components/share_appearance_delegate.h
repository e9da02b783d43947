#pragma once
// The look the sharing SDK's own screens get before they show and before they
// turn: white title-bar buttons, a bold white title, and the app's
// navigation-bar picture as the title bar's background.
#include "platform/sdk/sharing_sdk.h"

#include <string>

namespace velmora {

// The navigation-bar picture for a device kind, orientation and screen
// height. The desktop counts as a phone; landscape means wider than tall.
std::string navigationBarImageName(bool tablet, bool landscape, double screenHeight);

class ShareAppearanceDelegate : public sdk::ShareViewAppearance {
public:
    // The picture applied last (tests).
    const std::string& lastImageName() const { return lastImageName_; }

    // `screen` is the SDK's screen: a GtkWindow whose title bar is styled.
    void viewWillShow(GtkWidget* screen) override;
    // `orientation`: 0 portrait, 1 landscape.
    void viewWillRotate(GtkWidget* screen, int orientation) override;

private:
    void applyBackground(GtkWidget* screen, bool landscape);
    std::string lastImageName_;
};

}  // namespace velmora
