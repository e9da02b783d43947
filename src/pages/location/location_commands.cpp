#include "pages/location/location_commands.h"

#include "bridge/bridge_commands.h"
#include "pages/location/location_tracking.h"
#include "pages/page_features.h"

namespace velmora {

std::shared_ptr<PageLocation> makePageLocation(BridgeContext& page) {
    auto location = std::make_shared<PageLocation>();
    if (PageFeatures* features = page.pageFeatures()) location->config = features->ssBase();
    location->answer = [weak = page.weakContext()](double latitude, double longitude) {
        std::shared_ptr<BridgeContext> alive = weak.lock();
        PageFeatures* features = alive ? alive->pageFeatures() : nullptr;
        if (!features) return;
        // The reply function of this moment: a GetScan or
        // SpeechRecognition after GetGPS takes the answer.
        alive->replyPosition(features->laterReplyFunction(), latitude, longitude);
    };
    return location;
}

namespace {

template <typename Action>
CommandHandler onLocation(Action action) {
    return onPageFeatures([action](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
        // The page's configuration copy of this moment.
        page.location().config = page.ssBase();
        action(page, args);
    });
}

}  // namespace

void registerLocationCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("GetGPS", onLocation([](PageFeatures& page, const BridgeArguments& args) {
        page.laterReplyFunction() = args.text;
        page.location().getGPS();
    }));
    registry.setHandler("OpenGPS", onLocation([](PageFeatures& page, const BridgeArguments& args) {
        page.location().openGPS(args.text);
    }));
    registry.setHandler("CloseGPS", onLocation([](PageFeatures& page, const BridgeArguments&) {
        page.location().closeGPS();
    }));
}

void pageLocationDidAppear(BridgeContext& page) {
    PageFeatures* features = page.pageFeatures();
    if (!features) return;
    PageLocation& location = features->location();
    location.config = features->ssBase();
    location.pageDidAppear();
}

void pageLocationWillDisappear(PageLocation* location) {
    if (location) location->pageWillDisappear();
}

}  // namespace velmora
