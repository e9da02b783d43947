#pragma once
// A bridge command handler that runs an action on the page that carried the
// call (and logs a call that did not come from a page).
#include "bridge/bridge_commands.h"

namespace velmora {

class HwOnePageViewController;

using PageAction = void (*)(HwOnePageViewController&, const BridgeArguments&);
CommandHandler onPage(PageAction action);

}  // namespace velmora
