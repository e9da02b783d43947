#pragma once
// What a configuration reader parsed from a file, kept while the file stays the
// same. The configuration is read again on nearly every event so that a changed
// file takes effect at once; every read therefore still looks at the file (one
// stat), and only the read and parse of an unchanged file are saved.
//
// A file is unchanged when its device, inode, size, modification time and
// inode change time (both in nanoseconds) are. Timestamps come from a coarse
// clock (one kernel tick, a second or two on some file systems), so two writes
// of the same size close together can leave the same identity behind. While a
// file's last change is that recent, an equal identity is confirmed by
// comparing the bytes before the parse is reused.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    // Moves on every write and rename and cannot be set back by tools that
    // restore modification times.
    std::int64_t changedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The untyped core of ParsedFileCache.
class FileSnapshotCache {
public:
    // Wall-clock time in nanoseconds since the epoch, as file timestamps count it.
    using Clock = std::function<std::int64_t()>;
    using Parse = std::function<std::shared_ptr<const void>(std::string_view bytes, const std::string& what)>;

    enum class State { Absent, Unreadable, Read };
    struct Snapshot {
        State state = State::Absent;
        std::shared_ptr<const void> parsed;  // set when state is Read
    };

    explicit FileSnapshotCache(std::size_t capacity, Clock clock = {});

    // Absent: no regular file at `file`. Unreadable: it exists but could not be
    // read. Read: the parse of its current bytes, from `parse` when the file is
    // new or changed.
    Snapshot read(const std::filesystem::path& file, const Parse& parse);
    void clear();

    // How long after a file's last change an equal identity is not taken on
    // trust.
    static constexpr std::int64_t kTimestampSlackNs = 3'000'000'000;

private:
    struct Entry {
        std::string path;
        FileIdentity identity;
        std::int64_t checkedAtNs = 0;  // wall clock just before `bytes` were read or confirmed
        std::string bytes;
        std::shared_ptr<const void> parsed;
    };
    Entry* find(const std::string& path);
    void forget(const std::string& path);

    std::size_t capacity_;
    Clock clock_;
    std::mutex mutex_;
    std::vector<Entry> entries_;  // most recently read first
};

// Parses of a few files of one kind, each kept with the identity of the file it
// came from (see above).
template <typename Parsed>
class ParsedFileCache {
public:
    struct Result {
        bool present = false;                  // a regular file was there
        std::shared_ptr<const Parsed> parsed;  // null when it could not be read
    };

    explicit ParsedFileCache(std::size_t capacity, FileSnapshotCache::Clock clock = {}) : core_(capacity, std::move(clock)) {}

    // `parse(bytes, what)` returns a Parsed; `what` names the file in the log.
    template <typename ParseFn>
    Result read(const std::filesystem::path& file, ParseFn&& parse) {
        FileSnapshotCache::Snapshot snapshot =
            core_.read(file, [&](std::string_view bytes, const std::string& what) -> std::shared_ptr<const void> {
                return std::make_shared<const Parsed>(parse(bytes, what));
            });
        return {snapshot.state != FileSnapshotCache::State::Absent,
                std::static_pointer_cast<const Parsed>(snapshot.parsed)};
    }
    void clear() { core_.clear(); }

private:
    FileSnapshotCache core_;
};

}  // namespace velmora
