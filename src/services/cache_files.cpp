#include "services/cache_files.h"

#include <glib.h>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace velmora {

namespace fs = std::filesystem;

std::int64_t fileSizeAtPath(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::int64_t>(st.st_size);
}

namespace {

// nftw's callback takes no user data; each walking thread keeps its own sum.
thread_local std::int64_t tWalkBytes = 0;

int addEntrySize(const char*, const struct stat* st, int typeflag, struct FTW* ftw) {
    // Level 0 is the folder itself, which does not count; FTW_NS is an entry
    // that could not be read (gone meanwhile), which counts 0.
    if (ftw->level > 0 && typeflag != FTW_NS) tWalkBytes += static_cast<std::int64_t>(st->st_size);
    return 0;
}

}  // namespace

float folderSizeAtPath(const fs::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return 0.0f;
    tWalkBytes = 0;
    ::nftw(folder.c_str(), addEntrySize, 32, FTW_PHYS);
    const std::int64_t bytes = tWalkBytes;
    return static_cast<float>(static_cast<double>(bytes) / 1048576.0);
}

namespace {

// The path without "." / ".." parts or a trailing separator.
fs::path cleanPath(const fs::path& path) {
    fs::path normal = path.lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

bool isSafeCacheRoot(const fs::path& root, const fs::path& home, const fs::path& userCache) {
    if (root.empty() || !root.is_absolute()) return false;
    const fs::path normal = cleanPath(root);
    if (normal == normal.root_path()) return false;
    if (!userCache.empty() && normal == cleanPath(userCache)) return false;
    // The home folder or a folder above it.
    if (!home.empty()) {
        const fs::path rel = cleanPath(home).lexically_relative(normal);
        if (!rel.empty() && *rel.begin() != "..") return false;
    }
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0) return true;  // a missing folder measures 0 and clears nothing
    return S_ISDIR(st.st_mode);
}

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

Fd openFolderAt(int parent, const char* name) {
    return Fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The names in the folder `fd` (not "." or ".."), each with whether it is a
// real folder (links never count as folders).
std::vector<std::pair<std::string, bool>> entriesOf(int fd) {
    std::vector<std::pair<std::string, bool>> out;
    int own = ::dup(fd);
    if (own < 0) return out;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return out;
    }
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        out.emplace_back(name, folder);
    }
    ::closedir(dir);
    return out;
}

void listBelow(int fd, const std::string& prefix, std::vector<std::string>& out) {
    for (const auto& [name, folder] : entriesOf(fd)) {
        out.push_back(prefix + name);
        if (!folder) continue;
        Fd child = openFolderAt(fd, name.c_str());
        if (child.ok()) listBelow(child.get(), prefix + name + "/", out);
    }
}

struct Remover {
    const fs::path& root;
    const std::function<int(int, const char*, int)>& unlinkAt;
    int failures = 0;

    void fail(const std::string& relative, int error) {
        ++failures;
        g_warning("cache clearing: cannot remove %s/%s: %s", root.c_str(), relative.c_str(), g_strerror(error));
    }

    // Removes `name` in `parent` with everything below it; the entry is
    // opened without following links, so a link goes as the link itself.
    void removeTree(int parent, const std::string& name, const std::string& relative) {
        Fd folder = openFolderAt(parent, name.c_str());
        if (!folder.ok()) {
            // Swapped for a file or a link since it was looked at: remove
            // that entry itself, never what it points at.
            if (errno == ENOENT) return;
            if (unlinkAt(parent, name.c_str(), 0) != 0 && errno != ENOENT) fail(relative, errno);
            return;
        }
        for (const auto& [child, isFolder] : entriesOf(folder.get())) {
            const std::string childRelative = relative + "/" + child;
            if (isFolder) {
                removeTree(folder.get(), child, childRelative);
            } else if (unlinkAt(folder.get(), child.c_str(), 0) != 0 && errno != ENOENT) {
                fail(childRelative, errno);
            }
        }
        if (unlinkAt(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) fail(relative, errno);
    }

    void removeListed(int rootFd, const std::string& relative) {
        // Walk down to the entry's folder by descriptors; a parent that is
        // gone (removed with an earlier folder) or is no longer a real folder
        // ends the walk: nothing outside the root is ever reached.
        std::vector<std::string> parts;
        for (const auto& part : fs::path(relative)) parts.push_back(part.string());
        if (parts.empty()) return;
        std::vector<Fd> chain;
        int at = rootFd;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            Fd next = openFolderAt(at, parts[i].c_str());
            if (!next.ok()) return;
            at = next.get();
            chain.push_back(std::move(next));
        }
        const std::string& last = parts.back();
        struct stat st {};
        if (::fstatat(at, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;  // already gone
        if (S_ISDIR(st.st_mode)) {
            removeTree(at, last, relative);
        } else if (unlinkAt(at, last.c_str(), 0) != 0 && errno != ENOENT) {
            fail(relative, errno);
        }
    }
};

}  // namespace

int clearFolderContents(const fs::path& root, const CacheClearOptions& options) {
    Fd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!rootFd.ok()) {
        if (errno != ENOENT) g_warning("cache clearing: cannot open %s: %s", root.c_str(), g_strerror(errno));
        return 0;
    }
    std::vector<std::string> listed;
    for (const auto& [name, folder] : entriesOf(rootFd.get())) {
        if (std::find(options.keep.begin(), options.keep.end(), name) != options.keep.end()) continue;
        listed.push_back(name);
        if (!folder) continue;
        Fd child = openFolderAt(rootFd.get(), name.c_str());
        if (child.ok()) listBelow(child.get(), name + "/", listed);
    }
    const std::function<int(int, const char*, int)> unlinkAt =
        options.unlinkAt ? options.unlinkAt : [](int dirFd, const char* name, int flags) {
            return ::unlinkat(dirFd, name, flags);
        };
    Remover remover{root, unlinkAt};
    for (const std::string& relative : listed) remover.removeListed(rootFd.get(), relative);
    return remover.failures;
}

}  // namespace velmora
