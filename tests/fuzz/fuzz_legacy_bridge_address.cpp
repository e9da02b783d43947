// fuzz max_len: 1048832 (a navigation address of 1 MiB)
// The legacy engine's bridge address cut ("zqbridge:%23%23//NAME/?ARGUMENTS")
// and the image-tap address ("zqbridge:zqimg" LIST "$$" IMAGE), from any
// navigation address.
#include "bridge/bridge_commands.h"
#include "pages/images/image_browser_model.h"
#include "pages/legacy_policy.h"
#include "support/fuzz_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view address(reinterpret_cast<const char*>(data), size);
    const LegacyBridgeAddress cut = parseLegacyBridgeAddress(address);
    if (cut.kind == LegacyBridgeKind::Call) {
        // The call's name and text are pieces of the address.
        if (cut.call.name.size() > address.size() ||
            cut.call.argumentText.size() > address.size()) {
            fuzz::finding("legacy bridge: a call cut from nothing");
        }
        if (const CommandSpec* command = findBridgeCommand(cut.call.name)) {
            (void)parseArguments(*command, WebEngine::Legacy, cut.call.argumentText);
        }
    }
    // A tap's list goes on to picShow's reading and log lines.
    const ImagePreviewAddress preview = parseImagePreviewAddress(address);
    if (preview.kind == ImagePreviewKind::Preview) {
        (void)readImagePreviewList(preview.imageList, preview.currentImage).description();
    }
    return 0;
}
