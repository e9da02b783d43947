#pragma once
// The per-app folders that stand in for the mobile application bundle and its
// Documents, Caches and temporary folders. The app sets them once at start-up
// from the bundle path and the XDG folders; tests point them at a temporary
// directory.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct AppFolders {
    std::filesystem::path bundle;     // packaged configuration, images, strings tables
    std::filesystem::path documents;  // replacement configuration copies, cached images
    std::filesystem::path caches;     // push-message record list, web caches
    std::filesystem::path temporary;  // sharing accounts list and other scratch files
    std::filesystem::path defaultsFile;  // the user defaults store
    std::filesystem::path pictures;   // the user's pictures (saved share and page images); not created
    std::filesystem::path downloads;  // the user's Download folder (what pages download); not created

    // Folders for the app named `appName` under $XDG_DATA_HOME, $XDG_CACHE_HOME
    // and the temp dir, with the given bundle.
    static AppFolders forApp(const std::string& appName, const std::filesystem::path& bundle);
    // Every folder below one root (tests).
    static AppFolders underRoot(const std::filesystem::path& root, const std::filesystem::path& bundle);

    // Creates the writable folders when missing. Logs and carries on on failure.
    void create() const;
};

// The process's folders. Defaults to forApp("velmora", "."), replaced by the
// app at start-up and by tests.
const AppFolders& appFolders();
void setAppFolders(AppFolders folders);

// Reads a whole file; false when it cannot be read.
bool readWholeFile(const std::filesystem::path& path, std::string& out);

// Writes a whole file so that a crash leaves either the old or the new content:
// write to a temporary file beside it, fsync, rename over the target, fsync the
// folder. False (and a warning in the log) on failure; the old file stays.
// Where the file system allows it the temporary file has no name until it is
// complete, so a crash mid-write leaves nothing behind either.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes);

// Writes `bytes` as a new file in `folder` under the first name of
// `nameFor(1)`, `nameFor(2)`, ... `nameFor(attempts)` that no file has yet,
// never over an existing one. The bytes are written and fsynced once, under
// no name (or a hidden one), and then only linked in under each name in turn
// until one is free, so that a folder of many earlier saves costs one write.
// The path, or nothing: every name taken, or the write failed (warning in the
// log).
std::optional<std::filesystem::path> writeNewFileUnderFreeName(const std::filesystem::path& folder,
                                                               const std::function<std::string(int n)>& nameFor,
                                                               int attempts, const std::string& bytes);

// Test seam of the writers above: called before each step ("write",
// "fsync", "rename"); a non-zero answer makes that step fail with that errno
// value. Empty (the default) changes nothing.
using FileWriteFault = std::function<int(std::string_view step)>;
void setFileWriteFaultForTests(FileWriteFault fault);

}  // namespace velmora
