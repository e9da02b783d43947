#include "pages/bridge/page_command_handler.h"

#include "pages/hw_one_page_view_controller.h"

#include <glib.h>

namespace velmora {

CommandHandler onPage(PageAction action) {
    return [action](BridgeContext& context, const BridgeArguments& args) {
        auto* page = dynamic_cast<HwOnePageViewController*>(&context);
        if (!page) {
            g_warning("bridge: a page command reached something that is not a page");
            return;
        }
        action(*page, args);
    };
}

}  // namespace velmora
