#pragma once
// Fills the shared bridge registry with the handlers of every command that is
// built, and links the screens that open pages (drawer rows, scanned
// addresses) to the page types. Runs once; later calls do nothing.
namespace velmora {

void installBridgeHandlers();

}  // namespace velmora
