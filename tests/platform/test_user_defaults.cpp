#include "platform/user_defaults.h"

#include "platform/app_folders.h"
#include "platform/kept_file.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>

using namespace velmora;
namespace fs = std::filesystem;

TEST(UserDefaults, ValuesSurviveAReopen) {
    test::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";
    {
        UserDefaults d(file);
        d.setString("myappsid", "100");
        d.setBool("100", true);
        d.setString("gone", "x");
        d.removeObject("gone");
    }
    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("myappsid"), "100");
    EXPECT_TRUE(again.boolForKey("100"));
    EXPECT_FALSE(again.objectForKey("gone").has_value());
}

TEST(UserDefaults, RegisteredDefaultsAreNeverSaved) {
    test::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";
    {
        UserDefaults d(file);
        d.registerDefaults({{"UserAgent", "UA"}});
        EXPECT_EQ(d.stringForKey("UserAgent"), "UA");
        d.setString("UserAgent", "stored");
        EXPECT_EQ(d.stringForKey("UserAgent"), "stored");  // stored beats registered
        d.removeObject("UserAgent");
        EXPECT_EQ(d.stringForKey("UserAgent"), "UA");
        d.setString("other", "1");
    }
    UserDefaults again(file);
    EXPECT_FALSE(again.objectForKey("UserAgent").has_value());
    EXPECT_EQ(again.stringForKey("other"), "1");
}

TEST(UserDefaults, NullValueRemovesTheKey) {
    test::TempFolder tmp;
    UserDefaults d(tmp.path() / "d.json");
    d.setString("singkey", "k1");
    d.setObject("singkey", nullptr);
    EXPECT_FALSE(d.objectForKey("singkey").has_value());
}

TEST(UserDefaults, BadFileIsKeptAsideAndStoreStartsEmpty) {
    for (const char* bytes : {"{\"myappsid\": \"10", "not json", "[1,2]", ""}) {
        test::TempFolder tmp;
        fs::path file = tmp.write("defaults.json", bytes);
        UserDefaults d(file);
        EXPECT_FALSE(d.objectForKey("myappsid").has_value()) << bytes;
        d.setString("a", "b");
        UserDefaults again(file);
        EXPECT_EQ(again.stringForKey("a"), "b") << bytes;
        if (*bytes) {
            EXPECT_TRUE(fs::exists(tmp.path() / "defaults.json.bad")) << bytes;
        }
    }
}

TEST(UserDefaults, WriteInterruptedBeforeRenameLeavesOldFileWhole) {
    test::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";
    {
        UserDefaults d(file);
        d.setString("myappsid", "100");
    }
    // A crash after the temporary file was written but before the rename: a
    // half-written temp file sits beside the store.
    tmp.write(".defaults.json.AbC123", "{\"myappsid\": \"2");
    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("myappsid"), "100");
    again.setString("myappsid", "200");
    UserDefaults third(file);
    EXPECT_EQ(third.stringForKey("myappsid"), "200");
}

TEST(UserDefaults, StringForKeyIgnoresOtherKinds) {
    test::TempFolder tmp;
    UserDefaults d(tmp.path() / "d.json");
    d.setBool("flag", true);
    EXPECT_FALSE(d.stringForKey("flag").has_value());
    d.setString("flagText", "YES");
    EXPECT_TRUE(d.boolForKey("flagText"));
    d.setString("flagNo", "NO");
    EXPECT_FALSE(d.boolForKey("flagNo"));
}

TEST(UserDefaults, TextThatIsNotUtf8IsStoredReplacedAndTheFileStaysWhole) {
    test::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";
    const std::string replacement = "\xEF\xBF\xBD";  // U+FFFD
    {
        UserDefaults d(file);
        d.setString("myappsid", "100");
        EXPECT_NO_THROW(d.setString("IsReloadNextPage", "caf\xE9 \xFF"));
        EXPECT_NO_THROW(d.setObject("list", nlohmann::json{{"k\xC3", nlohmann::json::array({"ok", "\x80"})}}));
        EXPECT_NO_THROW(d.setString("key\xFE", "v"));
        EXPECT_EQ(d.stringForKey("IsReloadNextPage"), "caf" + replacement + " " + replacement);
        EXPECT_EQ(d.stringForKey("key\xFE"), "v");
    }
    UserDefaults again(file);  // the file is whole JSON: nothing was set aside
    EXPECT_FALSE(fs::exists(tmp.path() / "defaults.json.bad"));
    EXPECT_EQ(again.stringForKey("myappsid"), "100");
    EXPECT_EQ(again.stringForKey("IsReloadNextPage"), "caf" + replacement + " " + replacement);
    EXPECT_EQ(again.objectForKey("list"), (nlohmann::json{{"k" + replacement, nlohmann::json::array({"ok", replacement})}}));
    EXPECT_EQ(again.stringForKey("key" + replacement), "v");
}

namespace {

// The file's identity: every save writes a new file and renames it over
// the old one, so a save shows as a new inode.
ino_t inodeOf(const fs::path& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST(UserDefaults, AValueTheFileHoldsIsNotWrittenAgain) {
    test::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";
    UserDefaults d(file);
    d.setString("myappsid", "100");
    d.setObject("count", 1);
    ASSERT_TRUE(d.flush());
    const ino_t first = inodeOf(file);
    ASSERT_NE(first, 0u);

    d.setString("myappsid", "100");
    d.setObject("count", 1);
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(inodeOf(file), first) << "an unchanged value rewrote the file";

    // 1.0 equals 1 but reads back as another kind: it is a change.
    d.setObject("count", 1.0);
    ASSERT_TRUE(d.flush());
    EXPECT_NE(inodeOf(file), first);
    EXPECT_TRUE(UserDefaults(file).objectForKey("count")->is_number_float());
}

TEST(UserDefaults, AfterAFailedSaveTheSameValueIsWrittenAgain) {
    test::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";
    UserDefaults d(file);
    d.setString("myappsid", "100");
    ASSERT_TRUE(d.flush());
    setFileWriteFaultForTests([](std::string_view at) { return at == "write" ? ENOSPC : 0; });
    d.setString("myappsid", "200");
    EXPECT_FALSE(d.flush());
    setFileWriteFaultForTests({});
    EXPECT_EQ(UserDefaults(file).stringForKey("myappsid"), "100");  // the failed save kept the old file
    EXPECT_EQ(d.stringForKey("myappsid"), "200");                   // and the store what was set

    d.setString("myappsid", "200");
    EXPECT_EQ(UserDefaults(file).stringForKey("myappsid"), "200");
}

// ---- Saving off the main loop -------------------------------------------------------

namespace {

// Holds every write of the shared writer at its "write" step until released,
// counting the writes that reached it.
class HeldWrites {
public:
    HeldWrites() {
        setFileWriteFaultForTests([this](std::string_view step) {
            if (step != "write") return 0;
            std::unique_lock lock(mutex_);
            ++reached_;
            arrived_.notify_all();
            released_.wait(lock, [&] { return open_; });
            return 0;
        });
    }
    ~HeldWrites() {
        release();
        setFileWriteFaultForTests({});
    }
    // Waits until `n` writes have reached the step.
    bool waitReached(int n) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return reached_ >= n; });
    }
    int reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_, released_;
    int reached_ = 0;
    bool open_ = false;
};

std::optional<std::string> storedOnDisk(const fs::path& file, const std::string& key) {
    std::string bytes;
    if (!readWholeFile(file, bytes)) return std::nullopt;
    auto json = nlohmann::json::parse(bytes, nullptr, false);
    if (!json.is_object() || !json.contains(key) || !json[key].is_string()) return std::nullopt;
    return json[key].get<std::string>();
}

}  // namespace

// While a write is held up on the disk, changes neither wait for it nor each
// start a write: they read back at once and all go into one next write, which
// holds the last of them.
TEST(UserDefaultsSaving, ChangesDuringAWriteFoldIntoOneNextWriteAndNeverWait) {
    test::TempFolder tmp;
    const fs::path file = tmp.path() / "defaults.json";
    // Before the store, so that the store's end (which waits for its
    // writes) comes first.
    HeldWrites held;
    UserDefaults d(file);
    d.setString("IsReloadPreviousPage", "0");
    ASSERT_TRUE(held.waitReached(1)) << "the first change started no write";
    // The write is stuck; every change below returns on this thread.
    for (int i = 1; i <= 2000; ++i) {
        d.setString("IsReloadPreviousPage", std::to_string(i));
        ASSERT_EQ(d.stringForKey("IsReloadPreviousPage"), std::to_string(i));
    }
    EXPECT_EQ(held.reached(), 1) << "a change started a write of its own while one was under way";
    held.release();
    ASSERT_TRUE(test::runUntil([&] { return storedOnDisk(file, "IsReloadPreviousPage") == "2000"; }))
        << "the last change never reached the file";
    test::drainPending();
    EXPECT_EQ(held.reached(), 2) << "the changes made during the first write took more than one next write";
}

// What is still unsaved is written by flush (the app's quit paths) and by the
// store's end, and another store of the same file reads it.
TEST(UserDefaultsSaving, UnsavedChangesAreWrittenByFlushAndAtTheEnd) {
    test::TempFolder tmp;
    const fs::path file = tmp.path() / "defaults.json";
    {
        HeldWrites held;
        UserDefaults d(file);
        d.setString("a", "1");
        ASSERT_TRUE(held.waitReached(1));
        d.setString("a", "2");
        held.release();
        flushKeptFiles();
        EXPECT_EQ(storedOnDisk(file, "a"), "2");

        d.setString("a", "3");
        // A second store of the file sees the change the first one made.
        EXPECT_EQ(UserDefaults(file).stringForKey("a"), "3");
        d.setString("a", "4");
    }
    EXPECT_EQ(storedOnDisk(file, "a"), "4") << "the store's end lost its last change";
}

// A change made while the only write fails is kept for the next write; the
// failure is logged, never lost silently.
TEST(UserDefaultsSaving, AFailedBackgroundWriteIsLoggedAndTheNextChangeWritesEverything) {
    test::TempFolder tmp;
    const fs::path file = tmp.path() / "defaults.json";
    UserDefaults d(file);
    d.setString("kept", "old");
    ASSERT_TRUE(d.flush());
    {
        test::LogCapture log;
        setFileWriteFaultForTests([](std::string_view at) { return at == "fsync" ? EIO : 0; });
        d.setString("kept", "new");
        ASSERT_TRUE(test::runUntil([&] { return log.contains("cannot write"); }));
        setFileWriteFaultForTests({});
        test::drainPending();
    }
    EXPECT_EQ(storedOnDisk(file, "kept"), "old");
    d.setString("other", "x");
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(storedOnDisk(file, "kept"), "new");
    EXPECT_EQ(storedOnDisk(file, "other"), "x");
}
