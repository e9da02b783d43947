#pragma once
// The page controller's state for the device, media and sharing commands,
// and the pure rules behind them.
#include "platform/biometric_authenticator.h"
#include "platform/http_client.h"
#include "platform/sdk/speech_sdk.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class HwOnePageViewController;
class MoviePlayer;
class ChoiceAlert;

struct PageMedia {
    PageMedia();
    ~PageMedia();
    std::unique_ptr<sdk::RecognizerView> recognizer;
    std::unique_ptr<sdk::RecognizerViewDelegate> speechDelegate;
    std::unique_ptr<MoviePlayer> moviePlayer;
    // Image downloads of system shares in flight (several shares may overlap;
    // each shows its own sheet with its own picture).
    std::vector<http::ScopedRequest> shareImageDownloads;
    std::weak_ptr<ChoiceAlert> systemShareSheet;
};

// The fingerprint check's prompt over the app window: the reason as title,
// the fallback button and the localized cancel button.
BiometricPrompt fingerprintPrompt();

// Gives the share sheet its window parts: action sheet, progress overlay, clipboard.
void installShareSheetUi();

// Life-cycle steps of the page for these commands.
void pageMediaDidAppear(HwOnePageViewController& page);
void pageMediaWillDisappear(HwOnePageViewController& page);

// The recognised text of a result list: the keys of its first element, in order.
std::string recognizedText(const std::vector<sdk::RecognitionResult>& results);

// OpenVideo's address: every space removed, then percent-encoded with the
// characters allowed in an address query; a valid "%XX" escape stays as it is.
std::string videoAddress(std::string_view text);

// The share-image file of iOSSystemShare: <Documents>/<appsid>shareImage.
std::string shareImageFileName(const std::optional<std::string>& appsid);

// What UseTouchID does with an outcome code.
enum class TouchIdStep { AnswerYes, LoadFallback, Nothing, AnswerNo };
TouchIdStep touchIdStep(int code, const std::string& fallbackAddress);

}  // namespace velmora
