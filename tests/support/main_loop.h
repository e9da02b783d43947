#pragma once
// Helpers for tests that run the GLib main loop.
//
// Tests wait for what they are about (a signal, a reply, a title, a file),
// never for a fixed time: a loaded machine may be many times slower than a
// quiet one. The caps below only end a test that has hung.
#include <glib.h>

#include <chrono>
#include <functional>
#include <string>

namespace velmora::test {

// The least time any wait allows before it gives up: long enough that only a
// hung test reaches it on a machine with every core busy.
inline constexpr std::chrono::milliseconds kGenerousCap = std::chrono::seconds(30);

// Iterates the default main context until `done` is true or the cap passes
// (`timeout`, raised to kGenerousCap when shorter). Returns whether `done`
// became true.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kGenerousCap);

// As runUntil, and a failure of the current test naming `what` when the cap
// passes first.
bool waitUntil(const std::function<bool()>& done, const std::string& what,
               std::chrono::milliseconds timeout = kGenerousCap);

// Iterates the default main context until nothing is pending (idles, ready
// sources), at most `turns` iterations. Lets callbacks already queued run;
// it waits for nothing that is still to come.
void drainPending(int turns = 1000);

// The fence for "a timer stopped": arms a one-shot timer of `period` on the
// main loop and waits for it. Every timer armed before it with a period no
// longer than `period` has fired by then, had it still been running.
void waitForTimerFence(std::chrono::milliseconds period);

}  // namespace velmora::test
