/*
 * Runs a function on GIO's thread pool through a GTask and reports back on the main context. A
 * heap Job carries the name, the work, the answer and the success flag. The GTask owns the Job
 * through its task data, so the Job is freed with the task. Exceptions from the work or from the
 * answer are caught and logged, never passed into GLib.
 */
#include "platform/worker_thread.h"

#include <gio/gio.h>

#include <exception>

namespace velmora {
namespace {

// `ok` is written on the worker thread and read in the completion callback after the task has
// returned.
struct Job {
    std::string what;
    std::function<void()> work;
    std::function<void(bool)> done;
    bool ok = false;
};

// The failure of a work or of its answer, for the log; never thrown on.
std::string failureText() {
    try {
        // Rethrows the exception currently being handled, so this must be called only from inside
        // a catch block.
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

}  // namespace

void runOnWorker(std::string what, std::function<void()> work, std::function<void(bool ok)> done) {
    // Owned by the task from the next call on; the destroy notifier deletes it.
    auto* job = new Job{std::move(what), std::move(work), std::move(done)};
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer) {
            auto* finished = static_cast<Job*>(g_task_get_task_data(G_TASK(result)));
            // Without an answer function, the task simply finishes.
            if (!finished->done) return;
            // An exception must not cross back into GLib either.
            try {
                finished->done(finished->ok);
            } catch (...) {
                g_warning("%s: the answer failed: %s", finished->what.c_str(), failureText().c_str());
            }
        },
        nullptr);
    g_task_set_task_data(task, job, [](gpointer data) { delete static_cast<Job*>(data); });
    g_task_run_in_thread(task, [](GTask* running, gpointer, gpointer data, GCancellable*) {
        auto* j = static_cast<Job*>(data);
        try {
            if (j->work) j->work();
            // Set only when `work` returns normally; a throw leaves it false.
            j->ok = true;
        } catch (...) {
            g_warning("%s failed on its worker thread: %s", j->what.c_str(), failureText().c_str());
        }
        // The task always succeeds at the GLib level; success or failure travels in `ok`.
        g_task_return_boolean(running, TRUE);
    });
    // g_task_run_in_thread keeps its own reference until the callback has run, so the caller's
    // reference can go.
    g_object_unref(task);
}

}  // namespace velmora
