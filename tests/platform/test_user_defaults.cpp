#include "platform/user_defaults.h"

#include "platform/app_folders.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>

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
    const ino_t first = inodeOf(file);
    ASSERT_NE(first, 0u);

    d.setString("myappsid", "100");
    d.setObject("count", 1);
    EXPECT_EQ(inodeOf(file), first) << "an unchanged value rewrote the file";

    // 1.0 equals 1 but reads back as another kind: it is a change.
    d.setObject("count", 1.0);
    EXPECT_NE(inodeOf(file), first);
    EXPECT_TRUE(UserDefaults(file).objectForKey("count")->is_number_float());
}

TEST(UserDefaults, AfterAFailedSaveTheSameValueIsWrittenAgain) {
    test::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";
    UserDefaults d(file);
    d.setString("myappsid", "100");
    setFileWriteFaultForTests([](std::string_view at) { return at == "write" ? ENOSPC : 0; });
    d.setString("myappsid", "200");
    setFileWriteFaultForTests({});
    EXPECT_EQ(UserDefaults(file).stringForKey("myappsid"), "100");  // the failed save kept the old file

    d.setString("myappsid", "200");
    EXPECT_EQ(UserDefaults(file).stringForKey("myappsid"), "200");
}
