#pragma once
// The speech recognition SDK as the start-up sets it up: logging, then the
// SDK's utility made from a parameter text ("appid=…,timeout=…").
#include "platform/sdk/sdk_call_log.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _GtkWidget GtkWidget;

namespace velmora::sdk {

// One recognition result: the recognised text pieces (with the SDK's
// confidence text), in the order the SDK delivered them.
using RecognitionResult = std::vector<std::pair<std::string, std::string>>;

// Who hears a recogniser view's outcome.
class RecognizerViewDelegate {
public:
    virtual ~RecognizerViewDelegate() = default;
    virtual void onResults(const std::vector<RecognitionResult>& results, bool isLast) = 0;
    virtual void onError(int code) = 0;
};

// The SDK's recogniser view: shown over a parent view while it listens.
// Outcomes reach the delegate on the main loop, later; with no delegate set
// they are dropped.
class RecognizerView {
public:
    virtual ~RecognizerView() = default;
    virtual void setDelegate(RecognizerViewDelegate* delegate) = 0;
    virtual void setParameter(const std::string& value, const std::string& key) = 0;
    virtual void setFinishButtonTitle(const std::string& title) = 0;
    virtual void setFinishButtonFontSize(double points) = 0;
    virtual bool start() = 0;
    virtual void cancel() = 0;

    static constexpr const char* kDomainKey = "domain";
    static constexpr const char* kResultTypeKey = "result_type";
};

class SpeechSdk {
public:
    virtual ~SpeechSdk() = default;
    virtual void setLogLevel(int level) = 0;  // the start-up uses kLogLevelLow
    virtual void setShowsConsoleLog(bool shows) = 0;
    virtual void setLogFolder(const std::string& folder) = 0;
    // Makes the SDK's utility; whether it could.
    virtual bool createUtility(const std::string& parameters) = 0;
    // A recogniser view centred on (x, y) of `parent` (which may be null).
    virtual std::unique_ptr<RecognizerView> createRecognizerView(GtkWidget* parent, double x, double y) = 0;

    static constexpr int kLogLevelLow = 7;
};

class UnavailableSpeechSdk : public SpeechSdk {
public:
    void setLogLevel(int) override;
    void setShowsConsoleLog(bool) override;
    void setLogFolder(const std::string&) override;
    bool createUtility(const std::string&) override;  // false
    // Its views log and report error 20001 ("not available") on a later loop turn.
    std::unique_ptr<RecognizerView> createRecognizerView(GtkWidget* parent, double x, double y) override;
    static constexpr int kNotAvailableError = 20001;
};

class RecordingSpeechSdk : public SpeechSdk {
public:
    explicit RecordingSpeechSdk(SdkCallLog& log) : log_(log) {}
    void setLogLevel(int level) override;
    void setShowsConsoleLog(bool shows) override;
    void setLogFolder(const std::string& folder) override;
    bool createUtility(const std::string& parameters) override;
    std::unique_ptr<RecognizerView> createRecognizerView(GtkWidget* parent, double x, double y) override;

    bool utilityAnswer = true;

    // What a started view delivers, on later loop turns, one call after the
    // other: results (several calls, each a list of results) or an error.
    struct Delivery {
        std::vector<RecognitionResult> results;
        bool isLast = true;
        std::optional<int> error;  // set: an error instead of results
    };
    std::vector<Delivery> script;
    // Deliveries made so far, to a delegate or not (test side): a test waits
    // for a script's last one before it checks that nothing more answered.
    std::size_t delivered = 0;
    // The views made so far (test side); a view leaves the list when it goes.
    std::vector<RecognizerView*> views;
    // Delivers to the delegate the view has now (test side), at once.
    static void deliver(RecognizerView& view, const Delivery& delivery);

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
