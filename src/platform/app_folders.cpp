/*
 * Resolves the app's per-user folders and writes files so that a crash leaves either the old
 * content or none of the new. One process-wide AppFolders sits in a function-local static that
 * appFolders reads and setAppFolders replaces. Both writers share one path: openScratch makes an
 * unnamed O_TMPFILE file or a hidden named one in the target folder, writeAll and syncFile fill
 * and flush it, then writeOnce renames it over the target or linkUnderFreeName hard-links it under
 * the first unused name. An unnamed scratch that cannot be linked gives RetryNamed, and each
 * public writer repeats once with a named scratch.
 */
#include "platform/app_folders.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velmora {
namespace fs = std::filesystem;

namespace {
// Built on first use, so the XDG lookups in forApp run only when the folders are first asked for;
// setAppFolders assigns into this same object, so references already returned by appFolders see
// the new values.
AppFolders& folderSlot() {
    static AppFolders folders = AppFolders::forApp("velmora", ".");
    return folders;
}
}  // namespace

AppFolders AppFolders::forApp(const std::string& appName, const fs::path& bundle) {
    AppFolders f;
    f.bundle = bundle;
    fs::path data = fs::path(g_get_user_data_dir()) / appName;
    f.documents = data / "Documents";
    f.caches = fs::path(g_get_user_cache_dir()) / appName;
    // The user name suffix keeps users of one shared temp directory apart: app "velmora" gives
    // "<tmp>/velmora-" followed by the login name.
    f.temporary = fs::path(g_get_tmp_dir()) / (appName + "-" + g_get_user_name());
    f.defaultsFile = data / "defaults.json";
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    // g_get_user_special_dir gives null when no XDG folder is configured, and then ~/Pictures (or
    // ~/Downloads below) is used.
    f.pictures = pictures ? fs::path(pictures) : fs::path(g_get_home_dir()) / "Pictures";
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    f.downloads = downloads ? fs::path(downloads) : fs::path(g_get_home_dir()) / "Downloads";
    return f;
}

AppFolders AppFolders::underRoot(const fs::path& root, const fs::path& bundle) {
    AppFolders f;
    f.bundle = bundle;
    f.documents = root / "Documents";
    f.caches = root / "Caches";
    f.temporary = root / "tmp";
    f.defaultsFile = root / "defaults.json";
    f.pictures = root / "Pictures";
    f.downloads = root / "Downloads";
    return f;
}

void AppFolders::create() const {
    // Pictures and downloads are never created here. A failure is logged and the loop goes on, so
    // one unwritable path does not stop the other folders.
    for (const fs::path& dir : {documents, caches, temporary, defaultsFile.parent_path()}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) g_warning("cannot create folder %s: %s", dir.c_str(), ec.message().c_str());
    }
}

const AppFolders& appFolders() { return folderSlot(); }

void setAppFolders(AppFolders folders) { folderSlot() = std::move(folders); }

// out is left unchanged on failure; an empty file reads as true with an empty string.
bool readWholeFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(buf).str();
    return true;
}

namespace {

FileWriteFault& faultSlot() {
    static FileWriteFault fault;
    return fault;
}

// The errno value the test seam asks `step` to fail with; 0 for none.
int injectedFault(std::string_view step) {
    const FileWriteFault& fault = faultSlot();
    return fault ? fault(step) : 0;
}

// Loops because write may take fewer bytes than asked; EINTR repeats the call, any other error
// stops with errno in err. An injected "write" fault fails before a single byte is written.
bool writeAll(int fd, const std::string& bytes, int& err) {
    if ((err = injectedFault("write")) != 0) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool syncFile(int fd, int& err) {
    if ((err = injectedFault("fsync")) != 0) return false;
    if (::fsync(fd) == 0) return true;
    err = errno;
    return false;
}

// Flushes the folder so that a name made by rename or link survives a crash; errors, including a
// folder that cannot be opened, are ignored and the write still counts as done.
void syncFolder(const fs::path& dir) {
    int dirfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return;
    ::fsync(dirfd);
    ::close(dirfd);
}

// The file the new content is written into before it takes its real name:
// unnamed (O_TMPFILE) where the file system has them, so that a crash while
// writing leaves nothing behind; else a hidden temporary name beside the
// target.
struct Scratch {
    int fd = -1;
    std::string name;  // empty while unnamed
    bool unnamed() const { return name.empty(); }
};

// With allowUnnamed and O_TMPFILE, opens a file with no name in dir; if that open fails it falls
// back silently to a template such as "<dir>/.defaults.json.XXXXXX", which g_mkstemp_full fills
// with a unique suffix. The scratch stays in the target's folder because rename and link work only
// within one file system. err is set only when the named fallback fails.
Scratch openScratch(const fs::path& dir, const std::string& base, int mode, bool allowUnnamed, int& err) {
#ifdef O_TMPFILE
    if (allowUnnamed) {
        int fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) return {fd, {}};
    }
#endif
    std::string tmpl = (dir / ("." + base + ".XXXXXX")).string();
    int fd = g_mkstemp_full(tmpl.data(), O_WRONLY | O_CLOEXEC, mode);
    if (fd < 0) {
        err = errno;
        return {};
    }
    return {fd, tmpl};
}

// Links an unnamed scratch file in under `name`; errno in `err` on failure
// (EEXIST when the name is taken).
bool linkUnnamed(int fd, const fs::path& name, int& err) {
    // Linking /proc/self/fd/N with AT_SYMLINK_FOLLOW links the open file itself, which is how an
    // O_TMPFILE file gets a name.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    err = errno;
    return false;
}

enum class Outcome { Written, Taken, Failed, RetryNamed };

// One attempt at writing `bytes` over `path`. RetryNamed: the unnamed scratch
// file could not be linked in (no /proc, say); the caller tries again with a
// named one.
Outcome writeOnce(const fs::path& path, const std::string& bytes, bool allowUnnamed, int& err) {
    const fs::path dir = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    // The user defaults and the app's records are private to the user.
    Scratch scratch = openScratch(dir, path.filename().string(), 0600, allowUnnamed, err);
    if (scratch.fd < 0) return Outcome::Failed;
    bool ok = writeAll(scratch.fd, bytes, err) && syncFile(scratch.fd, err);
    Outcome outcome = ok ? Outcome::Written : Outcome::Failed;
    if (ok && scratch.unnamed()) {
        // Give it a temporary name first: only a rename replaces the target
        // in one step.
        outcome = Outcome::RetryNamed;
        // Tries up to 100 random hidden names such as ".defaults.json.0000002a"; only EEXIST moves
        // on. Another error, or 100 taken names, leaves RetryNamed, and the unnamed file vanishes
        // on close.
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            g_snprintf(suffix, sizeof suffix, ".%08x", g_random_int());
            const fs::path name = dir / ("." + path.filename().string() + suffix);
            if (linkUnnamed(scratch.fd, name, err)) {
                scratch.name = name.string();
                outcome = Outcome::Written;
                break;
            }
            if (err != EEXIST) break;
        }
    }
    // A failing close can mean unwritten data, so it turns a success into Failed.
    if (::close(scratch.fd) != 0 && outcome == Outcome::Written) {
        err = errno;
        outcome = Outcome::Failed;
    }
    // Any outcome other than a written file ends here, and a named scratch is unlinked so no
    // hidden file stays behind.
    if (outcome != Outcome::Written || scratch.unnamed()) {
        if (!scratch.unnamed()) ::unlink(scratch.name.c_str());
        if (outcome == Outcome::Written) syncFolder(dir);
        return outcome;
    }
    // A named scratch file: move it to its place.
    if ((err = injectedFault("rename")) == 0 && ::rename(scratch.name.c_str(), path.c_str()) != 0) err = errno;
    if (err != 0) {
        ::unlink(scratch.name.c_str());
        return Outcome::Failed;
    }
    syncFolder(dir);
    return Outcome::Written;
}

Outcome writeWhole(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    // Errors are ignored; a missing folder then shows as a failed open of the scratch file.
    if (!path.parent_path().empty()) fs::create_directories(path.parent_path(), ec);
    int err = 0;
    Outcome outcome = writeOnce(path, bytes, /*allowUnnamed=*/true, err);
    if (outcome == Outcome::RetryNamed) outcome = writeOnce(path, bytes, /*allowUnnamed=*/false, err);
    if (outcome == Outcome::Failed) g_warning("cannot write %s: %s", path.c_str(), g_strerror(err));
    return outcome;
}

// Links a complete scratch file in under the first free name; Taken when
// every name is taken.
Outcome linkUnderFreeName(const Scratch& scratch, const fs::path& dir, const std::function<std::string(int)>& nameFor,
                          int attempts, fs::path& linked, int& err) {
    if ((err = injectedFault("rename")) != 0) return Outcome::Failed;
    for (int n = 1; n <= attempts; ++n) {
        const fs::path candidate = dir / nameFor(n);
        // link() never replaces an existing file.
        bool ok = false;
        if (scratch.unnamed()) {
            ok = linkUnnamed(scratch.fd, candidate, err);
        } else if (!(ok = ::link(scratch.name.c_str(), candidate.c_str()) == 0)) {
            err = errno;
        }
        if (ok) {
            linked = candidate;
            return Outcome::Written;
        }
        // Any error but EEXIST stops the search: RetryNamed for an unnamed scratch, Failed for a
        // named one.
        if (err != EEXIST) return scratch.unnamed() ? Outcome::RetryNamed : Outcome::Failed;
    }
    return Outcome::Taken;
}

Outcome writeOnceUnderFreeName(const fs::path& dir, const std::function<std::string(int)>& nameFor, int attempts,
                               const std::string& bytes, bool allowUnnamed, fs::path& linked, int& err) {
    // The hidden name is based on nameFor(1), and the mode is 0666 less the umask, where writeOnce
    // uses 0600.
    Scratch scratch = openScratch(dir, nameFor(1), 0666, allowUnnamed, err);
    if (scratch.fd < 0) return Outcome::Failed;
    Outcome outcome = writeAll(scratch.fd, bytes, err) && syncFile(scratch.fd, err)
                          ? linkUnderFreeName(scratch, dir, nameFor, attempts, linked, err)
                          : Outcome::Failed;
    // A failed close undoes the link, so no name points at content that may be incomplete.
    if (::close(scratch.fd) != 0 && outcome == Outcome::Written) {
        err = errno;
        ::unlink(linked.c_str());
        outcome = Outcome::Failed;
    }
    // A named scratch is always removed: after a successful link the content lives on under the
    // linked name.
    if (!scratch.unnamed()) ::unlink(scratch.name.c_str());
    if (outcome == Outcome::Written) syncFolder(dir);
    return outcome;
}

}  // namespace

std::optional<fs::path> writeNewFileUnderFreeName(const fs::path& folder, const std::function<std::string(int)>& nameFor,
                                                  int attempts, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::path linked;
    int err = 0;
    Outcome outcome = writeOnceUnderFreeName(folder, nameFor, attempts, bytes, /*allowUnnamed=*/true, linked, err);
    if (outcome == Outcome::RetryNamed) {
        outcome = writeOnceUnderFreeName(folder, nameFor, attempts, bytes, /*allowUnnamed=*/false, linked, err);
    }
    if (outcome == Outcome::Written) return linked;
    if (outcome == Outcome::Taken) {
        g_warning("cannot write a new file in %s: the names up to %s are all taken", folder.c_str(),
                  nameFor(attempts).c_str());
    } else {
        g_warning("cannot write a new file in %s: %s", folder.c_str(), g_strerror(err));
    }
    return std::nullopt;
}

bool writeFileAtomically(const fs::path& path, const std::string& bytes) {
    return writeWhole(path, bytes) == Outcome::Written;
}

void setFileWriteFaultForTests(FileWriteFault fault) { faultSlot() = std::move(fault); }

}  // namespace velmora
