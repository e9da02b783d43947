#pragma once
// The file side of the cache service: measuring a folder and emptying it.
// Plain POSIX, no main loop, safe to run on any thread and several at once.
//
// Nothing here ever follows a symbolic link: a link below the caches folder
// counts and goes as the link itself, and removal walks by directory
// descriptors opened with O_NOFOLLOW, so a folder swapped for a link between
// the listing and the removal cannot redirect a delete outside the folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// The `lstat` size of `path` in bytes; 0 when it does not exist.
std::int64_t fileSizeAtPath(const std::filesystem::path& path);

// The sum of the `lstat` sizes of every entry below `folder` (files, folders
// and links alike; the folder's own entry not counted), in megabytes
// (bytes × 2^-20). 0 when the folder does not exist; an entry that vanishes
// meanwhile counts 0.
float folderSizeAtPath(const std::filesystem::path& folder);

// Whether `root` may be measured and emptied as a caches folder. Refused: an
// empty or relative path, "/", the home folder or any folder above it, the
// user's XDG cache folder itself, and a root that is itself a link (or is
// not a folder). `home` and `userCache` are the machine's, given for tests.
bool isSafeCacheRoot(const std::filesystem::path& root, const std::filesystem::path& home,
                     const std::filesystem::path& userCache);

struct CacheClearOptions {
    // Relative paths (first component) left alone, e.g. a folder that another
    // owner empties in its own way.
    std::vector<std::string> keep;
    // The removal call, replaceable so tests can make one entry fail (tests
    // run as root, where permissions stop nothing). Same contract as
    // unlinkat(2).
    std::function<int(int dirFd, const char* name, int flags)> unlinkAt;
};

// Empties `root`: lists the entries below it once (each folder before its
// contents), then removes each listed entry that still exists, a folder with
// everything below it. The root stays. Removal errors are logged and
// skipped. Returns the number of entries that could not be removed.
int clearFolderContents(const std::filesystem::path& root, const CacheClearOptions& options = {});

}  // namespace velmora
