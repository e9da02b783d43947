#pragma once
// Fills the shared bridge registry with the handlers of every command that is
// built. Runs once; later calls do nothing.
namespace velmora {

void installBridgeHandlers();

}  // namespace velmora
