#pragma once
// Files the app keeps between runs, saved off the main loop.
//
// Each save writes the whole file (write-temp, fsync, rename, see
// writeFileAtomically), so a crash leaves the old or the new file. The write
// runs on a worker thread: the main loop never waits for it. While one write
// of a file is under way, later changes only mark the file changed, and all
// of them go into one next write, taken when the first one ends. Before the
// app exits, flushKeptFiles() writes what is left.
//
// Everything here is for the main thread, except that the writes themselves
// run on workers.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velmora {

class KeptFile {
public:
    // `contents` gives the file's whole text; it is asked on the main thread
    // when a write starts, so it always gives the latest state.
    KeptFile(std::filesystem::path path, std::function<std::string()> contents);
    // Writes what is still unsaved, waiting for it.
    ~KeptFile();
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    // The contents changed: the file is written soon, without waiting here.
    void changed();
    // Waits for the write under way, then writes the last changes (on this
    // thread). True when the file holds the latest contents.
    bool flush();
    // Nothing waits to be written, and every write has ended and been taken
    // in (its outcome known).
    bool settled() const;
    // The last write that ended failed (logged), and no later one succeeded.
    bool lastSaveFailed() const;
    // Called on the main loop (or inside flush) after each write with its
    // outcome.
    void setOnSaved(std::function<void(bool ok)> onSaved);

    const std::filesystem::path& path() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// Flushes every kept file of the process (the app's quit paths).
void flushKeptFiles();
// Flushes the kept file at `path`, when there is one: a loader calls it
// before it reads the file anew. True when nothing was left unsaved.
bool flushKeptFile(const std::filesystem::path& path);
// Whether every kept file at `path` is settled (true when there is none),
// and whether one's last write failed.
bool keptFileSettled(const std::filesystem::path& path);
bool keptFileFailed(const std::filesystem::path& path);

// Files written as a whole text, for writers that hold no state of their
// own: saveKeptText keeps the text and saves it like a KeptFile;
// readKeptText gives the text last saved this way while its write has not
// ended, else the file's bytes (false when it cannot be read).
void saveKeptText(const std::filesystem::path& path, std::string text);
bool readKeptText(const std::filesystem::path& path, std::string& text);

}  // namespace velmora
