#include "config/parsed_file_cache.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

std::int64_t wallClockNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A cache whose clock runs `ahead` of the wall clock, counting its parses.
struct CountingCache {
    std::int64_t aheadNs = 0;
    int parses = 0;
    ParsedFileCache<std::string> cache{4, [this] { return wallClockNs() + aheadNs; }};

    std::optional<std::string> read(const fs::path& file) {
        auto result = cache.read(file, [this](std::string_view bytes, const std::string&) {
            ++parses;
            return std::string(bytes);
        });
        if (!result.parsed) return std::nullopt;
        return *result.parsed;
    }
};

}  // namespace

TEST(ParsedFileCache, UnchangedFileIsParsedOnceAndEveryChangeIsSeen) {
    test::TempFolder tmp;
    fs::path file = tmp.write("list.xml", "one");
    CountingCache c;
    EXPECT_EQ(c.read(file), "one");
    // Just written: its timestamps cannot yet tell a second write of the same
    // size apart, so the bytes are compared; they are equal, the parse stands.
    EXPECT_EQ(c.read(file), "one");
    EXPECT_EQ(c.parses, 1);

    c.aheadNs = 2 * FileSnapshotCache::kTimestampSlackNs;  // the file's last change is now long past
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.read(file), "one");
    EXPECT_EQ(c.parses, 1);

    fs::path replacement = tmp.write("list.xml.new", "two");
    fs::rename(replacement, file);  // replaced by rename: a new inode
    EXPECT_EQ(c.read(file), "two");
    tmp.write("list.xml", "three");  // rewritten in place with another size
    EXPECT_EQ(c.read(file), "three");
    EXPECT_EQ(c.parses, 3);

    fs::remove(file);
    EXPECT_FALSE(c.cache.read(file, [](std::string_view, const std::string&) { return std::string(); }).present);
    tmp.write("list.xml", "three");  // back with the same bytes
    EXPECT_EQ(c.read(file), "three");

    fs::create_directory(tmp.path() / "folder.xml");
    EXPECT_FALSE(c.cache.read(tmp.path() / "folder.xml", [](std::string_view, const std::string&) { return std::string(); }).present);
}

TEST(ParsedFileCache, SameSizeRewriteWithItsOldTimesIsSeen) {
    // A rewrite within the same clock tick, or one whose tool puts the old
    // modification time back, leaves size and modification time as they were.
    test::TempFolder tmp;
    fs::path file = tmp.write("strings.xml", "value=5");
    CountingCache c;
    EXPECT_EQ(c.read(file), "value=5");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    for (const char* next : {"value=9", "value=7", "value=7"}) {
        tmp.write("strings.xml", next);
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        EXPECT_EQ(c.read(file), next);
    }
    EXPECT_EQ(c.parses, 3);  // the last rewrite changed nothing
}
