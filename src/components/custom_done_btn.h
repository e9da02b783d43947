#pragma once
// The launch advertisement's skip button: a dark rounded "跳过" button with a
// red count of the seconds left, which counts down once a second and calls its
// completion when tapped and when the count reaches 0. It knows nothing of the
// advertisement.
#include "platform/timer_source.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>

namespace velmora {

class CustomDoneBtn : public std::enable_shared_from_this<CustomDoneBtn> {
public:
    // A 70×35 button centred where `frame` (x, y, width, height) is centred,
    // counting from `seconds`. The count starts at once.
    static std::shared_ptr<CustomDoneBtn> initWithFrame(const graphene_rect_t& frame, int seconds,
                                                        TimerSource& timers = TimerSource::mainLoop());
    ~CustomDoneBtn();
    CustomDoneBtn(const CustomDoneBtn&) = delete;
    CustomDoneBtn& operator=(const CustomDoneBtn&) = delete;

    void setCompletionHandler(std::function<void()> handler) { completionHandler_ = std::move(handler); }
    const std::function<void()>& completionHandler() const { return completionHandler_; }

    GtkWidget* widget() const { return button_; }
    GtkWidget* timeLab() const { return timeLab_; }
    int fireTime() const { return fireTime_; }
    bool isCounting() const { return timer_.isRunning(); }

    void timeFire();
    void doneBtnClick();

    static constexpr int kWidth = 70;
    static constexpr int kHeight = 35;

private:
    CustomDoneBtn() = default;
    void setupView(int seconds, TimerSource& timers);

    int fireTime_ = 0;
    std::function<void()> completionHandler_;
    GtkWidget* button_ = nullptr;  // we keep a reference
    GtkWidget* timeLab_ = nullptr;
    Timer timer_;
};

}  // namespace velmora
