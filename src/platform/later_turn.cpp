/*
 * Queues work on the default main context at idle priority; each Job is heap-allocated, run once
 * by the idle callback with any exception logged under its label, and freed by the source's
 * destroy notifier.
 */
#include "platform/later_turn.h"

#include <glib.h>

#include <exception>

namespace velmora {

namespace {

struct Job {
    std::function<void()> work;
    const char* what;
    bool guarded;
    std::weak_ptr<void> alive;
};

void schedule(Job* job) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            // A guarded job whose owner has expired returns without running; its Job is still
            // freed by the destroy notifier.
            if (j->guarded && j->alive.expired()) return G_SOURCE_REMOVE;
            try {
                j->work();
            } catch (const std::exception& e) {
                g_warning("%s failed: %s", j->what, e.what());
            } catch (...) {
                g_warning("%s failed", j->what);
            }
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<Job*>(data); });
}

}  // namespace

void onLaterTurn(std::function<void()> work, const char* what) { schedule(new Job{std::move(work), what, false, {}}); }

void onLaterTurnWhile(std::weak_ptr<void> alive, std::function<void()> work, const char* what) {
    schedule(new Job{std::move(work), what, true, std::move(alive)});
}

}  // namespace velmora
