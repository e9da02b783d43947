#pragma once
// Helper processes that end with the test process that started them, however
// it ends: a passing test, a failed assertion, a crash, or a kill.
//
// A guarded child runs in a process group of its own (so whatever it starts
// in turn can be ended with it) and is killed by the kernel when the test
// process dies. The test process adopts the orphans of its helpers; when it
// exits, or dies of a fatal signal, it ends every guarded group and every
// process still left below it.
#include <gio/gio.h>

#include <string>
#include <vector>

namespace velmora::test {

// Sets up the guard for this process (idempotent).
void installProcessGuard();

// Starts `argv` as a guarded helper; null with `error` set when it cannot start.
GSubprocess* spawnGuarded(const std::vector<std::string>& argv, GSubprocessFlags flags, GError** error);

// Ends a guarded helper: SIGTERM to it, waits for it, then SIGKILL to anything
// left in its process group; releases `process`.
void endGuarded(GSubprocess* process);

// Ends every process left below this one (children and adopted orphans) and
// every guarded group. What the guard does at exit; benchmarks call it too.
void endEverythingStarted();

// A folder the guard removes at exit, once everything below the process has
// ended (nothing writes into it any more).
void removeAtExit(const std::string& folder);

}  // namespace velmora::test
