/*
 * Sets the process's media picker to a desktop picker whose camera step opens the capture screen.
 */
#include "shell/camera_wiring.h"

#include "app/app_delegate.h"
#include "platform/media_picker.h"

namespace velmora {

void installCameraCapture(CameraCaptureScreen::SessionOpener opener, std::function<bool()> cameraPresent) {
    setMediaPicker(std::make_shared<DesktopMediaPicker>(
        [opener = std::move(opener)](GtkWindow*, MediaPicked done) {
            // The GtkWindow argument is unused; the overlay is read at each pick, not at install
            // time.
            CameraCaptureScreen::present(AppDelegate::shared().windowOverlay, opener, std::move(done));
        },
        std::move(cameraPresent)));
}

}  // namespace velmora
