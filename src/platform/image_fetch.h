#pragma once
// Fetching the bytes of an image a page names: http and https through the
// HTTP client, data: addresses decoded in place; any other scheme (file:,
// and the like) fails, so a page cannot make the app read local files.
#include "platform/http_client.h"

#include <functional>
#include <optional>
#include <string>

namespace velmora {

// The bytes, or nothing with a reason for the log. Answers later, on the
// main loop; a cancelled handle never answers.
using ImageBytesAnswer = std::function<void(std::optional<std::string> bytes, const std::string& failure)>;
http::RequestHandle fetchImageBytes(const std::string& address, ImageBytesAnswer done);

}  // namespace velmora
