#pragma once
// The launch advertisement for the next launch: asks the Velmora
// advertisement service (the configured `serveripaddress`) for this app's
// record and stores its image, display time and link, which the next start
// shows. Every failure is only logged: what the last good refresh stored
// stays.
#include "platform/http_client.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// The stored advertisement image of the app id `appsid`:
// <Documents>/<appsid>launchImage.
std::filesystem::path launchImageFile(const std::string& appsid);
// The user default holding the advertised link: "<appsid>iconlink".
std::string launchImageLinkKey(const std::string& appsid);
// The query address: the base unchanged, the app id escaped as a query value.
std::string launchImageQueryUrl(const std::string& serverBase, const std::string& appsid);
// Keeps a whole image (PNG bytes) as the advertisement with its link (a
// missing link removes the stored one); a stop midway leaves an image with its
// own link or none. False, with a log line, when the image cannot be written;
// the old image and link stay.
bool storeLaunchImage(const std::string& appsid, const std::string& png, const std::optional<std::string>& link);

// Runs one refresh; `done` (optional) runs once everything the refresh does
// is finished, on the main loop.
void loadLaunchImageFromServer(std::function<void()> done = {});

}  // namespace velmora
