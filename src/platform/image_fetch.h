#pragma once
// Opening an image a page names as a stream: http and https through the
// app's HTTP session (the body is read as it arrives, so a decoder can work
// while the rest downloads), data: addresses decoded in place; any other
// scheme (file: and the like) fails, so a page cannot make the app read local
// files.
#include <gio/gio.h>

#include <functional>
#include <string>

namespace velmora {

// `stream` (borrowed; null on failure, with a reason for the log). Answers
// later, on the main loop, once; not at all after `cancellable` is cancelled.
using ImageStreamAnswer = std::function<void(GInputStream* stream, const std::string& failure)>;
void openImageStream(const std::string& address, GCancellable* cancellable, ImageStreamAnswer done);

}  // namespace velmora
