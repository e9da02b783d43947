#include "support/main_loop.h"

namespace velmora::test {

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const gint64 deadline =
        g_get_monotonic_time() + std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    while (!done()) {
        if (g_get_monotonic_time() >= deadline) return false;
        // A short timer keeps the blocking iteration from sleeping past the deadline.
        guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        if (GSource* s = g_main_context_find_source_by_id(nullptr, tick)) g_source_destroy(s);
    }
    return true;
}

void runFor(std::chrono::milliseconds duration) {
    bool elapsed = false;
    g_timeout_add(static_cast<guint>(duration.count()), [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
    }, &elapsed);
    while (!elapsed) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace velmora::test
