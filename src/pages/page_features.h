#pragma once
// What a page feature and its bridge commands reach of the page that carried
// the call: the page's feature objects and the few parts of the page they
// act on. The page controller implements it; a command gets it from
// BridgeContext::pageFeatures(), so no command depends on the controller.
#include "bridge/bridge_commands.h"

#include <glib.h>

#include <string>

namespace velmora {

class CustomNavigationController;
class DrawerController;
class HwOnePageViewController;
class PageLocation;
class StringsXmlBase;

class PageFeatures {
public:
    // The page's configuration copy of this moment.
    virtual const StringsXmlBase& ssBase() const = 0;
    // The reply function kept for an answer that comes later (GetScan,
    // SpeechRecognition, GetGPS: the last one set answers).
    virtual std::string& laterReplyFunction() = 0;
    // The page's location features, made on first use.
    virtual PageLocation& location() = 0;
    // The navigation container the page sits in, and the drawer that holds
    // it (null when none).
    virtual CustomNavigationController* navigationContainer() const = 0;
    virtual DrawerController* drawerContainer() const = 0;
    // The page controller itself, for the features whose work still lives
    // in it: payment and login, media and sharing, uploads and the image
    // preview, page settings.
    virtual HwOnePageViewController& pageController() = 0;

protected:
    ~PageFeatures() = default;
};

// A handler that runs `action` with the features of the page that carried
// the call; a call from something that is not a page is logged and does
// nothing.
template <typename Action>
CommandHandler onPageFeatures(Action action) {
    return [action](BridgeContext& context, const BridgeArguments& args) {
        PageFeatures* features = context.pageFeatures();
        if (!features) {
            g_message("bridge: a page command reached something that is not a page");
            return;
        }
        action(context, *features, args);
    };
}

}  // namespace velmora
