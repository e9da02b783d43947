/*
 * Specifies how StringsXML reads resource files into a name-to-text table and how StringsXmlBase
 * maps that table onto its fixed set of keys. parseStringsTable drops spaces, line breaks and the
 * indentation after a line break, and keeps other tabs and character-reference CRs. A later
 * non-empty value replaces an earlier one. Reading stops at the first XML error, keeping what was
 * read up to it. getStringXmlBase and shareStringsXML read the sandbox's bundle file, or the
 * Documents copy prefixed with the myappsid default when that is set and the copy exists, and each
 * call reflects the file as it is at that moment.
 */
#include "config/strings_xml.h"

#include "support/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace velmora;
namespace fs = std::filesystem;

namespace {
// Wraps a body in the XML declaration and a resources root, so each case parses as a whole
// document.
std::string doc(const std::string& body) { return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<resources>" + body + "</resources>"; }

// Returns nullopt when the name has no entry, so the expectations can tell an absent key from an
// empty value.
std::optional<std::string> valueOf(const StringsXML::Table& t, const std::string& name) {
    auto it = t.find(name);
    if (it == t.end()) return std::nullopt;
    return it->second;
}
}  // namespace

TEST(StringsXmlReading, ValueRules) {
    // expected is nullopt where the name must be missing from the table, not merely empty.
    struct Case { const char* body; const char* name; std::optional<std::string> expected; };
    // Content that is only whitespace leaves no entry, and so does CDATA. In "hello world" the
    // space is dropped rather than kept, while a character reference for CR survives as a real CR.
    const Case cases[] = {
        {"<string name=\"a\">  0  \n</string>", "a", "0"},
        {"<string name=\"a\">0\t</string>", "a", "0\t"},                 // a tab stays: not the switch "0"
        {"<string name=\"a\">\tx\ty&#13;</string>", "a", "\tx\ty\r"},      // so do tabs and CRs inside a line
        {"<string name=\"a\">0 \t\n</string>", "a", "0\t"},               // a tab before a line end too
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
    // Each case is parsed on its own, so duplicate names meet only within a single body.
    for (const Case& c : cases) {
        auto table = StringsXML::parseStringsTable(doc(c.body), "test");
        EXPECT_EQ(valueOf(table, c.name), c.expected) << c.body;
    }
}

TEST(StringsXmlReading, TabIndentedFilesReadLikeSpaceIndentedOnes) {
    // Each shape is written with four spaces per level; the same file indented
    // with tabs, and with tabs and CRLF line ends, must read alike.
    struct Shape {
        const char* what;
        std::string withSpaces;
        StringsXML::Table expected;
    };
    // In the wrapper shape, a group element carrying the name x neither replaces nor ends the
    // earlier x, and the string elements inside it are still read.
    const Shape shapes[] = {
        {"one value per line",
         "<r>\n    <string name=\"LoaderImageType\">0</string>\n        <string name=\"b\">1</string>\n</r>",
         {{"LoaderImageType", "0"}, {"b", "1"}}},
        {"value on its own line", "<r>\n    <string name=\"x\">\n        http://a\n    </string>\n</r>", {{"x", "http://a"}}},
        {"value over two lines", "<r>\n    <string name=\"x\">http://a/\n        p?q=1</string>\n</r>", {{"x", "http://a/p?q=1"}}},
        {"named wrapper with indented children",
         "<r>\n    <string name=\"x\">good</string>\n    <group name=\"x\">\n        <string name=\"y\">1</string>\n    </group>\n</r>",
         {{"x", "good"}, {"y", "1"}}},
    };
    // Replaces every occurrence from left to right and resumes after the inserted text, so
    // inserted text is never rescanned. Four spaces become one tab, so eight spaces of indentation
    // become two tabs.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) text.replace(pos, from.size(), to);
        return text;
    };
    for (const Shape& shape : shapes) {
        const std::string tabs = replaced(shape.withSpaces, "    ", "\t");
        // The CRLF variant is built from the tab variant, so it exercises tabs and CRs together.
        // XML turns each literal CR LF into a single line end before values are read.
        const std::string tabsCrlf = replaced(tabs, "\n", "\r\n");
        EXPECT_EQ(StringsXML::parseStringsTable(shape.withSpaces, "spaces"), shape.expected) << shape.what;
        EXPECT_EQ(StringsXML::parseStringsTable(tabs, "tabs"), shape.expected) << shape.what;
        EXPECT_EQ(StringsXML::parseStringsTable(tabsCrlf, "tabs, CRLF"), shape.expected) << shape.what;
    }
}

TEST(StringsXmlReading, ReadingStopsAtTheFirstError) {
    // Values before the error stay; the value being read keeps what came
    // before the error; nothing after it counts.
    struct Case {
        const char* body;
        StringsXML::Table expected;
    };
    const Case cases[] = {
        {"<string name=\"return_url\">http://a/p?x=1&y=2</string><string name=\"appsid\">42</string>", {{"return_url", "http://a/p?x=1"}}},
        {"<string name=\"a\">x<b c=d>y</b>z</string>", {{"a", "x"}}},
        {"<string name=\"a\">1</string><string name=\"b\">2</strin><string name=\"c\">3</string>", {{"a", "1"}, {"b", "2"}}},
        {"<string name=\"a\">1</string><string name=\"b\">2<</string><string name=\"c\">3</string>", {{"a", "1"}, {"b", "2"}}},
        {"<string name=\"a\">1</string><string name=\"b\">2&#xZZ;3</string>", {{"a", "1"}, {"b", "2"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StringsXML::parseStringsTable(doc(c.body), "bad"), c.expected) << c.body;
    }
    // Empty input and text without markup both give an empty table rather than an error.
    EXPECT_TRUE(StringsXML::parseStringsTable("", "empty").empty());
    EXPECT_TRUE(StringsXML::parseStringsTable("not xml at all", "junk").empty());
}

TEST(StringsXmlReading, EntitiesCannotReachFilesOrNetwork) {
    test::TempFolder tmp;
    tmp.write("secret.txt", "SECRET");
    // The internal DTD declares an entity whose system identifier names a file in the temp folder.
    // The value of a must not become that file's text.
    std::string xxe = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + (tmp.path() / "secret.txt").string() +
                      "\">]><r><string name=\"a\">&x;</string><string name=\"b\">ok</string></r>";
    auto table = StringsXML::parseStringsTable(xxe, "xxe");
    EXPECT_NE(valueOf(table, "a"), "SECRET");
}

TEST(StringsXmlBaseModel, KnownKeysOnlyAndAbsentIsAbsent) {
    // kKeyCount pins the number of known keys at 98, which the full fixture below relies on.
    EXPECT_EQ(StringsXmlBase::kKeyCount, 98u);
    // The unknown name is ignored, and a null value counts as absent, so neither appears in
    // dictionaryRepresentation.
    auto base = StringsXmlBase::modelObjectWithDictionary({{"appsid", "100"}, {"WX_APP_ID", "wx1"}, {"unknown", "u"}, {"IOSPushAppkey", nullptr}});
    EXPECT_EQ(base.appsid(), "100");
    EXPECT_EQ(base.wxappid(), "wx1");
    EXPECT_FALSE(base.iosUmengAppkey().has_value());
    EXPECT_FALSE(base.titleBarColor().has_value());
    EXPECT_EQ(base.dictionaryRepresentation(), (nlohmann::json{{"appsid", "100"}, {"WX_APP_ID", "wx1"}}));
    // encodeWithCoder and initWithCoder round-trip to an object equal to the original.
    EXPECT_EQ(StringsXmlBase::initWithCoder(base.encodeWithCoder()), base);
    StringsXmlBase copy = base;
    copy.set_frontSliderImageCount("1");
    EXPECT_FALSE(base.frontSliderImageCount().has_value());  // copies are independent
    // File names and accessor names differ. keyForName maps a file name to its Key, and keyName
    // maps a Key back to its file name.
    EXPECT_EQ(StringsXmlBase::keyForName("RONG_CLOUD_APP_KEY"), StringsXmlBase::Key::RongyonAppkey);
    EXPECT_EQ(StringsXmlBase::keyName(StringsXmlBase::Key::iosUmengAppkey), "IOSPushAppkey");
    EXPECT_FALSE(StringsXmlBase::keyForName("appSid").has_value());  // names are case-sensitive
}

TEST(StringsXmlBaseModel, EveryKeyOfAFullFileIsRead) {
    std::ifstream in(VELMORA_FIXTURES "/strings_full.xml");
    // Reads the whole fixture as raw bytes. VELMORA_FIXTURES expands to a directory literal that
    // is joined with the file name.
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto table = StringsXML::parseStringsTable(bytes, "full");
    // All 98 known keys appear in the fixture, so both the table and the model built from it hold
    // 98 entries; a name the model did not know would have been dropped.
    EXPECT_EQ(table.size(), 98u);
    StringsXmlBase base = StringsXmlBase::modelObjectWithDictionary(nlohmann::json(table));
    EXPECT_EQ(base.dictionaryRepresentation().size(), 98u);
    EXPECT_EQ(base.appsid(), "100");
    EXPECT_EQ(base.CmsSystem(), "value-of-CmsSystem");
}

class StringsXmlFiles : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test starts with its own bundle and
    // Documents folders.
    test::AppSandbox sandbox;
};

TEST_F(StringsXmlFiles, BundleFileWithoutAppId) {
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"appsid\">7</string>"));
    // Documents holds a copy, but with "myappsid" unset no copy is looked for.
    sandbox.writeDocumentsFile("7strings.xml", doc("<string name=\"appsid\">doc</string>"));
    // This unprefixed Documents file is not used in place of the bundle either.
    sandbox.writeDocumentsFile("strings.xml", doc("<string name=\"appsid\">doc</string>"));
    EXPECT_EQ(StringsXML::getStringXmlBase().appsid(), "7");
}

TEST_F(StringsXmlFiles, DocumentsCopyReplacesTheBundleWhole) {
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"appsid\">7</string><string name=\"TitleBarColor\">#FFFFFF</string>"));
    UserDefaults::standard().setString("myappsid", "7");
    // myappsid is now set, but 7strings.xml does not exist yet, so the bundle is still read.
    EXPECT_EQ(StringsXML::getStringXmlBase().titleBarColor(), "#FFFFFF");  // no copy yet
    sandbox.writeDocumentsFile("7strings.xml", doc("<string name=\"appsid\">8</string>"));
    // Once 7strings.xml exists it replaces the bundle entirely, so TitleBarColor, which only the
    // bundle had, becomes absent.
    StringsXmlBase fromCopy = StringsXML::getStringXmlBase();
    EXPECT_EQ(fromCopy.appsid(), "8");
    EXPECT_FALSE(fromCopy.titleBarColor().has_value());  // never merged with the bundle
}

TEST_F(StringsXmlFiles, EveryReadGoesBackToTheFile) {
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"RemindTime\">5</string>"));
    // first keeps its values after the file is rewritten, and the second call parses the new
    // contents.
    StringsXmlBase first = StringsXML::getStringXmlBase();
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"RemindTime\">9</string>"));
    StringsXmlBase second = StringsXML::getStringXmlBase();
    EXPECT_EQ(first.RemindTime(), "5");
    EXPECT_EQ(second.RemindTime(), "9");
}

TEST_F(StringsXmlFiles, MissingOrBrokenFileGivesAbsentValues) {
    EXPECT_EQ(StringsXML::getStringXmlBase(), StringsXmlBase());
    // Nine bytes that begin with NUL. The explicit length keeps the embedded zeros that a C string
    // would stop at.
    sandbox.writeBundleFile("strings.xml", std::string("\x00\x01garbage", 9));
    EXPECT_EQ(StringsXML::getStringXmlBase(), StringsXmlBase());
    // The table reader also returns an empty table for the broken file.
    EXPECT_TRUE(StringsXML::shareStringsXML().jiexiStringsXML("strings").empty());
}

TEST_F(StringsXmlFiles, EveryChangeOfTheFileIsSeenAtTheNextRead) {
    const fs::path file = sandbox.writeBundleFile("strings.xml", doc("<string name=\"RemindTime\">5</string>"));
    EXPECT_EQ(StringsXML::getStringXmlBase().RemindTime(), "5");

    // Rewritten in place within the same second, same size, old modification time put back.
    struct stat before {};
    // The old times are captured so that utimensat can restore them after the rewrite. "5" and "9"
    // have the same length, so size and modification time match the first version and only the
    // content differs.
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"RemindTime\">9</string>"));
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_EQ(StringsXML::getStringXmlBase().RemindTime(), "9");

    // Replaced by rename, as an installer or an editor saves.
    const fs::path next = sandbox.writeBundleFile("strings.xml.new", doc("<string name=\"RemindTime\">7</string>"));
    // The rename gives the path a new inode, which is another change the next read must notice.
    fs::rename(next, file);
    EXPECT_EQ(StringsXML::getStringXmlBase().RemindTime(), "7");
    EXPECT_EQ(StringsXML::shareStringsXML().jiexiStringsXML("strings"), (StringsXML::Table{{"RemindTime", "7"}}));

    fs::remove(file);
    // A removed file reads as an empty model and an empty table. Writing it back, even with its
    // earlier content, is picked up at the next read.
    EXPECT_EQ(StringsXML::getStringXmlBase(), StringsXmlBase());
    EXPECT_TRUE(StringsXML::shareStringsXML().jiexiStringsXML("strings").empty());
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"RemindTime\">7</string>"));
    EXPECT_EQ(StringsXML::getStringXmlBase().RemindTime(), "7");
}

TEST_F(StringsXmlFiles, AChangedAppIdChoosesItsCopyAtTheNextRead) {
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"appsid\">1</string>"));
    sandbox.writeDocumentsFile("7strings.xml", doc("<string name=\"appsid\">seven</string>"));
    sandbox.writeDocumentsFile("8strings.xml", doc("<string name=\"appsid\">eight</string>"));
    EXPECT_EQ(StringsXML::getStringXmlBase().appsid(), "1");
    UserDefaults::standard().setString("myappsid", "7");
    // Changing myappsid between reads takes effect at the next call, with no reload step.
    EXPECT_EQ(StringsXML::getStringXmlBase().appsid(), "seven");
    UserDefaults::standard().setString("myappsid", "8");
    EXPECT_EQ(StringsXML::getStringXmlBase().appsid(), "eight");
    EXPECT_EQ(StringsXML::shareStringsXML().jiexiStringsXML("strings"), (StringsXML::Table{{"appsid", "eight"}}));
    fs::remove(sandbox.documents() / "8strings.xml");
    // The copy for 8 is gone, so the bundle is read even though myappsid is still 8.
    EXPECT_EQ(StringsXML::getStringXmlBase().appsid(), "1");
    UserDefaults::standard().setString("myappsid", "7");
    EXPECT_EQ(StringsXML::getStringXmlBase().appsid(), "seven");
    UserDefaults::standard().removeObject("myappsid");
    // Removing the default sends reads back to the bundle.
    EXPECT_EQ(StringsXML::getStringXmlBase().appsid(), "1");
}

TEST_F(StringsXmlFiles, EachReadReturnsValuesOfItsOwn) {
    sandbox.writeBundleFile("strings.xml", doc("<string name=\"FrontSliderImageCount\">0</string>"));
    StringsXmlBase first = StringsXML::getStringXmlBase();
    first.set_frontSliderImageCount("1");  // as the page controller does with its own object
    // Changing first does not reach later reads, because each call builds a model of its own.
    EXPECT_EQ(StringsXML::getStringXmlBase().frontSliderImageCount(), "0");
    StringsXML::Table table = StringsXML::shareStringsXML().jiexiStringsXML("strings");
    table["FrontSliderImageCount"] = "2";
    // Editing a returned table does not change what the next call returns.
    EXPECT_EQ(StringsXML::shareStringsXML().jiexiStringsXML("strings").at("FrontSliderImageCount"), "0");
}
