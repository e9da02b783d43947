#pragma once
// Gives the app's media picker its camera: the capture screen over the
// application window.
#include "frame/camera_capture_screen.h"

#include <functional>

namespace velmora {

// The process's picker becomes the desktop one with the capture screen,
// shown in the delegate's window overlay. The screen opens its session with
// `opener` (the default camera when empty); `cameraPresent` says whether
// there is a camera (GStreamer's device monitor when empty). Tests give both.
void installCameraCapture(CameraCaptureScreen::SessionOpener opener = nullptr,
                          std::function<bool()> cameraPresent = nullptr);

}  // namespace velmora
