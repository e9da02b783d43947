/*
 * Two speech SDK implementations: one that logs every call as unavailable and fails recognition,
 * and one that records calls in an SdkCallLog and plays a test script. A view made by the
 * recording SDK adds itself to the SDK's views list when it is built and removes itself when it is
 * destroyed. Its start() copies the script and hands one delivery per later loop turn to whatever
 * delegate the view has at that moment, counting each in delivered. All later work goes through
 * whileAlive with the view's own alive_ token, and the lambdas capture the view's this pointer.
 */
#include "platform/sdk/speech_sdk.h"

#include "platform/later_turn.h"

#include <glib.h>

#include <algorithm>
#include <functional>

namespace velmora::sdk {

namespace {

// Runs `work` on a later loop turn while `alive` holds.
void whileAlive(const std::shared_ptr<bool>& alive, std::function<void()> work) {
    onLaterTurnWhile(alive, std::move(work), "speech recogniser answer");
}

// Setters are ignored. start() logs, returns false and reports kNotAvailableError on a later turn.
class UnavailableRecognizerView final : public RecognizerView {
public:
    void setDelegate(RecognizerViewDelegate* delegate) override { delegate_ = delegate; }
    void setParameter(const std::string&, const std::string&) override {}
    void setFinishButtonTitle(const std::string&) override {}
    void setFinishButtonFontSize(double) override {}
    bool start() override {
        logUnavailable("speech", "start");
        // The delegate is read when the turn runs, not when start() is called, so a delegate set
        // after start() still hears the error. With none set, the error is dropped.
        whileAlive(alive_, [this] {
            if (delegate_) delegate_->onError(UnavailableSpeechSdk::kNotAvailableError);
        });
        return false;
    }
    void cancel() override {}

private:
    RecognizerViewDelegate* delegate_ = nullptr;
    // This is the condition handed to whileAlive. The token exists exactly as long as the view
    // does.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class RecordingRecognizerView final : public RecognizerView {
public:
    // Both log and sdk are held by reference, so the SDK and its log must outlive every view they
    // make.
    RecordingRecognizerView(SdkCallLog& log, RecordingSpeechSdk& sdk) : log_(log), sdk_(sdk) {
        sdk_.views.push_back(this);
    }
    ~RecordingRecognizerView() override {
        auto& views = sdk_.views;
        // Erase-remove drops every entry equal to this view, so the list never keeps a pointer to
        // a destroyed view.
        views.erase(std::remove(views.begin(), views.end(), this), views.end());
    }
    void setDelegate(RecognizerViewDelegate* delegate) override { delegate_ = delegate; }
    RecognizerViewDelegate* delegate() const { return delegate_; }
    void setParameter(const std::string& value, const std::string& key) override {
        log_.record("speech", "setParameter", {value, key});
    }
    void setFinishButtonTitle(const std::string& title) override {
        log_.record("speech", "setFinishButtonTitle", {title});
    }
    void setFinishButtonFontSize(double points) override {
        // The size is truncated toward zero in the log, so 14.7 is logged as "14".
        log_.record("speech", "setFinishButtonFontSize", {std::to_string(static_cast<int>(points))});
    }
    bool start() override {
        log_.record("speech", "start");
        // Each delivery on a turn of its own, in order.
        scheduleNext(std::make_shared<std::vector<RecordingSpeechSdk::Delivery>>(sdk_.script));
        return true;
    }
    void cancel() override { log_.record("speech", "cancel"); }

private:
    void scheduleNext(std::shared_ptr<std::vector<RecordingSpeechSdk::Delivery>> remaining) {
        // An empty script, or its end, schedules nothing. start() still returned true.
        if (remaining->empty()) return;
        // A weak copy of the token lets the lambda check after delivering whether the view still
        // exists, without touching the view itself.
        std::weak_ptr<bool> alive = alive_;
        whileAlive(alive_, [this, remaining, alive] {
            // Each turn takes the front entry and erases it, so deliveries follow script order.
            RecordingSpeechSdk::Delivery d = remaining->front();
            remaining->erase(remaining->begin());
            // The count rises before delivery, so it also counts deliveries that find no delegate.
            ++sdk_.delivered;
            RecordingSpeechSdk::deliver(*this, d);
            if (alive.lock()) scheduleNext(remaining);  // the delegate may have dropped the view
        });
    }

    SdkCallLog& log_;
    RecordingSpeechSdk& sdk_;
    RecognizerViewDelegate* delegate_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// Parent and position are ignored.
std::unique_ptr<RecognizerView> UnavailableSpeechSdk::createRecognizerView(GtkWidget*, double, double) {
    return std::make_unique<UnavailableRecognizerView>();
}

std::unique_ptr<RecognizerView> RecordingSpeechSdk::createRecognizerView(GtkWidget*, double x, double y) {
    // Coordinates are truncated in the log, so (120.9, 40.2) is logged as "120", "40".
    log_.record("speech", "createRecognizerView", {std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y))});
    return std::make_unique<RecordingRecognizerView>(log_, *this);
}

// Only a RecordingRecognizerView's delegate can be reached. Any other view, or a view with no
// delegate, drops the delivery.
void RecordingSpeechSdk::deliver(RecognizerView& view, const Delivery& delivery) {
    auto* recording = dynamic_cast<RecordingRecognizerView*>(&view);
    RecognizerViewDelegate* delegate = recording ? recording->delegate() : nullptr;
    if (!delegate) return;
    // A set error wins: the results and isLast in the same delivery are ignored.
    if (delivery.error) delegate->onError(*delivery.error);
    else delegate->onResults(delivery.results, delivery.isLast);
}

// The unavailable SDK's setup calls only log that they are unavailable.
void UnavailableSpeechSdk::setLogLevel(int) { logUnavailable("speech", "setLogLevel"); }
void UnavailableSpeechSdk::setShowsConsoleLog(bool) { logUnavailable("speech", "setShowsConsoleLog"); }
void UnavailableSpeechSdk::setLogFolder(const std::string&) { logUnavailable("speech", "setLogFolder"); }
bool UnavailableSpeechSdk::createUtility(const std::string&) {
    logUnavailable("speech", "createUtility");
    return false;
}

void RecordingSpeechSdk::setLogLevel(int level) { log_.record("speech", "setLogLevel", {std::to_string(level)}); }
void RecordingSpeechSdk::setShowsConsoleLog(bool shows) {
    log_.record("speech", "setShowsConsoleLog", {flagText(shows)});
}
void RecordingSpeechSdk::setLogFolder(const std::string& folder) {
    log_.record("speech", "setLogFolder", {folder});
}
bool RecordingSpeechSdk::createUtility(const std::string& parameters) {
    log_.record("speech", "createUtility", {parameters});
    // Answers whatever the test put in utilityAnswer, which is true unless changed.
    return utilityAnswer;
}

}  // namespace velmora::sdk
