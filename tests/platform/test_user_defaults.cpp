#include "platform/user_defaults.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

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

TEST(UserDefaults, TextThatIsNotUtf8IsSavedWithReplacements) {
    test::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";
    {
        UserDefaults d(file);
        d.setString("kept", "ok");
        d.setString("APNS", "T\xfe");
        EXPECT_EQ(d.stringForKey("APNS"), "T\xfe");
    }
    UserDefaults again(file);
    EXPECT_EQ(again.stringForKey("kept"), "ok");
    EXPECT_EQ(again.stringForKey("APNS"), "T\xef\xbf\xbd");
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
