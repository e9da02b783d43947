#pragma once
// The location commands GetGPS, OpenGPS and CloseGPS, and the page's side of
// its location features: the service is made when the page first appears,
// and hears from it only while the page is on screen.
namespace velmora {

class BridgeCommandRegistry;
class HwOnePageViewController;

void registerLocationCommands(BridgeCommandRegistry& registry);

void pageLocationDidAppear(HwOnePageViewController& page);
void pageLocationWillDisappear(HwOnePageViewController& page);
// The page is being destroyed: tracking that runs goes on without it.
void pageLocationClosed(HwOnePageViewController& page);

}  // namespace velmora
