/*
 * Checks how topmenu.xml in the sandboxed bundle becomes side-menu rows and tap actions. Entries
 * are read from the file, and only named entries become rows, each with text and an icon chosen by
 * its position. A tap maps an entry's type and weburl to an action kind, and the file is read
 * again at tap time instead of reusing the built rows. A cache size is formatted into a row's
 * text, and the row is found by searching for the cache text in place.
 */
#include "frame/side_menu_model.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace velmora;
using K = SideMenuActionKind;

namespace {

// The name is fixed to "row", so only the type and weburl vary between cases.
TopMenuXmlBase entry(std::optional<std::string> type, std::optional<std::string> weburl = std::nullopt) {
    TopMenuXmlBase e;
    e.name = "row";
    e.type = std::move(type);
    e.weburl = std::move(weburl);
    return e;
}

}  // namespace

TEST(SideMenuRows, BuiltFromTopMenuFileInOrder) {
    test::AppSandbox sandbox;
    // Of the five menus, the one with an empty name and the one with no name are dropped. The XML
    // parser turns "&amp;" into "&" and leaves "%20" as it is.
    sandbox.writeBundleFile("topmenu.xml", R"(<?xml version="1.0" encoding="utf-8"?>
<menus>
  <menu name="关于我们" type="1" />
  <menu name="" type="3" />
  <menu type="4" />
  <menu name="清除缓存" type="5" />
  <menu name="帮助" type="6" weburl="http://127.0.0.1/help.html?a=1&amp;b=%20" />
</menus>)");
    auto entries = readSideMenuEntries();
    ASSERT_EQ(entries.size(), 3u);  // entries without a name are no rows
    EXPECT_EQ(entries[2].weburl, "http://127.0.0.1/help.html?a=1&b=%20");

    auto rows = buildSideMenuRows(entries);
    EXPECT_EQ(rows.strDataArray, (std::vector<std::string>{"关于我们", "清除缓存", "帮助"}));
    // Icons follow the row position, not the entry type.
    EXPECT_EQ(rows.imgDataArray, (std::vector<std::string>{"db_12a", "db_13a", "db_14a"}));
    EXPECT_TRUE(sideMenuRowHasSeparator(rows.strDataArray.size()));
    EXPECT_FALSE(sideMenuRowHasSeparator(1));
    EXPECT_EQ(sideMenuIconName(0), "db_12a");
    EXPECT_EQ(kSideMenuRowHeight, 55);

    // A file that cannot be parsed yields no entries and so no rows, instead of failing.
    sandbox.writeBundleFile("topmenu.xml", "not xml at all");
    EXPECT_TRUE(buildSideMenuRows(readSideMenuEntries()).strDataArray.empty());
}

TEST(SideMenuActions, ByType) {
    struct Case {
        std::optional<std::string> type, weburl;
        SideMenuAction action;
    } cases[] = {
        {"1", {}, {K::About, ""}},
        {"2", {}, {K::None, ""}},
        {"3", {}, {K::Share, ""}},
        {"4", {}, {K::Scan, ""}},
        {"5", {}, {K::ClearCache, ""}},
        {"6", "http://a.example/x", {K::OpenPage, "http://a.example/x"}},
        // Kept exactly as the file holds it: no unescaping, no trimming.
        {"6", "https://a.example/%E4%B8%AD?q=a b", {K::OpenPage, "https://a.example/%E4%B8%AD?q=a b"}},
        {"6", "go to https://a.example", {K::OpenPage, "go to https://a.example"}},  // contained anywhere
        {"6", "a.example/help", {K::None, ""}},
        {"6", "ftp://a.example", {K::None, ""}},
        {"6", "HTTP://A.EXAMPLE", {K::None, ""}},
        {"6", "", {K::None, ""}},
        {"6", {}, {K::None, ""}},
        {"1", "http://ignored.example", {K::About, ""}},
        {" 1", {}, {K::None, ""}},
        {"01", {}, {K::None, ""}},
        {"7", {}, {K::None, ""}},
        {"", {}, {K::None, ""}},
        {{}, {}, {K::None, ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sideMenuActionFor(entry(c.type, c.weburl)), c.action)
            << "type " << c.type.value_or("(absent)") << " url " << c.weburl.value_or("(absent)");
}

// Each call reads the file again, so a tap follows the file's current content.
TEST(SideMenuActions, TapReadsTheFileAgain) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("topmenu.xml", R"(<m><i name="a" type="1"/><i name="b" type="4"/></m>)");
    EXPECT_EQ(sideMenuActionForRow(1).kind, K::Scan);
    // The file changed after the rows were built: the tap follows the file.
    sandbox.writeBundleFile("topmenu.xml", R"(<m><i name="a" type="5"/></m>)");
    EXPECT_EQ(sideMenuActionForRow(0).kind, K::ClearCache);
    // A row the file no longer has does nothing.
    EXPECT_EQ(sideMenuActionForRow(1).kind, K::None);
    // Any index past the file's entries gives None, up to and including the largest size_t.
    EXPECT_EQ(sideMenuActionForRow(std::size_t(-1)).kind, K::None);
}

// The size is shown with two decimals and an "M" suffix, rounded: 0.004 gives 0.00 and 0.006 gives
// 0.01.
TEST(SideMenuCacheRow, SizeText) {
    EXPECT_EQ(cacheSizeRowText("清除缓存", 0.0f), "清除缓存(0.00M)");
    EXPECT_EQ(cacheSizeRowText("清除缓存", 1.0f), "清除缓存(1.00M)");
    EXPECT_EQ(cacheSizeRowText("Clear cache", 12.345f), "Clear cache(12.35M)");  // the float is just above .345
    EXPECT_EQ(cacheSizeRowText("x", 0.004f), "x(0.00M)");
    EXPECT_EQ(cacheSizeRowText("x", 0.006f), "x(0.01M)");
    EXPECT_EQ(cacheSizeRowText("x", 1023.999f), "x(1024.00M)");
    EXPECT_EQ(cacheSizeRowText("", 2.5f), "(2.50M)");

    // A decimal-comma locale changes nothing.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The check runs only when the German locale can be set, and the previous locale is restored
    // afterwards.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
        EXPECT_EQ(cacheSizeRowText("x", 2.5f), "x(2.50M)");
        std::setlocale(LC_ALL, previous.c_str());
    }
}

// The first text containing the cache text is replaced by the clear text plus the size, and its
// index is returned. When no text matches, nullopt is returned and the list is left unchanged.
TEST(SideMenuCacheRow, UpdatedWhereTheCacheTextIsFound) {
    // The clear-cache text contains the cache text: found at every update.
    std::vector<std::string> texts = {"关于我们", "清除缓存", "缓存说明"};
    EXPECT_EQ(updateCacheRow(texts, "缓存", "清除缓存", 3.0f), 1u);
    EXPECT_EQ(texts, (std::vector<std::string>{"关于我们", "清除缓存(3.00M)", "缓存说明"}));
    EXPECT_EQ(updateCacheRow(texts, "缓存", "清除缓存", 0.0f), 1u);
    EXPECT_EQ(texts[1], "清除缓存(0.00M)");

    // It does not: the first update finds the row, later ones find nothing.
    std::vector<std::string> english = {"About", "Cache"};
    EXPECT_EQ(updateCacheRow(english, "Cache", "Clear", 1.5f), 1u);
    EXPECT_EQ(english[1], "Clear(1.50M)");
    EXPECT_EQ(updateCacheRow(english, "Cache", "Clear", 0.25f), std::nullopt);
    EXPECT_EQ(english[1], "Clear(1.50M)");

    // An empty cache text is contained nowhere; an empty list has no row.
    std::vector<std::string> any = {"x"};
    EXPECT_EQ(updateCacheRow(any, "", "Clear", 1.0f), std::nullopt);
    std::vector<std::string> none;
    EXPECT_EQ(updateCacheRow(none, "缓存", "清除缓存", 1.0f), std::nullopt);
}
