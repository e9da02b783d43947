// The bundle check against bundles with one fault each: every fault gives
// exactly the one line an owner would need, the demo bundle gives none, and
// `velmora-shell --check` prints those lines and says by its exit status
// whether there were any.
#include "config/bundle_check.h"

#include "support/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

const fs::path kDemoBundle = fs::path(VELMORA_SOURCE_DIR) / "examples" / "demo" / "bundle";

// Binary mode keeps line endings as they are, so line numbers counted later match the file; an
// unreadable file yields an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// trunc replaces the whole file rather than writing over its start.
void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The 1-based line of the first occurrence of `needle` in `text`.
int lineOf(const std::string& text, const std::string& needle) {
    const size_t at = text.find(needle);
    if (at == std::string::npos) return 0;
    int line = 1;
    for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
    return line;
}

// Turning problems into their text lets a mismatch print readable lines.
std::vector<std::string> lines(const std::vector<BundleProblem>& problems) {
    std::vector<std::string> out;
    for (const BundleProblem& p : problems) out.push_back(p.text());
    return out;
}

// A copy of the demo bundle to break.
class BundleCheck : public ::testing::Test {
public:
    // Every test starts from a fresh copy in its own temporary folder, so the demo bundle itself
    // is never changed.
    void SetUp() override { fs::copy(kDemoBundle, bundle(), fs::copy_options::recursive); }

    fs::path bundle() const { return temp.path() / "bundle"; }

    // Replaces `from` by `to` in a bundle file (which must hold it) and
    // returns the line it was on.
    int edit(const std::string& file, const std::string& from, const std::string& to) {
        std::string text = readAll(bundle() / file);
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << file << " holds no " << from;
        if (at == std::string::npos) return 0;
        const int line = lineOf(text, from);
        text.replace(at, from.size(), to);
        writeAll(bundle() / file, text);
        return line;
    }

    test::TempFolder temp;
};

struct BrokenBundle {
    // The case name shown through SCOPED_TRACE when a check fails.
    const char* fault;
    // Breaks the copy; returns the line the expected text names ("{line}").
    std::function<int(BundleCheck&)> breakIt;
    // The single expected line, with "{line}" standing for the number breakIt returns.
    std::string expected;
};

// Replaces every "{line}", 6 characters; with 12, "x:{line}: tag {line}" becomes "x:12: tag 12",
// and the digits put in hold no brace, so the search cannot loop.
std::string withLine(std::string text, int line) {
    for (size_t at = text.find("{line}"); at != std::string::npos; at = text.find("{line}", at)) {
        text.replace(at, 6, std::to_string(line));
    }
    return text;
}

std::string imageFiles(const std::string& name) {
    return name + ".png, " + name + "@2x.png, " + name + "@3x.png or " + name + ".jpg";
}

}  // namespace

TEST_F(BundleCheck, DemoBundlePassesClean) {
    // The unbroken demo bundle must produce no lines at all.
    EXPECT_EQ(lines(checkBundle(kDemoBundle)), std::vector<std::string>{});
}

TEST_F(BundleCheck, EachFaultGivesItsOneLine) {
    const std::vector<BrokenBundle> cases = {
        {"strings.xml missing",
         [](BundleCheck& t) {
             fs::remove(t.bundle() / "strings.xml");
             return 0;
         },
         "strings.xml: missing: every setting is absent (black bars, no tab bar height, no service keys)"},
        {"misspelt key",
         [](BundleCheck& t) { return t.edit("strings.xml", "\"TitleBarColor\"", "\"TitelBarColor\""); },
         "strings.xml:{line}: unknown key \"TitelBarColor\", which the app ignores (nearest known key: "
         "\"TitleBarColor\")"},
        {"key in the wrong case",
         [](BundleCheck& t) { return t.edit("strings.xml", "\"IsCopy\"", "\"iscopy\""); },
         "strings.xml:{line}: unknown key \"iscopy\", which the app ignores (nearest known key: \"IsCopy\")"},
        {"colour by name",
         [](BundleCheck& t) { return t.edit("strings.xml", "#1E88E5</string>\n\t<string name=\"BMenubarTextcolorNomal\"", "brown</string>\n\t<string name=\"BMenubarTextcolorNomal\""); },
         "strings.xml:{line}: TitleBarColor: \"brown\" is not a colour (#RRGGBB or 0xRRGGBB); the app draws black"},
        {"colour of five digits",
         [](BundleCheck& t) { return t.edit("strings.xml", "#E0E3E7", "#8D4E2"); },
         "strings.xml:{line}: MenuBarLineColor: \"#8D4E2\" is not a colour (#RRGGBB or 0xRRGGBB); the app draws black"},
        {"backdrop neither 0 nor a colour",
         [](BundleCheck& t) { return t.edit("strings.xml", "#F4F6F8", "grey"); },
         "strings.xml:{line}: webviewbg: \"grey\" is neither 0 nor a colour (#RRGGBB or 0xRRGGBB); the app draws black"},
        {"number with a unit",
         [](BundleCheck& t) { return t.edit("strings.xml", ">10</string>", ">10s</string>"); },
         "strings.xml:{line}: GPSGrabInterval: \"10s\" is not a number; the app reads 10"},
        {"number in words",
         [](BundleCheck& t) { return t.edit("strings.xml", ">49</string>", ">fortynine</string>"); },
         "strings.xml:{line}: BottomMenuBarHeight: \"fortynine\" is not a number; the app reads 0"},
        {"switch as a word",
         [](BundleCheck& t) { return t.edit("strings.xml", "\"TitleBarIsShow\">1<", "\"TitleBarIsShow\">yes<"); },
         "strings.xml:{line}: TitleBarIsShow: \"yes\" is not one of 0, 1 (switches are compared exactly); the app "
         "takes its \"other\" branch"},
        {"switch value the key does not have",
         [](BundleCheck& t) { return t.edit("strings.xml", "\"LoaderImageType\">0<", "\"LoaderImageType\">4<"); },
         "strings.xml:{line}: LoaderImageType: \"4\" is not one of 0, 1, 2, 3 (switches are compared exactly); the "
         "app takes its \"other\" branch"},
        {"address without a scheme",
         [](BundleCheck& t) { return t.edit("strings.xml", "http://127.0.0.1:8765/gps", "127.0.0.1:8765/gps"); },
         "strings.xml:{line}: GpsPostUrl: \"127.0.0.1:8765/gps\" is not an http:// or https:// address with a host"},
        {"strings.xml not well-formed",
         [](BundleCheck& t) { return t.edit("strings.xml", "\"IsUnicom\">0</string>", "\"IsUnicom\">0</strin>"); },
         "strings.xml:{line}: not well-formed XML (Opening and ending tag mismatch: string line {line} and strin); "
         "the app reads only what comes before this line"},
        {"image a setting names",
         [](BundleCheck& t) {
             // Both steps are needed: the backdrop value 0 is what makes the bundle use this
             // image, and the reported line is that of the edited value.
             fs::remove(t.bundle() / "webViewBgImg.png");
             return t.edit("strings.xml", "#F4F6F8", "0");
         },
         "strings.xml:{line}: webviewbg 0 uses the image \"webViewBgImg\", which the bundle lacks (" +
             imageFiles("webViewBgImg") + ")"},
        {"animated loading image",
         [](BundleCheck& t) {
             fs::remove(t.bundle() / "gifhuds03.png");
             return t.edit("strings.xml", "\"LoaderImageType\">0<", "\"LoaderImageType\">3<");
         },
         "strings.xml:{line}: LoaderImageType 3 uses the image \"gifhuds03\", which the bundle lacks (" +
             imageFiles("gifhuds03") + ")"},
        {"tab image",
         [](BundleCheck& t) {
             fs::remove(t.bundle() / "db_2a.png");
             // Nothing is edited here, so the line is looked up directly: the item holding
             // news.html is tab 2.
             return lineOf(readAll(t.bundle() / "myxml.xml"), "news.html");
         },
         "myxml.xml:{line}: tab 2 uses the image \"db_2a\", which the bundle lacks (" + imageFiles("db_2a") + ")"},
        {"myxml.xml missing",
         [](BundleCheck& t) {
             fs::remove(t.bundle() / "myxml.xml");
             return 0;
         },
         "myxml.xml: missing: the window shows no page"},
        {"no navigation items",
         [](BundleCheck& t) {
             // The menu entry has no weburl, so the file holds no items.
             writeAll(t.bundle() / "myxml.xml", "<?xml version=\"1.0\"?>\n<menus>\n\t<menu name=\"Home\" url=\"http://example.com/\"/>\n</menus>\n");
             return 0;
         },
         "myxml.xml: no items (no element with a non-empty weburl): the window shows no page"},
        {"myxml.xml not well-formed after its items",
         [](BundleCheck& t) { return t.edit("myxml.xml", "</menus>", "</menu>"); },
         "myxml.xml:{line}: not well-formed XML (Opening and ending tag mismatch: menus line 2 and menu); the app "
         "reads only what comes before this line"},
        {"item address without a scheme",
         [](BundleCheck& t) { return t.edit("myxml.xml", "http://127.0.0.1:8765/me.html", "me.html"); },
         "myxml.xml:{line}: item 4: weburl \"me.html\" is not an http:// or https:// address with a host"},
        {"drawer row of no type",
         [](BundleCheck& t) { return t.edit("topmenu.xml", "type=\"5\"", "type=\"7\""); },
         "topmenu.xml:{line}: row \"清除缓存\": type \"7\" is not 1 to 6; the row does nothing"},
        {"drawer page row without an address",
         [](BundleCheck& t) { return t.edit("topmenu.xml", "http://127.0.0.1:8765/help.html", "help.html"); },
         "topmenu.xml:{line}: row \"帮助中心\": type 6 needs a weburl with http:// or https://; the row does nothing"},
        {"no drawer rows",
         [](BundleCheck& t) {
             writeAll(t.bundle() / "topmenu.xml", "<menus></menus>");
             return 0;
         },
         "topmenu.xml: no rows (no element with a non-empty name): the drawer menu is empty"},
        {"share entry missing what its place reads",
         [](BundleCheck& t) { return t.edit("SharePlatforms.xml", "AppId=\"qq-demo-app\"", "AppKey=\"qq-demo-app\""); },
         "SharePlatforms.xml:{line}: entry 5 is read for QQ and has none of AppId; QQ is not connected"},
        {"share entries swapped",
         [](BundleCheck& t) { return t.edit("SharePlatforms.xml", "Platform=\"QQ\"", "Platform=\"QZone\""); },
         "SharePlatforms.xml:{line}: entry 5 says Platform \"QZone\", but entries are read by position: entry 5 is "
         "read for QQ, and QZone is entry 6"},
        {"share list short",
         [](BundleCheck& t) {
             // The return value is ignored because the message for a short list names no line.
             t.edit("SharePlatforms.xml",
                    "\t<platform Platform=\"QZone\" AppId=\"qzone-demo-app\" AppKey=\"qzone-demo-key\" />\n", "");
             return 0;
         },
         "SharePlatforms.xml: 6 entries, not the 7 the places need (put \"unused\" entries in places 2 and 4); not "
         "connected: QZone"},
        {"Info.json broken",
         [](BundleCheck& t) { return t.edit("Info.json", "{", "{,"); },
         "Info.json: not valid JSON; the app reads none of it"},
        {"no text tables",
         [](BundleCheck& t) {
             fs::remove_all(t.bundle() / "strings");
             return 0;
         },
         "strings/: no text table (strings/en.json, …): buttons, alerts and overlays show their keys"},
        {"text table not an object",
         [](BundleCheck& t) {
             writeAll(t.bundle() / "strings" / "fr.json", "[\"back\"]");
             return 0;
         },
         "strings/fr.json: not a JSON object; the app reads none of it"},
    };
    for (const BrokenBundle& c : cases) {
        SCOPED_TRACE(c.fault);
        // Copying without overwrite options fails on files that already exist, so the previous
        // case's copy is removed first, and each case then carries exactly one fault.
        fs::remove_all(bundle());
        fs::copy(kDemoBundle, bundle(), fs::copy_options::recursive);
        const int line = c.breakIt(*this);
        // Exactly one line is expected, so a fault that also triggered other problems would fail
        // here.
        EXPECT_EQ(lines(checkBundle(bundle())), std::vector<std::string>{withLine(c.expected, line)});
    }
}

TEST_F(BundleCheck, RepeatedUnknownKeyIsToldOnceAndFarNamesGetNoGuess) {
    // The same unknown key on two lines is reported once, at the first line.
    const int first = edit("strings.xml", "\"IsUnicom\"", "\"zzzzqqqq\"");
    edit("strings.xml", "\"IsCopy\"", "\"zzzzqqqq\"");
    EXPECT_EQ(lines(checkBundle(bundle())),
              std::vector<std::string>{"strings.xml:" + std::to_string(first) +
                                       ": unknown key \"zzzzqqqq\", which the app ignores"});
    EXPECT_EQ(nearestKnownKey("remindtime"), "RemindTime");
    EXPECT_EQ(nearestKnownKey("PreloadTme"), "PreloadTime");
    // A name far from every known key gets no suggestion; case differences and single dropped
    // letters still find one.
    EXPECT_EQ(nearestKnownKey("completely-other"), "");
}

TEST_F(BundleCheck, ValueJudgedIsTheOneTheAppKeeps) {
    // The later non-empty text wins: a bad colour written first and replaced
    // later is no problem, and a good one replaced by a bad one is.
    edit("strings.xml", "<string name=\"TitleBarColor\">#1E88E5</string>",
         "<string name=\"TitleBarColor\">brown</string>\n\t<string name=\"TitleBarColor\">#1E88E5</string>\n"
         "\t<string name=\"TitleBarColor\"></string>");
    // Of three definitions the empty last one is skipped and the valid middle one is kept, so the
    // bad first value is not reported.
    EXPECT_EQ(lines(checkBundle(bundle())), std::vector<std::string>{});
    // Replaces the empty third definition, now the last non-empty value, so its bad colour is
    // reported at its line.
    const int line = edit("strings.xml", "<string name=\"TitleBarColor\"></string>",
                          "<string name=\"TitleBarColor\">0xGG0000</string>");
    EXPECT_EQ(lines(checkBundle(bundle())),
              std::vector<std::string>{"strings.xml:" + std::to_string(line) +
                                       ": TitleBarColor: \"0xGG0000\" is not a colour (#RRGGBB or 0xRRGGBB); the app "
                                       "draws black"});
}

TEST_F(BundleCheck, CommandLinePrintsTheLinesAndExitsByThem) {
    auto run = [](const fs::path& folder, std::string* out) {
        // Without G_SPAWN_SEARCH_PATH the first argument must be a path to the binary, not a bare
        // name.
        const gchar* argv[] = {VELMORA_SHELL_BINARY, "--check", folder.c_str(), nullptr};
        gchar* standardOutput = nullptr;
        gint status = 0;
        GError* error = nullptr;
        const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr,
                                      &standardOutput, nullptr, &status, &error);
        EXPECT_TRUE(ran) << (error ? error->message : "");
        if (error) g_error_free(error);
        *out = standardOutput ? standardOutput : "";
        g_free(standardOutput);
        // A run that did not exit normally is reported as −1, which matches neither 0 nor 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    EXPECT_EQ(run(kDemoBundle, &out), 0);
    EXPECT_EQ(out, "");

    // Two faults at once: the run exits with 1 and prints one newline-terminated line per fault,
    // the strings.xml line first.
    const int line = edit("strings.xml", "\"TitleBarColor\"", "\"TitelBarColor\"");
    fs::remove(bundle() / "myxml.xml");
    EXPECT_EQ(run(bundle(), &out), 1);
    EXPECT_EQ(out, "strings.xml:" + std::to_string(line) +
                       ": unknown key \"TitelBarColor\", which the app ignores (nearest known key: \"TitleBarColor\")\n"
                       "myxml.xml: missing: the window shows no page\n");
}

TEST_F(BundleCheck, SharingListNamedByPlatformIsToldItIsReadByPosition) {
    // A list written as if entries were found by name: the first entry
    // becomes the sharing SDK's key and the rest land in the wrong places.
    writeAll(bundle() / "SharePlatforms.xml",
             "<platforms>\n\t<platform Platform=\"SMS\" AppKey=\"sms\" />\n"
             "\t<platform Platform=\"QQ\" AppId=\"qq-1\" />\n</platforms>\n");
    EXPECT_EQ(lines(checkBundle(bundle())),
              (std::vector<std::string>{
                  "SharePlatforms.xml:3: entry 1 says Platform \"QQ\", but entries are read by position: entry 1 is "
                  "read for WeChat, and QQ is entry 5",
                  "SharePlatforms.xml: 2 entries, not the 7 the places need (put \"unused\" entries in places 2 and "
                  "4); not connected: SinaWeibo, QQ, QZone"}));
}
