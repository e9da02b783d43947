#pragma once
// The launch advertisement for the next launch: asks the Velmora
// advertisement service (the configured `serveripaddress`) for this app's
// record and stores its image, display time and link, which the next start
// shows. Every failure is only logged: what the last good refresh stored
// stays.
#include "platform/http_client.h"

#include <filesystem>
#include <functional>
#include <string>

namespace velmora {

// The stored advertisement image of the app id `appsid`:
// <Documents>/<appsid>launchImage.
std::filesystem::path launchImageFile(const std::string& appsid);
// The user default holding the advertised link: "<appsid>iconlink".
std::string launchImageLinkKey(const std::string& appsid);
// The query address: the base unchanged, the app id escaped as a query value.
std::string launchImageQueryUrl(const std::string& serverBase, const std::string& appsid);

// Runs one refresh; `done` (optional) runs once everything the refresh does
// is finished, on the main loop.
void loadLaunchImageFromServer(std::function<void()> done = {});

}  // namespace velmora
