#pragma once
// Running work on a later turn of the default main loop: for answers that
// must never arrive inside the call that asked for them.
#include <functional>
#include <memory>

namespace velmora {

// Runs `work` on a later loop turn. An exception it throws is logged with
// `what` and goes no further.
void onLaterTurn(std::function<void()> work, const char* what = "deferred work");
// The same, but only while `alive` still holds then.
void onLaterTurnWhile(std::weak_ptr<void> alive, std::function<void()> work, const char* what = "deferred work");

}  // namespace velmora
