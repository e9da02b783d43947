#pragma once
// The location commands GetGPS, OpenGPS and CloseGPS, and the page's side of
// its location features: the service is made when the page first appears,
// and hears from it only while the page is on screen.
#include <memory>

namespace velmora {

class BridgeCommandRegistry;
class BridgeContext;
class PageLocation;

void registerLocationCommands(BridgeCommandRegistry& registry);

// The location features of `page` (a page: its pageFeatures() is set). A
// one-shot answer goes to the page's reply function of that moment, and only
// while the page exists.
std::shared_ptr<PageLocation> makePageLocation(BridgeContext& page);

// The page appeared (with its configuration copy of this moment) or goes
// off screen.
void pageLocationDidAppear(BridgeContext& page);
void pageLocationWillDisappear(PageLocation* location);

}  // namespace velmora
