/*
 * Gives each page a location object made on first use and wires the GPS commands and the page's
 * appear, disappear and close events to it. The location's answer holds the page weakly and
 * replies to the page's jsMethodNameStr as it stands when the position arrives. Each command and
 * the appear event first copy the page's current ssBase into the location's configuration.
 */
#include "pages/bridge/location_commands.h"

#include "bridge/bridge_commands.h"
#include "pages/hw_one_page_view_controller.h"
#include "pages/location_tracking.h"

#include <glib.h>

namespace velmora {

PageLocation& HwOnePageViewController::location() {
    // Made on first use. The answer captures a weak pointer, so the location never keeps the page
    // alive, and positions that arrive after the page has gone are dropped.
    if (!location_) {
        location_ = std::make_shared<PageLocation>();
        location_->config = ssBase_;
        std::weak_ptr<HwOnePageViewController> weak = weak_from_this();
        location_->answer = [weak](double latitude, double longitude) {
            auto page = weak.lock();
            if (!page) return;
            // The reply function of this moment: a GetScan or
            // SpeechRecognition after GetGPS takes the answer.
            page->replyPosition(page->jsMethodNameStr, latitude, longitude);
        };
    }
    return *location_;
}

namespace {

using LocationAction = void (*)(HwOnePageViewController&, const BridgeArguments&);

CommandHandler onPage(LocationAction action) {
    return [action](BridgeContext& context, const BridgeArguments& args) {
        // A context that is not this page type is ignored without any log.
        auto* page = dynamic_cast<HwOnePageViewController*>(&context);
        if (!page) return;
        // The page's configuration copy of this moment.
        page->location().config = page->ssBase();
        action(*page, args);
    };
}

}  // namespace

void registerLocationCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("GetGPS", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        // Stores the reply function before starting, since the position arrives later through the
        // location's answer.
        page.jsMethodNameStr = args.text;
        page.location().getGPS();
    }));
    registry.setHandler("OpenGPS", onPage([](HwOnePageViewController& page, const BridgeArguments& args) {
        page.location().openGPS(args.text);
    }));
    registry.setHandler("CloseGPS", onPage([](HwOnePageViewController& page, const BridgeArguments&) {
        page.location().closeGPS();
    }));
}

void pageLocationDidAppear(HwOnePageViewController& page) {
    PageLocation& location = page.location();
    location.config = page.ssBase();
    location.pageDidAppear();
}

void pageLocationWillDisappear(HwOnePageViewController& page) {
    // Does not create the location when the page never made one.
    if (PageLocation* location = page.locationIfMade()) location->pageWillDisappear();
}

// Moves the page's shared pointer out, so the page no longer holds its location once it is closed.
void pageLocationClosed(HwOnePageViewController& page) { PageLocation::pageClosed(std::move(page.location_)); }

}  // namespace velmora
