#include "platform/kept_file.h"

#include "platform/app_folders.h"

#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace velmora {
namespace fs = std::filesystem;

struct KeptFile::State {
    fs::path path;
    std::function<std::string()> contents;
    std::function<void(bool)> onSaved;
    // Main thread only.
    bool alive = true;         // the KeptFile still exists (contents may be asked)
    bool dirty = false;        // changed since the last write started
    bool failed = false;       // the last write that ended failed
    unsigned started = 0;      // writes started on a worker
    unsigned handled = 0;      // of those, the last whose end was taken in
    // Shared with the worker.
    mutable std::mutex mutex;
    std::condition_variable ended;
    bool busy = false;         // a worker write is under way
    bool lastOk = true;        // the outcome of the last worker write
    unsigned finished = 0;     // the last worker write that ended
};

namespace {

using State = KeptFile::State;

// The live kept files. Never destroyed: kept files in static storage flush
// from their destructors at exit, whatever order those run in.
std::vector<State*>& liveFiles() {
    static auto* files = new std::vector<State*>();
    return *files;
}

bool isBusy(const State& s) {
    std::lock_guard lock(s.mutex);
    return s.busy;
}

// Nothing to write, and the end of every write taken in.
bool isSettled(const State& s) { return !s.dirty && s.handled == s.started && !isBusy(s); }

void report(State& s, bool ok) {
    s.failed = !ok;
    if (s.onSaved) s.onSaved(ok);
}

// Takes in the end of worker write `generation` (once, whichever of the
// main loop's answer and a flush comes first).
bool takeEnded(State& s, unsigned generation) {
    if (s.handled >= generation) return false;
    bool ok;
    {
        std::lock_guard lock(s.mutex);
        if (s.finished < generation) return false;
        ok = s.lastOk;
    }
    s.handled = generation;
    report(s, ok);
    return true;
}

void startWrite(const std::shared_ptr<State>& s);

struct Ended {
    std::shared_ptr<State> state;
    unsigned generation;
};

// Back on the main loop after a write.
gboolean writeEnded(gpointer data) {
    const auto* ended = static_cast<const Ended*>(data);
    State& s = *ended->state;
    takeEnded(s, ended->generation);
    // Changes made while this write was under way go in one next write.
    if (s.alive && s.dirty && !isBusy(s)) startWrite(ended->state);
    return G_SOURCE_REMOVE;
}

void startWrite(const std::shared_ptr<State>& s) {
    std::string bytes = s->contents();
    s->dirty = false;
    const unsigned generation = ++s->started;
    {
        std::lock_guard lock(s->mutex);
        s->busy = true;
    }
    // A thread of its own per write, not a pool's: a write may wait long on
    // the disk (fsync) and must hold up no other work; and a thread started
    // now sees the files as this thread does (its mount namespace included).
    GMainContext* context = g_main_context_ref_thread_default();
    auto write = [s, generation, bytes = std::move(bytes), context] {
        bool ok = false;
        try {
            ok = writeFileAtomically(s->path, bytes);
        } catch (...) {
            g_warning("cannot write %s: out of memory", s->path.c_str());
        }
        {
            std::lock_guard lock(s->mutex);
            s->busy = false;
            s->lastOk = ok;
            s->finished = generation;
            s->ended.notify_all();
        }
        GSource* source = g_idle_source_new();
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        g_source_set_callback(source, writeEnded, new Ended{s, generation},
                              [](gpointer data) { delete static_cast<Ended*>(data); });
        g_source_attach(source, context);
        g_source_unref(source);
        g_main_context_unref(context);
    };
    try {
        std::thread(std::move(write)).detach();
    } catch (const std::system_error& e) {
        // No thread to be had: write here rather than lose the change.
        g_warning("saving %s: no thread (%s); writing on the main loop", s->path.c_str(), e.what());
        const bool ok = writeFileAtomically(s->path, s->contents());
        {
            std::lock_guard lock(s->mutex);
            s->busy = false;
            s->lastOk = ok;
            s->finished = generation;
        }
        g_main_context_unref(context);
        takeEnded(*s, generation);
    }
}

// Waits for the write under way, takes in its end, then writes the last
// changes on this thread.
bool flushState(State& s) {
    unsigned finished;
    {
        std::unique_lock lock(s.mutex);
        s.ended.wait(lock, [&] { return !s.busy; });
        finished = s.finished;
    }
    takeEnded(s, finished);
    if (s.dirty && s.alive) {
        s.dirty = false;
        report(s, writeFileAtomically(s.path, s.contents()));
    }
    return !s.failed;
}

}  // namespace

KeptFile::KeptFile(fs::path path, std::function<std::string()> contents)
    : state_(std::make_shared<State>()) {
    state_->path = std::move(path);
    state_->contents = std::move(contents);
    liveFiles().push_back(state_.get());
}

KeptFile::~KeptFile() {
    flush();
    state_->alive = false;
    state_->contents = nullptr;
    state_->onSaved = nullptr;
    auto& live = liveFiles();
    live.erase(std::remove(live.begin(), live.end(), state_.get()), live.end());
}

void KeptFile::changed() {
    state_->dirty = true;
    if (!isBusy(*state_)) startWrite(state_);
}

bool KeptFile::flush() { return flushState(*state_); }

bool KeptFile::settled() const { return isSettled(*state_); }

bool KeptFile::lastSaveFailed() const { return state_->failed; }

void KeptFile::setOnSaved(std::function<void(bool ok)> onSaved) { state_->onSaved = std::move(onSaved); }

const fs::path& KeptFile::path() const { return state_->path; }

namespace {

struct KeptText {
    std::string text;
    std::unique_ptr<KeptFile> file;
};

std::map<fs::path, KeptText>& keptTexts() {
    static auto* texts = new std::map<fs::path, KeptText>();
    return *texts;
}

}  // namespace

void flushKeptFiles() {
    // A flush may run a writer's answer, which may change other files: copy.
    const std::vector<State*> live = liveFiles();
    for (State* s : live) {
        if (std::find(liveFiles().begin(), liveFiles().end(), s) != liveFiles().end()) flushState(*s);
    }
}

bool flushKeptFile(const fs::path& path) {
    bool ok = true;
    const std::vector<State*> live = liveFiles();
    for (State* s : live) {
        if (s->path != path) continue;
        if (std::find(liveFiles().begin(), liveFiles().end(), s) == liveFiles().end()) continue;
        ok = flushState(*s) && ok;
    }
    return ok;
}

bool keptFileSettled(const fs::path& path) {
    for (const State* s : liveFiles()) {
        if (s->path == path && !isSettled(*s)) return false;
    }
    return true;
}

bool keptFileFailed(const fs::path& path) {
    for (const State* s : liveFiles()) {
        if (s->path == path && s->failed) return true;
    }
    return false;
}

void saveKeptText(const fs::path& path, std::string text) {
    auto& texts = keptTexts();
    auto it = texts.find(path);
    if (it == texts.end()) {
        it = texts.emplace(path, KeptText{}).first;
        KeptText* entry = &it->second;
        entry->file = std::make_unique<KeptFile>(path, [entry] { return entry->text; });
    }
    it->second.text = std::move(text);
    it->second.file->changed();
}

bool readKeptText(const fs::path& path, std::string& text) {
    auto& texts = keptTexts();
    if (auto it = texts.find(path); it != texts.end() && !it->second.file->settled()) {
        text = it->second.text;
        return true;
    }
    return readWholeFile(path, text);
}

}  // namespace velmora
