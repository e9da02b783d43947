#pragma once
// The page-setting and navigation commands of the script bridge (SetGlobal,
// SetHeadBar, GoBack, PopUp, AnimationWay, OpenNewWindow and the others):
// their handlers, run on the page that carried the call.
namespace velmora {

class BridgeCommandRegistry;

void registerPageSettingCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
