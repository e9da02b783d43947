#include "config/strings_xml.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace velmora;

namespace {
std::string doc(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>" + body + "</resources>"; }

std::optional<std::string> valueOf(const StringsXML::Table& t, const std::string& name) {
    auto it = t.find(name);
    if (it == t.end()) return std::nullopt;
    return it->second;
}
}  // namespace

TEST(StringsXmlReading, ValueRules) {
    struct Case { const char* body; const char* name; std::optional<std::string> expected; };
    const Case cases[] = {
        {"<string name=\"a\">  0  \n</string>", "a", "0"},
        {"<string name=\"a\">0\t</string>", "a", "0\t"},                 // a tab stays: not the switch "0"
        {"<string name=\"a\">A&amp;B</string>", "a", "A&B"},
        {"<string name=\"a\">&#x4E2D;&#25991;</string>", "a", "中文"},
        {"<string name=\"a\"><![CDATA[x]]></string>", "a", std::nullopt},  // CDATA is not a value
        {"<string name=\"a\">   \n  </string>", "a", std::nullopt},
        {"<string name=\"a\"></string><string name=\"a\">v</string>", "a", "v"},
        {"<string name=\"a\">v</string><string name=\"a\"> </string>", "a", "v"},  // empty never removes
        {"<string name=\"a\">v1</string><string name=\"a\">v2</string>", "a", "v2"},
        {"<string name=\"a\">x<b>y</b>z</string>", "a", "x"},           // inner element without name drops the rest
        {"<string>loose</string>", "a", std::nullopt},
        {"<string name=\"a\">hello world</string>", "a", "helloworld"},
        {"<string name=\"a\">1&#13;</string>", "a", "1\r"},  // a literal CR is a line end in XML
        {"<string name=\"Weird Name\">w</string>", "Weird Name", "w"},
    };
    for (const Case& c : cases) {
        auto table = StringsXML::parseStringsTable(doc(c.body), "test");
        EXPECT_EQ(valueOf(table, c.name), c.expected) << c.body;
    }
}

TEST(StringsXmlReading, IndentationNeverJoinsAValue) {
    // The same file indented with spaces, tabs and CRLF line ends must read alike.
    const std::string spaces = "<r>\n    <string name=\"LoaderImageType\">0</string>\n    <string name=\"b\">1</string>\n</r>";
    const std::string tabs = "<r>\r\n\t<string name=\"LoaderImageType\">0</string>\r\n\t\t<string name=\"b\">1</string>\r\n</r>";
    auto a = StringsXML::parseStringsTable(spaces, "spaces");
    auto b = StringsXML::parseStringsTable(tabs, "tabs");
    EXPECT_EQ(a, b);
    EXPECT_EQ(valueOf(b, "LoaderImageType"), "0");
    EXPECT_EQ(valueOf(b, "b"), "1");
}

TEST(StringsXmlReading, MalformedDocumentKeepsWhatCameBefore) {
    auto table = StringsXML::parseStringsTable("<r><string name=\"a\">1</string><string name=\"b\">2</strin><string name=\"c\">3</string></r>", "bad");
    EXPECT_EQ(valueOf(table, "a"), "1");
    EXPECT_FALSE(valueOf(table, "c").has_value());
    EXPECT_TRUE(StringsXML::parseStringsTable("", "empty").empty());
    EXPECT_TRUE(StringsXML::parseStringsTable("not xml at all", "junk").empty());
}

TEST(StringsXmlReading, EntitiesCannotReachFilesOrNetwork) {
    test::TempFolder tmp;
    tmp.write("secret.txt", "SECRET");
    std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + (tmp.path() / "secret.txt").string() +
                      "\">]><r><string name=\"a\">&x;</string><string name=\"b\">ok</string></r>";
    auto table = StringsXML::parseStringsTable(xxe, "xxe");
    EXPECT_NE(valueOf(table, "a"), "SECRET");
}

TEST(StringsXmlBaseModel, KnownKeysOnlyAndAbsentIsAbsent) {
    EXPECT_EQ(StringsXmlBase::kKeyCount, 98u);
    auto base = StringsXmlBase::modelObjectWithDictionary({{"appsid", "100"}, {"WX_APP_ID", "wx1"}, {"unknown", "u"}, {"IOSPushAppkey", nullptr}});
    EXPECT_EQ(base.appsid(), "100");
    EXPECT_EQ(base.wxappid(), "wx1");
    EXPECT_FALSE(base.iosUmengAppkey().has_value());
    EXPECT_FALSE(base.titleBarColor().has_value());
    EXPECT_EQ(base.dictionaryRepresentation(), (nlohmann::json{{"appsid", "100"}, {"WX_APP_ID", "wx1"}}));
    EXPECT_EQ(StringsXmlBase::initWithCoder(base.encodeWithCoder()), base);
    StringsXmlBase copy = base;
    copy.set_frontSliderImageCount("1");
    EXPECT_FALSE(base.frontSliderImageCount().has_value());  // copies are independent
    EXPECT_EQ(StringsXmlBase::keyForName("RONG_CLOUD_APP_KEY"), StringsXmlBase::Key::RongyonAppkey);
    EXPECT_EQ(StringsXmlBase::keyName(StringsXmlBase::Key::iosUmengAppkey), "IOSPushAppkey");
    EXPECT_FALSE(StringsXmlBase::keyForName("appSid").has_value());  // names are case-sensitive
}

TEST(StringsXmlBaseModel, EveryKeyOfAFullFileIsRead) {
    std::ifstream in(VELMORA_FIXTURES "/strings_full.xml");
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto table = StringsXML::parseStringsTable(bytes, "full");
    EXPECT_EQ(table.size(), 98u);
    StringsXmlBase base = StringsXmlBase::modelObjectWithDictionary(nlohmann::json(table));
    EXPECT_EQ(base.dictionaryRepresentation().size(), 98u);
    EXPECT_EQ(base.appsid(), "100");
    EXPECT_EQ(base.CmsSystem(), "value-of-CmsSystem");
}

class StringsXmlFiles : public ::testing::Test {
protected:
    test::AppSandbox sandbox;
};

TEST_F(StringsXmlFiles, BundleFileWithoutAppId) {
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"appsid\">7</string>"));
    // Documents holds a copy, but with "myappsid" unset no copy is looked for.
    sandbox.writeDocumentsFile("7strings.xml", doc("<string name=\"appsid\">doc</string>"));
    sandbox.writeDocumentsFile("strings.xml", doc("<string name=\"appsid\">doc</string>"));
    EXPECT_EQ(StringsXML::getStringXmlBase().appsid(), "7");
}

TEST_F(StringsXmlFiles, DocumentsCopyReplacesTheBundleWhole) {
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"appsid\">7</string><string name=\"TitleBarColor\">#FFFFFF</string>"));
    UserDefaults::standard().setString("myappsid", "7");
    EXPECT_EQ(StringsXML::getStringXmlBase().titleBarColor(), "#FFFFFF");  // no copy yet
    sandbox.writeDocumentsFile("7strings.xml", doc("<string name=\"appsid\">8</string>"));
    StringsXmlBase fromCopy = StringsXML::getStringXmlBase();
    EXPECT_EQ(fromCopy.appsid(), "8");
    EXPECT_FALSE(fromCopy.titleBarColor().has_value());  // never merged with the bundle
}

TEST_F(StringsXmlFiles, EveryReadGoesBackToTheFile) {
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"RemindTime\">5</string>"));
    StringsXmlBase first = StringsXML::getStringXmlBase();
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"RemindTime\">9</string>"));
    StringsXmlBase second = StringsXML::getStringXmlBase();
    EXPECT_EQ(first.RemindTime(), "5");
    EXPECT_EQ(second.RemindTime(), "9");
}

TEST_F(StringsXmlFiles, MissingOrBrokenFileGivesAbsentValues) {
    EXPECT_EQ(StringsXML::getStringXmlBase(), StringsXmlBase());
    sandbox.writeBundleFile("strings.xml", std::string("\x00\x01garbage", 9));
    EXPECT_EQ(StringsXML::getStringXmlBase(), StringsXmlBase());
    EXPECT_TRUE(StringsXML::shareStringsXML().jiexiStringsXML("strings").empty());
}
