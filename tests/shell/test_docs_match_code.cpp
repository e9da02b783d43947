// The site owner's pages (docs/bundle.md, docs/bridge.md) against the code
// they describe. Each page carries machine-readable parts: the key and
// attribute tables, the example files, the bridge command table with one
// example call and answer per command, and the calling helper. These tests
// read those parts and hold them against the configuration readers, the
// command registry, the argument cutter, the reply builder and a real web
// view, so a page that drifts from the code fails here.
#include "app/app_delegate.h"
#include "bridge/bridge_commands.h"
#include "bridge/bridge_reply.h"
#include "config/bundle_check.h"
#include "config/list_models.h"
#include "config/strings_xml.h"
#include "config/uxml.h"
#include "frame/navigation_controller.h"
#include "pages/bridge/bridge_handlers.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/bundle_info.h"
#include "platform/sdk/sdk_call_log.h"
#include "platform/sdk/sdks.h"
#include "platform/sdk/sharing_sdk.h"
#include "platform/user_defaults.h"
#include "services/hw_tools.h"
#include "services/launch_image_refresh.h"
#include "services/share_sheet.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

std::string readDoc(const std::string& name) {
    std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / "docs" / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string trimmed(std::string_view text) {
    size_t b = text.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    size_t e = text.find_last_not_of(" \t");
    return std::string(text.substr(b, e - b + 1));
}

// The cells of a Markdown table row: cut at every "|" that is not written
// "\|" (a bar inside a cell, code spans included), escapes undone.
std::vector<std::string> tableCells(std::string_view row) {
    std::vector<std::string> cells;
    std::string cell;
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (row[i] == '|') {
            cells.push_back(trimmed(cell));
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    // A row starts and ends with a bar: drop the empty pieces outside them.
    if (!cells.empty()) cells.erase(cells.begin());
    return cells;
}

// The text of the first code span of a cell, or nothing.
std::optional<std::string> firstCodeSpan(std::string_view cell) {
    size_t open = cell.find('`');
    if (open == std::string_view::npos) return std::nullopt;
    size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(cell.substr(open + 1, close - open - 1));
}

// Every code span of a text.
std::vector<std::string> codeSpans(std::string_view text) {
    std::vector<std::string> spans;
    size_t at = 0;
    while (true) {
        size_t open = text.find('`', at);
        if (open == std::string_view::npos) break;
        size_t close = text.find('`', open + 1);
        if (close == std::string_view::npos) break;
        spans.emplace_back(text.substr(open + 1, close - open - 1));
        at = close + 1;
    }
    return spans;
}

// The fenced block whose opening line is exactly `fence` (e.g. "```xml
// strings.xml"): its text, or nothing.
std::optional<std::string> fencedBlock(const std::string& doc, const std::string& fence) {
    std::vector<std::string> lines = linesOf(doc);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != fence) continue;
        std::string body;
        for (size_t j = i + 1; j < lines.size(); ++j) {
            if (lines[j] == "```") return body;
            body += lines[j] + "\n";
        }
    }
    return std::nullopt;
}

// Whether `name` appears as a code span in a table row of the page.
bool namedInATable(const std::string& doc, const std::string& name) {
    const std::string span = "`" + name + "`";
    for (const std::string& line : linesOf(doc)) {
        if (startsWith(line, "|") && line.find(span) != std::string::npos) return true;
    }
    return false;
}

// One row of the command table of docs/bridge.md.
struct CommandRow {
    std::string name, engines, argument, desktop, answer, absent;
};

std::vector<CommandRow> commandRows(const std::string& doc) {
    std::vector<CommandRow> rows;
    for (const std::string& line : linesOf(doc)) {
        if (!startsWith(line, "| `")) continue;
        std::vector<std::string> cells = tableCells(line);
        if (cells.size() != 6) continue;
        std::optional<std::string> name = firstCodeSpan(cells[0]);
        if (!name || cells[0] != "`" + *name + "`") continue;
        if (cells[1] != "both" && cells[1] != "modern") continue;
        rows.push_back({*name, cells[1], cells[2], cells[3], cells[4], cells[5]});
    }
    return rows;
}

// The values of a reply script's literals: 'a' or 'a','b', with the escapes
// the reply builder writes undone. Nothing when the text is not such a list.
std::optional<std::vector<std::string>> literalValues(std::string_view text) {
    std::vector<std::string> values;
    size_t i = 0;
    while (true) {
        if (i >= text.size() || text[i] != '\'') return std::nullopt;
        std::string value;
        for (++i;; ++i) {
            if (i >= text.size()) return std::nullopt;
            char c = text[i];
            if (c == '\'') break;
            if (c == '\\' && i + 1 < text.size()) {
                char e = text[++i];
                value += e == 'n' ? '\n' : e == 'r' ? '\r' : e;
                continue;
            }
            value += c;
        }
        values.push_back(std::move(value));
        ++i;
        if (i == text.size()) return values;
        if (text[i] != ',') return std::nullopt;
        ++i;
    }
}

std::optional<long long> integerOf(const std::string& text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> numberOf(const std::string& text) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Checks one example reply script of a command against the reply builder:
// it calls the reply function the example argument names, in the command's
// form, byte for byte as the builder writes it.
void expectBuiltReply(const CommandSpec& command, const std::string& function, const std::string& script) {
    SCOPED_TRACE("reply example " + script);
    ASSERT_TRUE(startsWith(script, function + "(") && script.back() == ')')
        << "the reply must call " << function << "(...)";
    const std::string inside = script.substr(function.size() + 1, script.size() - function.size() - 2);
    std::optional<std::vector<std::string>> values = literalValues(inside);
    ASSERT_TRUE(values) << "not a list of quoted values";
    std::optional<std::string> built;
    switch (command.reply) {
    case ReplyForm::Text:
        ASSERT_EQ(values->size(), 1u) << "a text answer has one value";
        built = textReplyScript(function, (*values)[0]);
        // The example shows the value as the page receives it: already
        // prepared as the command prepares its service's answers.
        EXPECT_EQ(prepareAnswer(command.preparation, (*values)[0]), (*values)[0])
            << "the example value keeps characters the command removes";
        break;
    case ReplyForm::Integer: {
        ASSERT_EQ(values->size(), 1u) << "an integer answer has one value";
        std::optional<long long> n = integerOf((*values)[0]);
        ASSERT_TRUE(n) << "an integer answer's value is an integer";
        built = integerReplyScript(function, *n);
        break;
    }
    case ReplyForm::Position: {
        ASSERT_EQ(values->size(), 2u) << "a position answer has two values";
        std::optional<double> latitude = numberOf((*values)[0]), longitude = numberOf((*values)[1]);
        ASSERT_TRUE(latitude && longitude);
        built = positionReplyScript(function, *latitude, *longitude);
        break;
    }
    case ReplyForm::None: FAIL() << "the command gives no answer";
    }
    ASSERT_TRUE(built) << "the reply builder refuses the function name " << function;
    EXPECT_EQ(script, *built);
}

// The whole suite: plain checks of the pages against the code, and the
// calling helper of docs/bridge.md in a page served from the loopback
// server, on both engines.
class DocsMatchCode : public ::testing::Test {
protected:
    void TearDown() override {
        if (worldOpen) world.closeWorld();
    }

    // A page holding the helper; false (the test skips) without a display.
    std::shared_ptr<HwOnePageViewController> openHelperPage(bool legacy) {
        if (!test::ensureGtk() || !world.openWorld()) return nullptr;
        worldOpen = true;
        std::optional<std::string> helper = fencedBlock(readDoc("bridge.md"), "```js velmora-bridge.js");
        EXPECT_TRUE(helper) << "docs/bridge.md has no ```js velmora-bridge.js block";
        if (!helper) return nullptr;
        world.server.reply("/page", test::CannedReply::html(
                                        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>" + *helper +
                                        "\nwindow.replies = [];\n"
                                        "function got(v) { window.replies.push(String(v)); }\n"
                                        "var app = { onId: function(v) { window.replies.push('app:' + v); } };\n"
                                        "console.error = function(m) { window.replies.push('error:' + m); };\n"
                                        "</script></head><body>ready</body></html>"));
        world.sandbox.writeBundleFile("strings.xml",
                                      legacy ? "<r><string name=\"OldVersionWebView\">1</string></r>" : "<r/>");
        auto page = world.showPage(world.server.url("/page"));
        EXPECT_TRUE(world.waitLoaded(*page, world.server.url("/page")));
        return page;
    }

    std::vector<std::string> waitReplies(WebKitWebView* view, size_t count) {
        std::vector<std::string> replies;
        test::runUntil(
            [&] {
                replies = test::collectedReplies(view);
                return replies.size() >= count;
            },
            10s);
        return replies;
    }

    test::PageWorld world;
    bool worldOpen = false;
};

}  // namespace

// ---------------------------------------------------------------------------
// docs/bundle.md

TEST_F(DocsMatchCode, BundlePageNamesEveryConfigurationKey) {
    const std::string doc = readDoc("bundle.md");
    ASSERT_FALSE(doc.empty()) << "docs/bundle.md is missing";
    for (size_t i = 0; i < StringsXmlBase::kKeyCount; ++i) {
        const std::string key(StringsXmlBase::keyName(static_cast<StringsXmlBase::Key>(i)));
        EXPECT_TRUE(namedInATable(doc, key)) << "strings.xml key " << key << " has no row in docs/bundle.md";
    }
}

TEST_F(DocsMatchCode, BundlePageExampleStringsFileReadsAsDocumented) {
    // The example strings.xml of the page, read by the real reader: every
    // name it sets is a known key, and the spaces-and-line-feeds rule the
    // page states holds for the example's own tricky value.
    const std::string doc = readDoc("bundle.md");
    std::optional<std::string> example = fencedBlock(doc, "```xml strings.xml");
    ASSERT_TRUE(example) << "docs/bundle.md has no ```xml strings.xml block";
    StringsXML::Table table = StringsXML::parseStringsTable(*example, "docs example");
    ASSERT_FALSE(table.empty());
    for (const auto& [name, value] : table) {
        EXPECT_TRUE(StringsXmlBase::keyForName(name).has_value()) << "the example sets " << name << ", no key";
    }
    // "Velmora Demo" in the example's `appname` loses its space.
    ASSERT_TRUE(table.contains("appname"));
    EXPECT_EQ(table["appname"].find(' '), std::string::npos);
}

TEST_F(DocsMatchCode, BundlePageNamesEveryListAttributeAndItsExamplesQualify) {
    const std::string doc = readDoc("bundle.md");
    // Every attribute the item models read, taken from the models themselves.
    MyXmlBase item;
    for (auto* field : {&item.weburl, &item.version, &item.imgurl, &item.title, &item.pptid, &item.type, &item.bid,
                        &item.name}) {
        *field = "x";
    }
    TopMenuXmlBase row;
    row.name = row.type = row.weburl = "x";
    std::vector<std::string> attributes;
    const nlohmann::json itemAttributes = item.dictionaryRepresentation();
    const nlohmann::json rowAttributes = row.dictionaryRepresentation();
    for (const nlohmann::json* set : {&itemAttributes, &rowAttributes}) {
        for (auto it = set->begin(); it != set->end(); ++it) attributes.push_back(it.key());
    }
    EXPECT_EQ(attributes.size(), 11u);
    for (const std::string& attribute : attributes) {
        EXPECT_TRUE(namedInATable(doc, attribute)) << "list file attribute " << attribute;
    }

    // The example list files: every element of them qualifies for its kind,
    // so what the page shows is what the app lists.
    struct Example {
        const char* fence;
        const char* kind;
    };
    for (const Example& e : {Example{"```xml myxml.xml", "daohang"}, Example{"```xml topmenu.xml", "menu"},
                             Example{"```xml SharePlatforms.xml", "share"}}) {
        std::optional<std::string> block = fencedBlock(doc, e.fence);
        ASSERT_TRUE(block) << "docs/bundle.md has no " << e.fence << " block";
        std::vector<AttributeSet> listed = UXml::parseList(*block, e.kind, "docs example");
        // The examples write every element with attributes as <x ... />.
        size_t withAttributes = 0;
        for (size_t at = block->find("/>"); at != std::string::npos; at = block->find("/>", at + 1)) ++withAttributes;
        EXPECT_EQ(listed.size(), withAttributes) << e.fence << ": an element of the example does not qualify";
    }
}

TEST_F(DocsMatchCode, BundlePageSharePlatformsExampleConnectsEveryPlatform) {
    const std::string doc = readDoc("bundle.md");
    std::optional<std::string> block = fencedBlock(doc, "```xml SharePlatforms.xml");
    ASSERT_TRUE(block);
    std::vector<AttributeSet> entries = UXml::parseList(*block, "share", "docs example");
    sdk::SdkCallLog log;
    sdk::RecordingSharingSdk sharing(log);
    initSharePlatforms(sharing, entries);

    std::set<std::string> passed;
    for (const sdk::SdkCall& call : log.calls()) passed.insert(call.arguments.begin(), call.arguments.end());
    for (const char* connect : {"sharing.registerApp", "sharing.connectWeChat", "sharing.connectSinaWeibo",
                                "sharing.connectQQ", "sharing.connectQZone"}) {
        EXPECT_TRUE(log.contains(connect)) << connect;
    }
    // Every value the page's example gives a platform reaches the SDK; the
    // entries the page marks unused are read by nothing.
    for (const AttributeSet& entry : entries) {
        auto platform = entry.find("Platform");
        const bool unused = platform != entry.end() && platform->second == "unused";
        for (const auto& [attribute, value] : entry) {
            if (attribute == "Platform") continue;
            EXPECT_EQ(passed.contains(value), !unused) << attribute << "=\"" << value << "\"";
            EXPECT_TRUE(namedInATable(doc, attribute)) << "SharePlatforms.xml attribute " << attribute;
        }
    }
}

TEST_F(DocsMatchCode, BundlePageInfoJsonExampleGivesEveryField) {
    const std::string doc = readDoc("bundle.md");
    std::optional<std::string> block = fencedBlock(doc, "```json Info.json");
    ASSERT_TRUE(block) << "docs/bundle.md has no ```json Info.json block";
    test::TempFolder folder;
    folder.write("Info.json", *block);
    BundleInfo info = BundleInfo::read(folder.path());
    EXPECT_FALSE(info.displayName.empty());
    EXPECT_FALSE(info.shortVersion.empty());
    EXPECT_FALSE(info.bundleIdentifier.empty());
    EXPECT_FALSE(info.urlSchemes.empty());
    for (const char* field : {"CFBundleDisplayName", "CFBundleShortVersionString", "CFBundleIdentifier",
                              "bundleIdentifier", "urlSchemes"}) {
        EXPECT_TRUE(namedInATable(doc, field)) << "Info.json field " << field;
    }
}

TEST_F(DocsMatchCode, BundlePageGivesEveryCheckedKeyTheKindTheCheckJudges) {
    // The check and the page must agree on what each key takes: a key the
    // check calls a colour is a colour on the page, and a switch row names
    // every value the check accepts.
    const std::string doc = readDoc("bundle.md");
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : linesOf(doc)) {
        if (!startsWith(line, "| `")) continue;
        std::vector<std::string> cells = tableCells(line);
        if (cells.size() < 3) continue;
        std::optional<std::string> key = firstCodeSpan(cells[0]);
        if (key && cells[0] == "`" + *key + "`") rows[*key] = cells;
    }
    const std::vector<CheckedKey> keys = checkedKeys();
    ASSERT_FALSE(keys.empty());
    for (const CheckedKey& key : keys) {
        SCOPED_TRACE(key.key);
        ASSERT_TRUE(rows.contains(key.key)) << "no row of its own in docs/bundle.md";
        const std::vector<std::string>& cells = rows[key.key];
        // Columns: Key, What it does, Values, When absent, Example.
        const std::string& values = cells[2];
        if (key.kind == "colour or 0") {
            EXPECT_EQ(values, "colour or `0`");
        } else {
            EXPECT_EQ(values, key.kind);
        }
        for (char v : key.switchValues) {
            EXPECT_NE(cells[1].find("`" + std::string(1, v) + "`"), std::string::npos)
                << "the row does not say what " << v << " does";
        }
        // The example passes the check's rule for its kind.
        if (cells.size() >= 5) {
            std::optional<std::string> example = firstCodeSpan(cells[4]);
            ASSERT_TRUE(example) << "no example";
            test::TempFolder folder;
            folder.write("strings.xml", "<r><s name=\"" + key.key + "\">" + *example + "</s></r>");
            folder.write("myxml.xml", "<r><i weburl=\"http://example.com/\"/></r>");
            std::vector<std::string> lines;
            for (const BundleProblem& p : checkBundle(folder.path())) {
                if (p.message.find(key.key + ":") == 0) lines.push_back(p.text());
            }
            EXPECT_EQ(lines, std::vector<std::string>{}) << "the example " << *example;
        }
    }
}

// ---------------------------------------------------------------------------
// docs/services.md

namespace {

struct ServiceRoute {
    std::string service, method, pathAndQuery;
    std::string path() const { return pathAndQuery.substr(0, pathAndQuery.find('?')); }
};

// The routes table of docs/services.md: rows whose second cell is a code
// span "METHOD /path".
std::map<std::string, ServiceRoute> serviceRoutes(const std::string& doc) {
    std::map<std::string, ServiceRoute> routes;
    for (const std::string& line : linesOf(doc)) {
        if (!startsWith(line, "| ")) continue;
        std::vector<std::string> cells = tableCells(line);
        if (cells.size() < 2) continue;
        std::optional<std::string> request = firstCodeSpan(cells[1]);
        if (!request || cells[1] != "`" + *request + "`") continue;
        const size_t space = request->find(' ');
        if (space == std::string::npos) continue;
        const std::string method = request->substr(0, space);
        if (method != "GET" && method != "POST") continue;
        routes[cells[0]] = {cells[0], method, request->substr(space + 1)};
    }
    return routes;
}

std::string readSource(const std::string& relative) {
    std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The path part of an address ("http://h:1/a/b?q" → "/a/b?q").
std::string pathOf(const std::string& address) {
    const size_t scheme = address.find("://");
    const size_t slash = address.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return slash == std::string::npos ? "/" : address.substr(slash);
}

}  // namespace

TEST_F(DocsMatchCode, ServicesPageRoutesAreTheDemoServersRoutes) {
    const std::string doc = readDoc("services.md");
    ASSERT_FALSE(doc.empty()) << "docs/services.md is missing";
    std::set<std::string> documented;
    for (const auto& [service, route] : serviceRoutes(doc)) documented.insert(route.path());
    ASSERT_GE(documented.size(), 8u);

    // Every path the demo server answers by name, and nothing else.
    const std::string server = readSource("examples/demo/demo_server.cpp");
    ASSERT_FALSE(server.empty());
    std::set<std::string> served;
    const std::regex route("requested == \"(/[^\"]*)\"");
    for (auto it = std::sregex_iterator(server.begin(), server.end(), route); it != std::sregex_iterator(); ++it) {
        served.insert((*it)[1].str());
    }
    // The demo answers the app record at the root and under /api/ alike.
    served.erase("/api/Default.aspx");
    documented.erase("/api/Default.aspx");
    EXPECT_EQ(documented, served);
}

TEST_F(DocsMatchCode, ServicesPageAddressesAreTheOnesTheAppBuilds) {
    const std::map<std::string, ServiceRoute> routes = serviceRoutes(readDoc("services.md"));
    auto route = [&](const std::string& service) -> std::string {
        auto it = routes.find(service);
        EXPECT_NE(it, routes.end()) << "docs/services.md has no route for " << service;
        return it == routes.end() ? std::string() : it->second.pathAndQuery;
    };
    // The demo bundle's addresses, as the page shows them.
    const StringsXML::Table demo = [] {
        std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/strings.xml");
        std::stringstream text;
        text << in.rdbuf();
        return StringsXML::parseStringsTable(text.str(), "demo strings.xml");
    }();
    const std::string appsid = demo.at("appsid");
    EXPECT_EQ(route("App record"), pathOf(HwTools::appRecordUrl(appsid)));
    EXPECT_EQ(route("Device registration"), pathOf(HwTools::deviceRegistrationUrl()));
    EXPECT_EQ(route("Push binding"), pathOf(HwTools::pushBindingUrl()));
    EXPECT_EQ(route("Launch advertisement"), pathOf(launchImageQueryUrl(demo.at("serveripaddress"), appsid)));
    EXPECT_EQ(route("Position upload"), pathOf(demo.at("GpsPostUrl")));
    EXPECT_EQ(route("Alipay return page"), pathOf(demo.at("return_url")));
    EXPECT_EQ(route("WeChat Pay return page"), pathOf(demo.at("WX_return_url")));
    // The Velmora request headers the page names are the ones the app sends.
    const std::string doc = readDoc("services.md");
    for (const auto& [name, value] : HwTools::velmoraHeaders(true)) {
        if (name == "User-Agent") continue;
        EXPECT_NE(doc.find("`" + name + ": " + value + "`"), std::string::npos) << name << ": " << value;
    }
}

// ---------------------------------------------------------------------------
// docs/getting-started.md

TEST_F(DocsMatchCode, GettingStartedUsesOnlyOptionsTheAppTakes) {
    // Every option the page gives velmora-shell is one its command line reads.
    const std::string doc = readDoc("getting-started.md");
    ASSERT_FALSE(doc.empty()) << "docs/getting-started.md is missing";
    std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / "src" / "shell" / "main.cpp");
    std::stringstream mainText;
    mainText << in.rdbuf();
    size_t options = 0;
    for (const std::string& line : linesOf(doc)) {
        if (line.find("velmora-shell ") == std::string::npos) continue;
        for (size_t at = line.find(" --"); at != std::string::npos; at = line.find(" --", at + 1)) {
            size_t end = line.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 3);
            const std::string option = line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            ++options;
            EXPECT_NE(mainText.str().find("\"" + option + "\""), std::string::npos) << option;
        }
    }
    EXPECT_GE(options, 2u) << "the page shows --screenshot and --install-desktop-entry";
}

// ---------------------------------------------------------------------------
// docs/bridge.md

TEST_F(DocsMatchCode, BridgePageHasOneRowPerCommandWithItsEngines) {
    const std::string doc = readDoc("bridge.md");
    ASSERT_FALSE(doc.empty()) << "docs/bridge.md is missing";
    std::vector<CommandRow> rows = commandRows(doc);
    std::map<std::string, const CommandRow*> byName;
    for (const CommandRow& row : rows) {
        EXPECT_TRUE(byName.emplace(row.name, &row).second) << row.name << " has two rows";
        const CommandSpec* command = findBridgeCommand(row.name);
        if (!command) {
            ADD_FAILURE() << "the row " << row.name << " names no command";
            continue;
        }
        EXPECT_EQ(row.engines, command->legacy ? "both" : "modern") << row.name;
    }
    EXPECT_EQ(rows.size(), kBridgeCommandCount);
    for (const CommandSpec& command : bridgeCommands()) {
        EXPECT_TRUE(byName.contains(std::string(command.name))) << command.name << " has no row";
    }
    // Every handler name the modern engine registers is on the page.
    for (std::string_view name : scriptMessageHandlerNames()) {
        EXPECT_NE(doc.find("`" + std::string(name) + "`"), std::string::npos) << name;
    }
}

TEST_F(DocsMatchCode, BridgePageRowsSayWhetherTheDesktopActs) {
    // A command whose handler the app does not install answers and does
    // nothing; its row must say so, and only such rows may.
    installBridgeHandlers();
    const std::string doc = readDoc("bridge.md");
    for (const CommandRow& row : commandRows(doc)) {
        const bool saysNoAction = startsWith(row.desktop, "No action");
        EXPECT_EQ(saysNoAction, !BridgeCommandRegistry::shared().hasHandler(row.name)) << row.name;
    }
}

TEST_F(DocsMatchCode, EveryExampleCallCutsAndAnswersAsTheCodeDoes) {
    const std::string doc = readDoc("bridge.md");
    std::vector<CommandRow> rows = commandRows(doc);
    ASSERT_FALSE(rows.empty());
    for (const CommandRow& row : rows) {
        SCOPED_TRACE(row.name);
        const CommandSpec* command = findBridgeCommand(row.name);
        if (!command) continue;

        // The argument: "not read" exactly for the commands that read nothing,
        // else an example the command runs with.
        const bool notRead = startsWith(row.argument, "not read");
        EXPECT_EQ(notRead, command->rule == ArgumentRule::NotRead);
        std::string example;
        if (!notRead) {
            std::optional<std::string> span = firstCodeSpan(row.argument);
            ASSERT_TRUE(span && startsWith(row.argument, "`")) << "the argument cell starts with an example";
            example = *span;
        }
        std::optional<BridgeArguments> args = parseArguments(*command, WebEngine::Modern, example);
        ASSERT_TRUE(args) << "the example argument \"" << example << "\" does not run the command";

        // The answer: its timing, and the example reply as the builder writes it.
        switch (command->timing) {
        case ReplyTiming::None: EXPECT_EQ(row.answer, "none"); break;
        case ReplyTiming::AtOnce: EXPECT_TRUE(startsWith(row.answer, "at once: `")) << row.answer; break;
        case ReplyTiming::Later: EXPECT_TRUE(startsWith(row.answer, "later")) << row.answer; break;
        }
        if (command->reply == ReplyForm::None) {
            for (const std::string& span : codeSpans(row.absent)) {
                EXPECT_FALSE(startsWith(span, "on") && span.find("('") != std::string::npos)
                    << "a command without an answer shows a reply: " << span;
            }
            continue;
        }
        std::optional<std::string> reply = firstCodeSpan(row.answer);
        ASSERT_TRUE(reply) << "no example reply";
        expectBuiltReply(*command, args->replyFunction, *reply);
        // Replies shown for the desktop without the service have the same form.
        for (const std::string& span : codeSpans(row.absent)) {
            if (startsWith(span, args->replyFunction + "(")) expectBuiltReply(*command, args->replyFunction, span);
        }
    }
}


TEST_F(DocsMatchCode, HelperReachesCommandsOnTheModernEngine) {
    auto page = openHelperPage(false);
    if (!page) GTEST_SKIP() << "no display";
    ASSERT_EQ(page->engine(), WebEngine::Modern);
    UserDefaults::standard().setString("MYCLIENTID", "client 1");
    WebKitWebView* view = page->activeWebView();
    test::runJs(view, "velmoraCall('GetClientIDOfGetui', 'got'); velmoraCall('GetClientIDOfGetui', 'app.onId');"
                      "velmoraCall('SetBgColor', '#ff0000');");
    EXPECT_EQ(waitReplies(view, 2), (std::vector<std::string>{"client 1", "app:client 1"}));
}

TEST_F(DocsMatchCode, HelperReachesCommandsOnTheLegacyEngineOneAfterAnother) {
    auto page = openHelperPage(true);
    if (!page) GTEST_SKIP() << "no display";
    ASSERT_EQ(page->engine(), WebEngine::Legacy);
    UserDefaults::standard().setString("MYCLIENTID", "client-2");
    WebKitWebView* view = page->activeWebView();
    // Calls made in one go all arrive: the helper spaces them out itself.
    test::runJs(view, "velmoraCall('GetClientIDOfGetui', 'got'); velmoraCall('GetClientIDOfGetui', 'app.onId');");
    EXPECT_EQ(waitReplies(view, 2), (std::vector<std::string>{"client-2", "app:client-2"}));
    // The page stays where it was.
    EXPECT_EQ(webkit_web_view_get_uri(view), world.server.url("/page"));
}

TEST_F(DocsMatchCode, HelperReportsAnUnknownCommandOnTheModernEngine) {
    // A misspelt name must not vanish into a legacy-engine navigation: the
    // helper says so and answers false; a known name answers true.
    auto page = openHelperPage(false);
    if (!page) GTEST_SKIP() << "no display";
    WebKitWebView* view = page->activeWebView();
    EXPECT_EQ(test::runJs(view, "String(velmoraCall('GetClientIdOfGetui', 'got'))"), "false");
    EXPECT_EQ(test::collectedReplies(view),
              (std::vector<std::string>{"error:velmoraCall: the app has no command \"GetClientIdOfGetui\""}));
    UserDefaults::standard().setString("MYCLIENTID", "client-3");
    EXPECT_EQ(test::runJs(view, "String(velmoraCall('GetClientIDOfGetui', 'got'))"), "true");
    EXPECT_EQ(waitReplies(view, 2)[1], "client-3");
    EXPECT_EQ(webkit_web_view_get_uri(view), world.server.url("/page"));
}

TEST_F(DocsMatchCode, TroubleshootingGivesTheReasonsTheLogGives) {
    // The reasons the bridge page quotes are the words the app logs for a
    // call that runs nothing.
    test::LogCapture log;
    auto page = openHelperPage(true);
    if (!page) GTEST_SKIP() << "no display";
    WebKitWebView* view = page->activeWebView();
    test::runJs(view, "velmoraCall('NoSuchCommand', 'got'); velmoraCall('GetBaseInfo', 'got');");
    const std::string unknown = "unknown command name (names are compared exactly)";
    const std::string legacy = "not available on the legacy engine (https address or OldVersionWebView 1)";
    EXPECT_TRUE(test::runUntil([&] {
        return log.contains("bridge: NoSuchCommand not run: " + unknown) &&
               log.contains("bridge: GetBaseInfo not run: " + legacy);
    }, 10s));
    // The page wraps its lines: compare with line breaks as spaces.
    std::string doc = readDoc("bridge.md");
    std::replace(doc.begin(), doc.end(), '\n', ' ');
    for (const std::string& reason : {unknown, legacy}) {
        EXPECT_NE(doc.find("\"" + reason + "\""), std::string::npos) << reason;
    }
}
