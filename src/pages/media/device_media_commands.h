#pragma once
// The device, media and sharing commands of the script bridge (PushMsgConfig,
// Share, iOSSystemShare, ClearCache, SpeechRecognition, GetHealthStep,
// UseTouchID, the audio commands, VolumeVideo and OpenVideo): their
// handlers, run on the page that carried the call.
namespace velmora {

class BridgeCommandRegistry;

void registerDeviceMediaCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
