/*
 * Installs every bridge command handler in the shared registry once per process: the static flag
 * turns later calls into no-ops. Immediate answers go first, from device readings, the stored push
 * client id and the WeChat SDK. Each command group then registers its own handlers, and finally
 * window notices and the side-screen page factories are set up.
 */
#include "pages/bridge_handlers.h"

#include "components/window_notices.h"
#include "config/strings_xml.h"

#include "pages/ble_commands.h"
#include "pages/bridge_answers.h"
#include "pages/bridge_commands.h"
#include "pages/contact_commands.h"
#include "pages/device_media_commands.h"
#include "pages/feature_service_commands.h"
#include "pages/location_commands.h"
#include "pages/messaging_commands.h"
#include "pages/page_setting_commands.h"
#include "pages/payment_commands.h"
#include "pages/image_preview.h"
#include "pages/scan_commands.h"
#include "pages/upload_commands.h"
#include "platform/device_readings.h"
#include "platform/sdk/sdks.h"

namespace velmora {

void installBridgeHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    BridgeCommandRegistry& registry = BridgeCommandRegistry::shared();

    ImmediateAnswerSources sources;
    sources.vendorIdentifier = [] {
        // A bundle without an app id still asks for the vendor identifier, passing an empty
        // string.
        return deviceReadings().vendorIdentifier(StringsXML::getStringXmlBase().appsid().value_or(""));
    };
    sources.wifiNetworkName = [] { return deviceReadings().wifiNetworkName(); };
    sources.pushClientId = lentPushClientId;
    sources.weChatInstalled = [] { return sdk::sdks().weChat->isInstalled(); };
    // allContacts stays empty, so this step registers nothing for ContactAll and leaves it to
    // registerContactCommands.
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
    installWindowNotices();
    linkSideScreenPages();
}

}  // namespace velmora
