#pragma once
// A page's device, media and sharing features (the push binding, the share
// sheets, cache clearing, speech recognition, Touch ID, the step count and
// video playback), and the pure rules behind them.
//
// Each page owns one, made on first use; it reaches its page only through
// PageFeatures. Work that finishes later (downloads, the fingerprint check,
// the recogniser, the player) holds the page's weak handle, so it does
// nothing once the page, and with it this object, is gone.
#include "platform/biometric_authenticator.h"
#include "platform/http_client.h"
#include "platform/sdk/speech_sdk.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class MoviePlayer;
class ChoiceAlert;
class PageFeatures;
struct ShareModel;

class PageMedia {
public:
    // `page` owns this object and outlives it.
    explicit PageMedia(PageFeatures& page);
    ~PageMedia();
    PageMedia(const PageMedia&) = delete;
    PageMedia& operator=(const PageMedia&) = delete;

    std::string jsstr;  // the text of the last GetHealthStep
    // A notice with the title, the message and the one button "OK".
    void alert(const std::string& title, const std::string& msg);
    // Binds the stored push client id to the signed-in user's name.
    void PushMsgConfig(const std::string& userName);
    // The share sheet for `model`, anchored to the page's view.
    void shareToShare(const std::shared_ptr<ShareModel>& model);
    // iOSSystemShare: downloads the image, then the desktop share sheet.
    void systemShare(const std::string& text, const std::string& imageAddress, const std::string& link);
    void clearCache();
    // Starts the recogniser view (made on first use); the recognised text
    // answers the page's reply function of that moment.
    void mscVoice();
    sdk::RecognizerView& iflyRecognizerView();
    // UseTouchID with its fields.
    void setzhiwen(const std::vector<std::string>& fields);
    void queryHealthStepCount();
    // OpenVideo with the page's text.
    void openVideo(const std::string& text);
    // The player of the last OpenVideo (null when none or when it left full screen).
    MoviePlayer* moviePlayer() const { return moviePlayer_.get(); }
    // The movie player left full screen: its view goes.
    void playbackDidFinish();

    // ---- Page hooks -----------------------------------------------------------
    // The page appeared: the recogniser view is cancelled, and this page
    // hears it again. Off screen, it hears nothing.
    void pageDidAppear();
    void pageWillDisappear();

private:
    PageFeatures& page_;
    std::unique_ptr<sdk::RecognizerView> recognizer_;
    std::unique_ptr<sdk::RecognizerViewDelegate> speechDelegate_;
    std::unique_ptr<MoviePlayer> moviePlayer_;
    // Image downloads of system shares in flight (several shares may overlap;
    // each shows its own sheet with its own picture).
    std::vector<http::ScopedRequest> shareImageDownloads_;
    std::weak_ptr<ChoiceAlert> systemShareSheet_;
};

// The fingerprint check's prompt over the app window: the reason as title,
// the fallback button and the localized cancel button.
BiometricPrompt fingerprintPrompt();

// Gives the share sheet its window parts: action sheet, progress overlay, clipboard.
void installShareSheetUi();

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
