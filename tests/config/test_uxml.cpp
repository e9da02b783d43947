/*
 * Specifies UXml::parseList, which walks every element of a list file, root included, and keeps
 * the attributes of the elements that qualify for the requested kind. Also specifies jiexiXML on
 * UXml::shareUxml, which chooses between the bundle file and the Documents copy prefixed with
 * myappsid, and rereads the chosen file when it changes. MyXmlBase and TopMenuXmlBase keep only
 * the attributes they know.
 */
#include "config/list_models.h"
#include "config/uxml.h"

#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace velmora;
namespace fs = std::filesystem;

TEST(UXmlLists, QualifyingRulesPerKind) {
    const std::string file = R"(<?xml version="1.0" encoding="utf-8"?>
<root weburl="http://root/">
  <item weburl="http://a/?x=1&amp;y=2" name="首页" imgurl="1"/>
  <item weburl="" name="empty url"/>
  <group><item weburl="http://b/" /></group>
  <menu name="About" type="1"/>
  <menu name="" type="2"/>
  <p AppKey="k1" Platform="wechat"/>
  <p AppId="id2"/>
  <p AppKey="" AppId=""/>
</root>)";
    // daohang keeps elements with a non-empty weburl in document order, ignoring nesting: the
    // root, the first item and the item inside group. Entities in attribute values are decoded.
    auto items = UXml::parseList(file, "daohang", "t");
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].at("weburl"), "http://root/");  // the root element counts too
    EXPECT_EQ(items[1].at("weburl"), "http://a/?x=1&y=2");
    EXPECT_EQ(items[1].at("name"), "首页");
    EXPECT_EQ(items[2].at("weburl"), "http://b/");

    // menu keeps every element with a non-empty name, whatever its tag, so the two named items
    // come before About. The menu with an empty name is skipped.
    auto menu = UXml::parseList(file, "menu", "t");
    ASSERT_EQ(menu.size(), 3u);  // navigation items with a name count too
    EXPECT_EQ(menu[0].at("name"), "首页");
    EXPECT_EQ(menu[1].at("name"), "empty url");
    EXPECT_EQ(menu[2].at("name"), "About");

    // share keeps elements with a non-empty AppKey or AppId, so the element with both empty is
    // dropped.
    auto share = UXml::parseList(file, "share", "t");
    ASSERT_EQ(share.size(), 2u);
    EXPECT_EQ(share[0].at("AppKey"), "k1");
    EXPECT_EQ(share[1].at("AppId"), "id2");

    EXPECT_TRUE(UXml::parseList(file, "other", "t").empty());
}

TEST(UXmlLists, MalformedKeepsEarlierItems) {
    // The second i is never closed, so the closing r is an error. Only at least two items are
    // required, and only the first is checked.
    auto items = UXml::parseList(R"(<r><i weburl="a"/><i weburl="b"><i weburl="c"/></r>)", "daohang", "t");
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].at("weburl"), "a");
    EXPECT_TRUE(UXml::parseList("", "daohang", "t").empty());
}

TEST(UXmlLists, FileChoice) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("myxml.xml", R"(<r><i weburl="bundle"/></r>)");
    sandbox.writeBundleFile("topmenu.xml", R"(<r><i name="bundle-menu"/></r>)");
    sandbox.writeDocumentsFile("5myxml.xml", R"(<r><i weburl="documents"/></r>)");
    auto& reader = UXml::shareUxml();

    // "myappsid" unset: bundle only.
    EXPECT_EQ(reader.jiexiXML("myxml", "daohang").at(0).at("weburl"), "bundle");
    UserDefaults::standard().setString("myappsid", "5");
    // With myappsid set to 5, the Documents copy 5myxml.xml wins over the bundle file.
    EXPECT_EQ(reader.jiexiXML("myxml", "daohang").at(0).at("weburl"), "documents");
    // No Documents copy of topmenu: the bundle file.
    EXPECT_EQ(reader.jiexiXML("topmenu", "menu").at(0).at("name"), "bundle-menu");
    // A base name naming both words takes the "myxml" Documents copy.
    EXPECT_EQ(reader.jiexiXML("topmenu-myxml", "daohang").at(0).at("weburl"), "documents");
    // Missing files read as empty lists.
    EXPECT_TRUE(reader.jiexiXML("SharePlatforms", "share").empty());
    EXPECT_TRUE(reader.jiexiXML("nothing", "daohang").empty());
}

TEST(ListModels, ItemsFromAttributeSets) {
    AttributeSet set{{"weburl", "http://x/"}, {"Version", "2"}, {"imgurl", "i"}, {"name", "Home"}, {"extra", "e"}};
    MyXmlBase item = MyXmlBase::modelObjectWithDictionary(nlohmann::json(set));
    EXPECT_EQ(item.weburl, "http://x/");
    EXPECT_EQ(item.version, "2");
    EXPECT_EQ(item.name, "Home");
    EXPECT_FALSE(item.type.has_value());
    // The unknown attribute extra is dropped. The representation keeps the file's spelling Version
    // even though the field is version.
    EXPECT_EQ(item.dictionaryRepresentation(), (nlohmann::json{{"weburl", "http://x/"}, {"Version", "2"}, {"imgurl", "i"}, {"name", "Home"}}));

    TopMenuXmlBase row = TopMenuXmlBase::modelObjectWithDictionary(nlohmann::json{{"name", "Scan"}, {"type", "4"}});
    EXPECT_EQ(row.type, "4");
    EXPECT_FALSE(row.weburl.has_value());
    // Input that is not an object yields a default model.
    EXPECT_EQ(TopMenuXmlBase::modelObjectWithDictionary(nlohmann::json::array()), TopMenuXmlBase());
}

TEST(UXmlLists, EveryChangeOfAListFileIsSeenAtTheNextRead) {
    test::AppSandbox sandbox;
    auto& reader = UXml::shareUxml();
    const fs::path file = sandbox.writeBundleFile("topmenu.xml", R"(<r><i name="A" type="1"/></r>)");
    EXPECT_EQ(reader.jiexiXML("topmenu", "menu").at(0).at("name"), "A");
    // Each kind is parsed from the same file on its own terms: no element here has a weburl, so
    // daohang finds nothing.
    EXPECT_EQ(reader.jiexiXML("topmenu", "daohang").size(), 0u);  // another kind of the same file

    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Same size, with the old times put back below, so only the content tells this version from
    // the first.
    sandbox.writeBundleFile("topmenu.xml", R"(<r><i name="B" type="1"/></r>)");  // same size, same second
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(reader.jiexiXML("topmenu", "menu").at(0).at("name"), "B");

    fs::rename(sandbox.writeBundleFile("topmenu.new", R"(<r><i name="C"/><i name="D"/></r>)"), file);
    EXPECT_EQ(reader.jiexiXML("topmenu", "menu").size(), 2u);

    sandbox.writeDocumentsFile("5topmenu.xml", R"(<r><i name="documents"/></r>)");
    UserDefaults::standard().setString("myappsid", "5");
    // A Documents copy that appears after earlier reads takes over at the next read. Removing it
    // falls back to the renamed bundle file, whose first item is C.
    EXPECT_EQ(reader.jiexiXML("topmenu", "menu").at(0).at("name"), "documents");
    fs::remove(sandbox.documents() / "5topmenu.xml");
    EXPECT_EQ(reader.jiexiXML("topmenu", "menu").at(0).at("name"), "C");
    fs::remove(file);
    // Once the bundle file is removed too, the list reads as empty.
    EXPECT_TRUE(reader.jiexiXML("topmenu", "menu").empty());
}
