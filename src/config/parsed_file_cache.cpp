#include "config/parsed_file_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace velmora {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * kNsPerSecond + st.st_mtim.tv_nsec;
    id.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * kNsPerSecond + st.st_ctim.tv_nsec;
    return id;
}

std::int64_t wallClockNs() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// Reads a whole regular file and the identity of what was read: both come from
// one open descriptor, so a file renamed over the path meanwhile cannot pair
// old bytes with a new identity.
bool readRegularFile(const std::string& path, std::string& bytes, FileIdentity& identity) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        identity = identityOf(st);
        // One byte more than the size, so that a file of the stated size ends
        // with a single read returning 0.
        bytes.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1);
        std::size_t used = 0;
        for (;;) {
            if (used == bytes.size()) bytes.resize(bytes.size() * 2);
            ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
            if (n < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (n == 0) break;
            used += static_cast<std::size_t>(n);
        }
        bytes.resize(used);
    }
    ::close(fd);
    return ok;
}

}  // namespace

FileSnapshotCache::FileSnapshotCache(std::size_t capacity, Clock clock)
    : capacity_(std::max<std::size_t>(capacity, 1)), clock_(std::move(clock)) {}

FileSnapshotCache::Entry* FileSnapshotCache::find(const std::string& path) {
    for (Entry& entry : entries_) {
        if (entry.path == path) return &entry;
    }
    return nullptr;
}

void FileSnapshotCache::forget(const std::string& path) {
    std::erase_if(entries_, [&](const Entry& entry) { return entry.path == path; });
}

void FileSnapshotCache::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

FileSnapshotCache::Snapshot FileSnapshotCache::read(const std::filesystem::path& file, const Parse& parse) {
    const std::string& path = file.native();
    std::lock_guard lock(mutex_);
    // Taken before the file is looked at: a write after this moment carries a
    // timestamp that the slack below tells apart from the one seen now.
    const std::int64_t now = clock_ ? clock_() : wallClockNs();

    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        forget(path);
        return {State::Absent, nullptr};
    }
    Entry* entry = find(path);
    if (entry && entry->identity == identityOf(st) &&
        std::max(entry->identity.modifiedNs, entry->identity.changedNs) + kTimestampSlackNs < entry->checkedAtNs) {
        return {State::Read, entry->parsed};
    }

    std::string bytes;
    FileIdentity identity;
    if (!readRegularFile(path, bytes, identity)) {
        forget(path);
        return {State::Unreadable, nullptr};
    }
    if (entry && entry->bytes == bytes) {
        // Same bytes (a recent change that changed nothing, or a copy put in
        // place): the parse stands, and the time it was confirmed moves on.
        entry->identity = identity;
        entry->checkedAtNs = now;
        return {State::Read, entry->parsed};
    }

    std::shared_ptr<const void> parsed = parse(bytes, path);
    if (!entry) {
        if (entries_.size() >= capacity_) entries_.pop_back();
        entries_.insert(entries_.begin(), Entry{path, {}, 0, {}, nullptr});
        entry = &entries_.front();
    }
    entry->identity = identity;
    entry->checkedAtNs = now;
    entry->bytes = std::move(bytes);
    entry->parsed = parsed;
    return {State::Read, std::move(parsed)};
}

}  // namespace velmora
