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
    f.temporary = fs::path(g_get_tmp_dir()) / (appName + "-" + g_get_user_name());
    f.defaultsFile = data / "defaults.json";
    const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
    f.pictures = pictures ? fs::path(pictures) : fs::path(g_get_home_dir()) / "Pictures";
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
    return f;
}

void AppFolders::create() const {
    for (const fs::path& dir : {documents, caches, temporary, defaultsFile.parent_path()}) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) g_warning("cannot create folder %s: %s", dir.c_str(), ec.message().c_str());
    }
}

const AppFolders& appFolders() { return folderSlot(); }

void setAppFolders(AppFolders folders) { folderSlot() = std::move(folders); }

bool readWholeFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(buf).str();
    return true;
}

bool writeFileAtomically(const fs::path& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string tmpl = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = g_mkstemp(tmpl.data());
    if (fd < 0) {
        g_warning("cannot write %s: %s", path.c_str(), g_strerror(errno));
        return false;
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    int saved = errno;
    ::close(fd);
    if (ok && ::rename(tmpl.c_str(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        g_warning("cannot write %s: %s", path.c_str(), g_strerror(saved));
        ::unlink(tmpl.c_str());
        return false;
    }
    int dirfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY);
    if (dirfd >= 0) {
        ::fsync(dirfd);
        ::close(dirfd);
    }
    return true;
}

}  // namespace velmora
