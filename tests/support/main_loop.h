#pragma once
// Helpers for tests that run the GLib main loop.
#include <glib.h>

#include <chrono>
#include <functional>

namespace velmora::test {

// Iterates the default main context until `done` is true or `timeout` passes.
// Returns whether `done` became true.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Iterates the default main context for `duration`.
void runFor(std::chrono::milliseconds duration);

}  // namespace velmora::test
