#pragma once
// Timers on the main loop behind a small interface, so that code driven by
// time (reminders, indicator ticks, animations) can be exercised against a
// hand-driven clock in tests. A timer is owned by its `Timer` handle:
// destroying or resetting the handle stops it, so an object that owns its
// handles never gets a call after it is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora {

class Timer {
public:
    // What a timer source gives the handle to stop its timer.
    class Control {
    public:
        virtual ~Control() = default;
        virtual void cancel() = 0;
        // Still to fire: a one-shot that has not fired, or a repeating timer
        // that was not stopped.
        virtual bool active() const = 0;
    };

    Timer() = default;
    explicit Timer(std::shared_ptr<Control> control) : control_(std::move(control)) {}
    Timer(Timer&&) noexcept = default;
    Timer& operator=(Timer&& other) noexcept {
        if (this != &other) {
            stop();
            control_ = std::move(other.control_);
        }
        return *this;
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    ~Timer() { stop(); }

    // Stops the timer (if any) and forgets it. Safe from inside its own action.
    void stop() {
        if (auto c = std::move(control_)) c->cancel();
    }
    bool isRunning() const { return control_ && control_->active(); }
    explicit operator bool() const { return isRunning(); }

private:
    std::shared_ptr<Control> control_;
};

class TimerSource {
public:
    virtual ~TimerSource() = default;
    // `action` runs once, `seconds` from now (0 or less: at the next turn).
    virtual Timer startOneShot(double seconds, std::function<void()> action) = 0;
    // `action` runs every `seconds` until the handle stops it.
    virtual Timer startRepeating(double seconds, std::function<void()> action) = 0;

    // GLib timeouts on the default main context.
    static TimerSource& mainLoop();
};

// A clock that moves only when told: `advance` runs every timer that falls due
// on the way, in the order of their due times (ties in the order the timers
// were started), with `now()` at each timer's due time while it runs.
class ManualTimerSource : public TimerSource {
public:
    ManualTimerSource();
    ~ManualTimerSource() override;

    Timer startOneShot(double seconds, std::function<void()> action) override;
    Timer startRepeating(double seconds, std::function<void()> action) override;

    double now() const { return now_; }
    void advance(double seconds);
    // Timers still to fire.
    std::size_t activeCount() const;

    struct Entry;

private:
    Timer start(double seconds, bool repeating, std::function<void()> action);

    double now_ = 0;
    std::uint64_t nextSequence_ = 0;
    std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace velmora
