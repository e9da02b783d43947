/*
 * Drives the default GLib main context from test code: runUntil iterates it until a condition
 * holds or a deadline passes, waitUntil adds a test failure on time-out, drainPending runs only
 * what is already ready, and waitForTimerFence waits for a timer armed now.
 */
#include "support/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::test {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Shorter waits are raised, so a 5 s timeout still waits up to 30 s, while longer ones stand
    // as given.
    timeout = std::max(timeout, kGenerousCap);
    const gint64 deadline =
        g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    while (!done()) {
        if (g_get_monotonic_time() >= deadline) return false;
        // A short timer keeps the blocking iteration from sleeping past the deadline.
        guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // When the iteration woke for another source, the tick is still pending; destroying it
        // keeps ticks from piling up across turns.
        if (GSource* s = g_main_context_find_source_by_id(nullptr, tick)) g_source_destroy(s);
    }
    return true;
}

bool waitUntil(const std::function<bool()>& done, const std::string& what, std::chrono::milliseconds timeout) {
    if (runUntil(done, timeout)) return true;
    ADD_FAILURE() << "gave up waiting for " << what;
    return false;
}

void drainPending(int turns) {
    // Stops early once an iteration finds nothing to dispatch.
    for (int i = 0; i < turns && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

void waitForTimerFence(std::chrono::milliseconds period) {
    bool fired = false;
    const guint id = g_timeout_add(static_cast<guint>(period.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &fired);
    if (!waitUntil([&] { return fired; }, "the timer fence")) g_source_remove(id);
}

}  // namespace velmora::test
