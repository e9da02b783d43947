#pragma once
// The five Contact commands, served by the contacts service: ContactAll
// answers the whole list once access and the address book are settled;
// ContactSelect presents the picker over the app window; ContactAdd,
// ContactDelete and ContactUpdate answer 1 or 0 later.
#include "bridge/bridge_commands.h"

namespace velmora {

void registerContactCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
