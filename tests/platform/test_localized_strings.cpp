/*
 * Checks how locale names and environment variables become an ordered list of language candidates,
 * and how LocalizedStrings picks a JSON table from a folder. A look-up tries the chosen language's
 * table, then English, then returns the key itself, and warns once per missing key through the
 * GLib log. StringsFolder writes an English and a Simplified Chinese table into a temporary folder
 * and captures warnings from the "velmora" domain. The last tests cover the shared table, which
 * keeps its language until resetShared(), and check the demo bundle's tables.
 */
#include "platform/localized_strings.h"

#include "support/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace velmora;
using Langs = std::vector<std::string>;

TEST(LocalizedStrings, LocaleNamesGiveLanguageCandidates) {
    struct Case {
        const char* locale;
        Langs candidates;
    } cases[] = {
        {"zh_CN.UTF-8", {"zh-Hans", "zh-CN", "zh"}},
        {"zh_SG", {"zh-Hans", "zh-SG", "zh"}},
        {"zh_TW.UTF-8", {"zh-Hant", "zh-TW", "zh"}},
        {"zh_HK", {"zh-Hant", "zh-HK", "zh"}},
        {"zh", {"zh-Hans", "zh"}},
        {"zh-Hant-TW", {"zh-Hant", "zh-TW", "zh"}},
        {"en_US.UTF-8", {"en-US", "en"}},
        {"en", {"en"}},
        {"pt_BR", {"pt-BR", "pt"}},
        {"de_DE@euro", {"de-DE", "de"}},
        {"sr_RS.UTF-8@latin", {"sr-RS", "sr"}},
        {"C", {}},
        {"C.UTF-8", {}},
        {"POSIX", {}},
        {"", {}},
        {"../../etc", {}},
    };
    // Chinese gets a script tag from its region: CN and SG give zh-Hans, TW and HK give zh-Hant,
    // and bare zh gives zh-Hans. The encoding after "." and the modifier after "@" are dropped. C,
    // POSIX, empty and path-like names give nothing.
    for (const auto& c : cases) EXPECT_EQ(languageCandidates(c.locale), c.candidates) << c.locale;
}

TEST(LocalizedStrings, EnvironmentPrecedence) {
    struct Case {
        LocaleEnvironment env;
        Langs preferred;
        const char* why;
    } cases[] = {
        {{"", "", "", "zh_CN.UTF-8"}, {"zh-Hans", "zh-CN", "zh"}, "LANG alone"},
        {{"", "", "en_GB.UTF-8", "zh_CN.UTF-8"}, {"en-GB", "en"}, "LC_MESSAGES beats LANG"},
        {{"", "zh_TW.UTF-8", "en_GB.UTF-8", "de_DE"}, {"zh-Hant", "zh-TW", "zh"}, "LC_ALL beats both"},
        {{"fr:zh_CN", "", "", "en_US.UTF-8"}, {"fr", "zh-Hans", "zh-CN", "zh", "en-US", "en"}, "LANGUAGE list first"},
        {{"fr:zh_CN", "C", "", "en_US.UTF-8"}, {}, "LANGUAGE is ignored under the C locale"},
        {{"zh_CN:zh", "", "", "zh_CN.UTF-8"}, {"zh-Hans", "zh-CN", "zh"}, "no repeats"},
        {{"", "", "", ""}, {}, "nothing set"},
    };
    // The LANGUAGE list comes first, then the first set one of LC_ALL, LC_MESSAGES, LANG. So
    // "fr:zh_CN" with LANG=en_US gives fr, the zh_CN candidates, then en-US and en, with
    // duplicates removed.
    for (const auto& c : cases) EXPECT_EQ(preferredLanguages(c.env), c.preferred) << c.why;
}

namespace {

class StringsFolder : public ::testing::Test {
protected:
    void SetUp() override {
        folder = tmp.path() / "strings";
        tmp.write("strings/en.json", R"({"back": "Back", "submit": "OK", "onlyEnglish": "English only"})");
        tmp.write("strings/zh-Hans.json", R"({"back": "返回", "submit": "确定", "count": 3})");
        // Warnings are collected rather than printed, so tests can count missing-key reports.
        handler = g_log_set_handler("velmora", G_LOG_LEVEL_WARNING, countWarning, &warnings);
    }
    // The handler holds a pointer to warnings, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { g_log_remove_handler("velmora", handler); }

    static void countWarning(const gchar*, GLogLevelFlags, const gchar* message, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(message);
    }

    test::TempFolder tmp;
    std::filesystem::path folder;
    std::vector<std::string> warnings;
    guint handler = 0;
};

}  // namespace

TEST_F(StringsFolder, ChosenLanguageThenEnglishThenTheKey) {
    LocalizedStrings zh(folder, {"zh-Hans", "zh-CN", "zh"});
    EXPECT_EQ(zh.language(), "zh-Hans");
    EXPECT_EQ(zh.text("back"), "返回");
    EXPECT_EQ(zh.text("onlyEnglish"), "English only") << "missing in Chinese: the English text";
    // count is a number in the Chinese table and absent from English, so the key itself comes
    // back.
    EXPECT_EQ(zh.text("count"), "count") << "a non-text entry was skipped";
    EXPECT_EQ(zh.text("nowhere"), "nowhere");
    EXPECT_EQ(zh.text("nowhere"), "nowhere");
    EXPECT_FALSE(zh.has("nowhere"));
    EXPECT_TRUE(zh.has("onlyEnglish"));
    size_t missingReports = 0;
    for (const auto& w : warnings) missingReports += w.find("\"nowhere\"") != std::string::npos;
    // "nowhere" was looked up twice but must appear in only one warning.
    EXPECT_EQ(missingReports, 1u) << "a missing key is reported once";
}

TEST_F(StringsFolder, FallsBackToEnglishWhenNoPreferredTableExists) {
    struct Case {
        Langs preferred;
        const char* language;
        const char* back;
    } cases[] = {
        {{"fr-FR", "fr"}, "en", "Back"},
        {{}, "en", "Back"},
        {{"fr", "zh-Hans"}, "zh-Hans", "返回"},       // the first one with a file
        {{"en-US", "en", "zh-Hans"}, "en", "Back"},   // English preferred over a later Chinese
        {{"../strings/zh-Hans"}, "en", "Back"},       // no paths out of the folder
    };
    // The first preferred language with a readable table wins, otherwise English; a candidate
    // containing a path is not followed.
    for (const auto& c : cases) {
        LocalizedStrings table(folder, c.preferred);
        EXPECT_EQ(table.language(), c.language);
        EXPECT_EQ(table.text("back"), c.back);
    }
}

TEST_F(StringsFolder, BrokenOrMissingTablesNeverFailALookUp) {
    tmp.write("strings/fr.json", "{ not json");
    LocalizedStrings broken(folder, {"fr"});
    EXPECT_EQ(broken.language(), "en") << "a broken table is passed over";
    EXPECT_EQ(broken.text("submit"), "OK");

    // With no folder and no English table, language is empty and every look-up returns its key.
    LocalizedStrings none(tmp.path() / "nothing-here", {"zh-Hans"});
    EXPECT_EQ(none.language(), "");
    EXPECT_EQ(none.text("submit"), "submit");
}

TEST(LocalizedStringsShared, ReadsTheBundleWithTheProcessLocale) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("strings/en.json", R"({"cancel": "Cancel"})");
    sandbox.writeBundleFile("strings/zh-Hans.json", R"({"cancel": "取消"})");
    g_setenv("LANGUAGE", "", TRUE);
    g_setenv("LC_ALL", "zh_CN.UTF-8", TRUE);
    // The shared table is built on first use after a reset, from the environment at that moment.
    LocalizedStrings::resetShared();
    EXPECT_EQ(localizedString("cancel"), "取消");
    g_setenv("LC_ALL", "en_US.UTF-8", TRUE);
    EXPECT_EQ(localizedString("cancel"), "取消") << "kept until reset";
    LocalizedStrings::resetShared();
    EXPECT_EQ(localizedString("cancel"), "Cancel");
    // The final reset makes the next shared use read the environment again now that LC_ALL is
    // unset.
    g_unsetenv("LC_ALL");
    LocalizedStrings::resetShared();
}

TEST(DemoBundleStrings, EveryKeyTheAppLooksUpHasAChineseAndAnEnglishText) {
    const std::filesystem::path dir = std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/strings";
    const std::vector<std::string> keys = {
        "goodInfo", "hudLoading", "back", "submit", "cancel", "more", "shareEnterContent", "clearSuc",
        "banquaninfo", "about", "versioninfo", "cache", "clearCache", "qrscan", "homePage", "try_again",
        "continueWait", "loadingMoreTime", "saveimg", "savepictureerror", "savepicturesuc", "endRefesh",
        "ZvRefreshHeaderPullToRefresh", "ZvRefreshHeaderReleaseToRefresh", "ZvRefreshHeaderRefreshing",
        "Waring", "ignore", "tapSee", "TEXT_QZONE", "TEXT_SINA_WEIBO", "TEXT_TENCENT_WEIBO", "TEXT_UNKNOWN",
        "TEXT_ShARE_SUC", "TEXT_ShARE_FAI", "touchIdFallback", "messagingNotAvailable", "contactsAccessTitle",
        "contactsAccessMessage", "contactsAccessAllow", "contactsAccessDeny", "contactsPickerTitle",
        "contactsPickerSearch", "contactsPickerEmpty", "menu", "downloadSaved", "downloadFailed", "shareCopy",
        "shareSaveImage", "shareEmail", "shareOpenLink", "shareTitle", "shareUnavailable", "noCamera",
        "refreshToday", "refreshTimeSeparator", "openLinkInApplication", "openLinkOpen", "tabBar"};
    for (const char* language : {"en", "zh-Hans"}) {
        std::ifstream in(dir / (std::string(language) + ".json"));
        ASSERT_TRUE(in) << language;
        nlohmann::json table = nlohmann::json::parse(in, nullptr, false);
        ASSERT_TRUE(table.is_object()) << language;
        for (const auto& key : keys) {
            ASSERT_TRUE(table.contains(key) && table[key].is_string()) << language << " lacks " << key;
            EXPECT_FALSE(table[key].get<std::string>().empty()) << language << " " << key;
        }
        // Every key is present and the sizes are equal, so the table has no extra entries.
        EXPECT_EQ(table.size(), keys.size()) << language << " has keys nobody looks up";
        // The drawer finds its cache row again after the size is added only
        // when the "clearCache" text contains the "cache" text.
        EXPECT_NE(table["clearCache"].get<std::string>().find(table["cache"].get<std::string>()), std::string::npos)
            << language;
    }
}
