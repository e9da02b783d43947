/*
 * Runs timer actions on the GLib main loop for the app, and on a hand-driven clock for tests. Both
 * return Timer handles over a Control that the handle cancels. For GLib, the control is shared
 * between the handle and a heap shared_ptr owned by the timeout source, so it lives while either
 * still needs it. For the manual source, `advance` walks the entries and fires the earliest due
 * one at a time. Every action runs through runGuarded, so an exception becomes a GLib warning
 * instead of leaving the callback.
 */
#include "platform/timer_source.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace velmora {
namespace {

void runGuarded(const std::function<void()>& action) {
    // A timer action runs inside a GLib callback: nothing may escape it.
    try {
        if (action) action();
    } catch (const std::exception& e) {
        g_warning("timer action failed: %s", e.what());
    } catch (...) {
        g_warning("timer action failed");
    }
}

// Milliseconds for g_timeout_add: rounded, never negative, never past what
// GLib can count.
guint intervalMilliseconds(double seconds) {
    // Zero or less gives a 0 ms timeout, and so does NaN, because every comparison with NaN is
    // false.
    if (!(seconds > 0)) return 0;  // also NaN
    // 1.5 s gives 1500; 0.0004 s rounds to 0.
    double ms = std::round(seconds * 1000.0);
    if (ms > static_cast<double>(G_MAXUINT)) return G_MAXUINT;
    return static_cast<guint>(ms);
}

class GLibTimerControl : public Timer::Control, public std::enable_shared_from_this<GLibTimerControl> {
public:
    GLibTimerControl(bool repeating, std::function<void()> action) : repeating_(repeating), action_(std::move(action)) {}
    ~GLibTimerControl() override { cancel(); }

    void start(double seconds) {
        // The source keeps the control alive while it may still dispatch.
        auto* self = new std::shared_ptr<GLibTimerControl>(shared_from_this());
        // The destroy notify deletes that heap shared_ptr when the source goes, whether through
        // G_SOURCE_REMOVE or g_source_remove.
        sourceId_ = g_timeout_add_full(G_PRIORITY_DEFAULT, intervalMilliseconds(seconds), &GLibTimerControl::fire, self,
                                       [](gpointer data) { delete static_cast<std::shared_ptr<GLibTimerControl>*>(data); });
    }

    // The id is cleared before removal, so a second cancel, or a dispatch already under way, sees
    // the timer as stopped.
    void cancel() override {
        if (sourceId_ != 0) {
            guint id = sourceId_;
            sourceId_ = 0;
            g_source_remove(id);
        }
    }
    bool active() const override { return sourceId_ != 0; }

private:
    static gboolean fire(gpointer data) {
        // The copy keeps the control alive through the action, even if the action drops its handle
        // and the source's own shared_ptr is deleted.
        std::shared_ptr<GLibTimerControl> self = *static_cast<std::shared_ptr<GLibTimerControl>*>(data);
        if (self->sourceId_ == 0) return G_SOURCE_REMOVE;
        // Cleared before the action runs, so the action sees active() as false and a stop() from
        // inside it does not remove a source GLib is already dropping.
        if (!self->repeating_) self->sourceId_ = 0;  // GLib drops the source when we return
        runGuarded(self->action_);
        // The action may have stopped a repeating timer; the source is gone then.
        return (self->repeating_ && self->sourceId_ != 0) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }

    bool repeating_;
    std::function<void()> action_;
    guint sourceId_ = 0;
};

class GLibTimerSource : public TimerSource {
public:
    Timer startOneShot(double seconds, std::function<void()> action) override { return start(seconds, false, std::move(action)); }
    Timer startRepeating(double seconds, std::function<void()> action) override { return start(seconds, true, std::move(action)); }

private:
    static Timer start(double seconds, bool repeating, std::function<void()> action) {
        auto control = std::make_shared<GLibTimerControl>(repeating, std::move(action));
        control->start(seconds);
        return Timer(control);
    }
};

}  // namespace

TimerSource& TimerSource::mainLoop() {
    // It is never deleted, so no static destruction at exit touches it.
    static GLibTimerSource* source = new GLibTimerSource();  // lives as long as the process
    return *source;
}

// One timer of the manual clock, shared by its handle and entries_: cancel only marks it dead, and
// advance erases it later.
struct ManualTimerSource::Entry : Timer::Control {
    double start = 0;
    double interval = 0;
    double due = 0;
    std::uint64_t firings = 0;
    std::uint64_t sequence = 0;
    bool repeating = false;
    bool live = true;
    std::function<void()> action;

    void cancel() override { live = false; }
    bool active() const override { return live; }
};

ManualTimerSource::ManualTimerSource() = default;
// Handles that outlive the source then report inactive.
ManualTimerSource::~ManualTimerSource() {
    for (auto& e : entries_) e->live = false;
}

Timer ManualTimerSource::startOneShot(double seconds, std::function<void()> action) { return start(seconds, false, std::move(action)); }
Timer ManualTimerSource::startRepeating(double seconds, std::function<void()> action) { return start(seconds, true, std::move(action)); }

Timer ManualTimerSource::start(double seconds, bool repeating, std::function<void()> action) {
    auto e = std::make_shared<Entry>();
    e->start = now_;
    // A repeating timer needs a positive period, or advancing would never end.
    e->interval = std::isfinite(seconds) && seconds > 0 ? seconds : (repeating ? 1e-6 : 0);
    // A one-shot given 0, negative or non-finite seconds is due at now_, so even advance(0) fires
    // it.
    e->due = now_ + e->interval;
    e->repeating = repeating;
    e->sequence = nextSequence_++;
    e->action = std::move(action);
    entries_.push_back(e);
    return Timer(e);
}

void ManualTimerSource::advance(double seconds) {
    // A negative advance counts as 0, so the clock never runs backwards.
    const double target = now_ + std::max(0.0, seconds);
    for (;;) {
        // Re-scanned on each pass because an action can stop timers or start new ones; a new timer
        // that falls due by target fires in this same advance.
        std::erase_if(entries_, [](const std::shared_ptr<Entry>& e) { return !e->live; });
        std::shared_ptr<Entry> next;
        for (auto& e : entries_) {
            if (e->due > target) continue;
            // The earliest due time wins, and equal due times go in start order by sequence.
            if (!next || e->due < next->due || (e->due == next->due && e->sequence < next->sequence)) next = e;
        }
        if (!next) break;
        now_ = std::max(now_, next->due);
        if (next->repeating) {
            // Due times from the start, so that many periods do not drift.
            ++next->firings;
            // A 0.5 s timer started at 0 and advanced by 1.2 fires at 0.5 (next due 1.0), then at
            // 1.0 (next due 1.5, past target).
            next->due = next->start + static_cast<double>(next->firings + 1) * next->interval;
        } else {
            next->live = false;
        }
        runGuarded(next->action);
    }
    // The clock ends exactly at target, even when the last firing was earlier.
    now_ = target;
}

// Dead entries can sit in entries_ until the next advance, so only live ones are counted.
std::size_t ManualTimerSource::activeCount() const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const auto& e) { return e->live; }));
}

}  // namespace velmora
