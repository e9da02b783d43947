/*
 * Fills the shared bridge registry once. It first gives the immediate-answer handlers their
 * sources of device readings, then has each command group register its own handlers. The static
 * flag makes any repeat call return at once.
 */
#include "pages/bridge/bridge_handlers.h"

#include "config/strings_xml.h"

#include "bridge/bridge_answers.h"
#include "bridge/bridge_commands.h"
#include "pages/bluetooth/ble_commands.h"
#include "pages/bridge/feature_service_commands.h"
#include "pages/contacts/contact_commands.h"
#include "pages/images/image_preview.h"
#include "pages/images/upload_commands.h"
#include "pages/location/location_commands.h"
#include "pages/media/device_media_commands.h"
#include "pages/messaging/messaging_commands.h"
#include "pages/payment/payment_commands.h"
#include "pages/scanning/scan_commands.h"
#include "pages/settings/page_setting_commands.h"
#include "platform/device_readings.h"
#include "platform/sdk/sdks.h"

namespace velmora {

void installBridgeHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    BridgeCommandRegistry& registry = BridgeCommandRegistry::shared();

    // Each source is a callable that runs when a command asks, not at install time; the vendor
    // identifier uses the app id from strings.xml, or an empty id when none is set.
    ImmediateAnswerSources sources;
    sources.vendorIdentifier = [] {
        return deviceReadings().vendorIdentifier(StringsXML::getStringXmlBase().appsid().value_or(""));
    };
    // The Wi-Fi network name is not returned; it is handed to the answer callback, which the
    // readings may call later.
    sources.wifiNetworkName = [](ReadingAnswer answer) { deviceReadings().wifiNetworkName(std::move(answer)); };
    sources.pushClientId = lentPushClientId;
    // The WeChat check asks the SDK each time the command runs.
    sources.weChatInstalled = [] { return sdk::sdks().weChat->isInstalled(); };
    installImmediateAnswerHandlers(registry, sources);
    registerPageSettingCommands(registry);
    registerScanCommands(registry);
    registerUploadCommands(registry);
    registerImagePreviewCommands(registry);
    registerDeviceMediaCommands(registry);
    registerFeatureServiceCommands(registry);
    registerBleCommands(registry);
    registerMessagingCommands(registry);
    registerLocationCommands(registry);
    registerContactCommands(registry);
    registerPaymentCommands(registry);
}

}  // namespace velmora
