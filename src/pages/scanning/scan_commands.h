#pragma once
// The scanner commands: Scan opens the scanner in the drawer's centre; GetScan
// does the same and answers the page with the scanned text.
namespace velmora {

class BridgeCommandRegistry;
void registerScanCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
