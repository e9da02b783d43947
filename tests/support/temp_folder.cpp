/*
 * Makes a uniquely named folder in the system's temporary folder, writes files below it, and
 * removes it with its contents when the object goes, unless it is marked as kept. AppSandbox
 * builds the app's folders inside it, points the app and its standard user defaults there, and
 * always keeps it.
 */
#include "support/temp_folder.h"

#include <glib.h>

#include <fstream>
#include <stdexcept>

namespace velmora::test {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
    GError* error = nullptr;
    char* dir = g_dir_make_tmp("velmora-test-XXXXXX", &error);
    if (!dir) {
        std::string msg = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("cannot make temporary folder: " + msg);
    }
    root_ = dir;
    g_free(dir);
}

TempFolder::~TempFolder() {
    if (kept_) return;
    std::error_code ec;
    // The error_code overload makes a failed removal be ignored instead of throwing out of the
    // destructor.
    fs::remove_all(root_, ec);
}

fs::path TempFolder::write(const std::string& relative, const std::string& bytes) const {
    fs::path p = root_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    return p;
}

AppSandbox::AppSandbox() {
    AppFolders folders = AppFolders::underRoot(path(), path() / "bundle");
    folders.create();
    fs::create_directories(folders.bundle);
    setAppFolders(folders);
    UserDefaults::resetStandard(folders.defaultsFile);
    keepUntilExit();
}

}  // namespace velmora::test
