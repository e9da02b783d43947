#include "support/run_folders.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

namespace velmora::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kOwnerFile = "owner";

// A process's start time in clock ticks since boot (field 22 of its stat
// line): with its id, it tells a process apart from a later one that reuses
// the id. Nothing when the process is gone.
std::optional<unsigned long long> startTimeOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return std::nullopt;
    // pid (comm) state ppid …; the name may hold spaces and parentheses.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    // Fields 3 onwards; the start time is field 22.
    for (int n = 3; n < 22; ++n) {
        if (!(fields >> field)) return std::nullopt;
    }
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

}  // namespace

std::optional<fs::path> makeOwnedFolder(const fs::path& base, const std::string& prefix) {
    std::string name = (base / (prefix + "XXXXXX")).string();
    if (!mkdtemp(name.data())) return std::nullopt;
    const pid_t self = getpid();
    std::ofstream owner(fs::path(name) / kOwnerFile);
    owner << self << ' ' << startTimeOf(self).value_or(0) << '\n';
    return fs::path(name);
}

bool folderOwnerAlive(const fs::path& folder) {
    std::ifstream owner(folder / kOwnerFile);
    long long pid = 0;
    unsigned long long start = 0;
    // No owner file: a folder of an older run, or one being made right now.
    if (!(owner >> pid >> start) || pid <= 0) return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    const auto now = startTimeOf(static_cast<pid_t>(pid));
    // Gone between the two looks, or the id now belongs to another process.
    return now && (start == 0 || *now == start);
}

int removeAbandonedFolders(const fs::path& base, const std::string& prefix) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec)) continue;
        if (folderOwnerAlive(entry.path())) continue;
        std::error_code ignored;
        if (fs::remove_all(entry.path(), ignored) != static_cast<std::uintmax_t>(-1)) ++removed;
    }
    return removed;
}

namespace {
fs::path& socketFolderSlot() {
    static fs::path folder;
    return folder;
}
}  // namespace

fs::path socketFolder() {
    const fs::path& folder = socketFolderSlot();
    return folder.empty() ? socketBase() : folder;
}

void setSocketFolder(const fs::path& folder) { socketFolderSlot() = folder; }

fs::path socketBase() {
    // /tmp exists on every machine these tests run on; XDG_RUNTIME_DIR may
    // not, and TMPDIR may be as long as it likes.
    std::error_code ec;
    if (fs::is_directory("/tmp", ec) && ::access("/tmp", W_OK | X_OK) == 0) return "/tmp";
    return fs::temp_directory_path(ec);
}

}  // namespace velmora::test
