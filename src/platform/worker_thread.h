#pragma once
// Work that would hold up the main loop (walking a folder tree, decoding or
// encoding an image, writing a large file) runs on GIO's worker pool, and its
// answer comes back on the main loop.
//
// The answer runs on the main context that was the calling thread's default
// when the work was handed over, on a later turn, never inside the call. A
// work that throws never ends the process: the exception is logged and the
// answer is the failure one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// Runs `work` on a worker thread, then `done(ok)` on the main loop; `ok` is
// false when `work` threw. `what` names the work in the log.
void runOnWorker(std::string what, std::function<void()> work, std::function<void(bool ok)> done);

// Runs `work` on a worker thread, then `done` with its result on the main
// loop: nothing when `work` threw.
template <typename Result>
void computeOnWorker(std::string what, std::function<Result()> work, std::function<void(std::optional<Result>)> done) {
    auto result = std::make_shared<std::optional<Result>>();
    runOnWorker(
        std::move(what), [work = std::move(work), result] { result->emplace(work()); },
        [done = std::move(done), result](bool) {
            if (done) done(std::move(*result));
        });
}

}  // namespace velmora
