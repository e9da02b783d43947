/*
 * Wraps a page action into a command handler that finds the page through the context's page
 * features; when there is none, it logs a warning and does nothing.
 */
#include "pages/bridge/page_command_handler.h"

#include "pages/page_features.h"

#include <glib.h>

namespace velmora {

CommandHandler onPage(PageAction action) {
    return [action](BridgeContext& context, const BridgeArguments& args) {
        PageFeatures* page = context.pageFeatures();
        if (!page) {
            g_warning("bridge: a page command reached something that is not a page");
            return;
        }
        action(page->pageController(), args);
    };
}

}  // namespace velmora
