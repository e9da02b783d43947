#pragma once
// The eighteen Bluetooth LE bridge commands: each calls the shared Kble with
// the fields its argument rule cut, answers at once from the service's cached
// state, or sets the service's callback property so that the answer that
// comes later becomes a reply in the page that asked.
#include "bridge/bridge_commands.h"

namespace velmora {

void registerBleCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
