/*
 * Checks a bundle folder's configuration files and returns every problem it finds, each with a
 * file, an optional line and a message saying what the app does with the bad value. Checker::run
 * reads strings.xml first and keeps its values and lines in values_ and lines_ for
 * checkSettingImages. It then checks the list files, Info.json and the JSON text tables, appending
 * to one problem list in that order. Missing images are reported once per image name across all
 * files. nearestKnownKey suggests a key for a misspelt name, and checkedKeys exposes the table of
 * key kinds.
 */
#include "config/bundle_check.h"

#include "config/config_entries.h"
#include "config/sax_reader.h"
#include "config/strings_xml.h"
#include "config/uxml.h"
#include "platform/outside_json.h"
#include "platform/text_values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace velmora {

std::string BundleProblem::text() const {
    std::string out = file;
    if (line > 0) out += ":" + std::to_string(line);
    out += ": ";
    out += message;
    return out;
}

namespace {

// What a key's value must look like. Keys not listed take any text.
enum class Kind { Colour, ColourOrZero, Number, Switch, Address };

struct KeyKind {
    const char* key;
    Kind kind;
    const char* values = nullptr;  // switches: the values the key knows, in one text
};

// Looked up by exact, case-sensitive name. A switch's values text lists its allowed one-character
// values, so "012" allows 0, 1 and 2.
constexpr KeyKind kKeyKinds[] = {
    {"RightMenuFontColor", Kind::Colour},
    {"BottomMenuBarBackColor", Kind::Colour},
    {"TitleBarColor", Kind::Colour},
    {"BMenubarTextcolorNomal", Kind::Colour},
    {"BMenubarTextcolorActive", Kind::Colour},
    {"MenuBarLineColor", Kind::Colour},
    {"ProgressViewColor", Kind::Colour},
    {"StatusbarBgColor", Kind::Colour},
    {"webviewbg", Kind::ColourOrZero},
    {"BottomMenuBarHeight", Kind::Number},
    {"FrontSliderImageCount", Kind::Number},
    {"GPSPostInterval", Kind::Number},
    {"GPSGrabInterval", Kind::Number},
    {"PreloadTime", Kind::Number},
    {"RemindPercent", Kind::Number},
    {"RemindTime", Kind::Number},
    {"UserAgentType", Kind::Number},
    {"LoaderImageType", Kind::Switch, "0123"},
    {"RefresImageType", Kind::Switch, "01"},
    {"TitleBarIsShow", Kind::Switch, "01"},
    {"RightMenuIsShow", Kind::Switch, "01"},
    {"FrontSliderState", Kind::Switch, "01"},
    {"adaptIOS7Nav", Kind::Switch, "01"},
    {"IsLandscape", Kind::Switch, "012"},
    {"IsUnicom", Kind::Switch, "01"},
    {"IsCloseRefresh", Kind::Switch, "01"},
    {"IsCloseLoad", Kind::Switch, "01"},
    {"IsClosePhoneState", Kind::Switch, "01"},
    {"PreloadState", Kind::Switch, "01"},
    {"PreloadImg", Kind::Switch, "01"},
    {"RemindState", Kind::Switch, "01"},
    {"OldVersionWebView", Kind::Switch, "01"},
    {"IsCopy", Kind::Switch, "01"},
    {"serveripaddress", Kind::Address},
    {"GpsPostUrl", Kind::Address},
    {"return_url", Kind::Address},
    {"notify_url", Kind::Address},
    {"WX_notify_url", Kind::Address},
    {"WX_return_url", Kind::Address},
    {"WeChatJsPath", Kind::Address},
    {"WeChatAccessUrl", Kind::Address},
};

// Linear exact-match lookup. A key differing only in case is not found, so it takes any text.
const KeyKind* kindOf(std::string_view key) {
    for (const KeyKind& k : kKeyKinds) {
        if (key == k.key) return &k;
    }
    return nullptr;
}

// Returns nothing for a missing path, a folder or a file that fails to open, so callers treat all
// three as absent. Bytes are read unaltered in binary mode.
std::optional<std::string> readFile(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A value is shown as the owner wrote it, cut short and quoted.
std::string shown(std::string_view value) {
    // Example: a 70-byte value shows its first 60 bytes followed by "…", all in quotes.
    constexpr std::size_t kShown = 60;
    std::string out = "\"";
    out += value.substr(0, kShown);
    if (value.size() > kShown) out += "…";
    out += "\"";
    return out;
}

// The colour text rule: trimmed, "0X" then "#" dropped, six hexadecimal digits.
bool isColourText(std::string_view text) {
    // Upper-casing first makes the prefix checks and hex digits ignore case, and empty or
    // whitespace-only text is rejected. Examples: " #1a2b3c " and "0x1A2B3C" pass; "#12345" fails
    // with five digits and "#1A2B3C4" with seven.
    std::string upper;
    for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto first = upper.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return false;
    upper = upper.substr(first, upper.find_last_not_of(" \t\r\n") - first + 1);
    if (upper.size() < 6) return false;
    std::string_view rest = upper;
    if (rest.substr(0, 2) == "0X") rest.remove_prefix(2);
    if (rest.substr(0, 1) == "#") rest.remove_prefix(1);
    return rest.size() == 6 && std::all_of(rest.begin(), rest.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A whole decimal number: sign, digits, an optional fraction.
bool isNumberText(std::string_view text) {
    // Examples: "-12", "3." and ".5" pass. "", "+", "." and "1e3" fail, since a number needs at
    // least one digit and nothing may follow the fraction.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    return digits > 0 && i == text.size();
}

// An http or https address with a host.
bool isAddressText(std::string_view text) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (textStartsWithIgnoringAsciiCase(text, scheme)) {
            std::string_view rest = text.substr(scheme.size());
            const std::size_t end = rest.find_first_of("/?#");
            return !rest.substr(0, end).empty();
        }
    }
    return false;
}

// The image file the app would draw for `name`, looked for as the frame looks
// for it: NAME.png, NAME@2x.png, NAME@3x.png, NAME.jpg.
bool hasImage(const fs::path& folder, const std::string& name) {
    // Stops at the first suffix found; filesystem errors count as not found.
    std::error_code ec;
    for (const char* suffix : {".png", "@2x.png", "@3x.png", ".jpg"}) {
        if (fs::is_regular_file(folder / (name + suffix), ec)) return true;
    }
    return false;
}

// Case-insensitive Levenshtein distance kept in a single row. diagonal holds the previous row's
// value at j - 1 before that value is overwritten. Example: "TitlebarColor" against
// "TitleBarColor" is 0, and "TitleBarColr" against it is 1.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

class Checker {
public:
    explicit Checker(fs::path folder) : folder_(std::move(folder)) {}

    std::vector<BundleProblem> run() {
        checkStrings();
        checkItems();
        checkMenu();
        checkShare();
        checkJson("Info.json");
        checkTextTables();
        return std::move(problems_);
    }

private:
    void add(const std::string& file, int line, std::string message) {
        problems_.push_back({file, line, std::move(message)});
    }

    void missingImage(const std::string& file, int line, const std::string& what, const std::string& image) {
        // insert returns false for an image already reported, so each missing image is named once
        // however many settings or tabs use it. Images that are present are never recorded.
        if (hasImage(folder_, image) || !reportedImages_.insert(image).second) return;
        add(file, line, what + " uses the image \"" + image + "\", which the bundle lacks (" + image + ".png, " +
                            image + "@2x.png, " + image + "@3x.png or " + image + ".jpg)");
    }

    // An XML file: its bytes, or a line saying why there are none.
    std::optional<std::string> xmlFile(const std::string& name, bool required, const std::string& whenMissing) {
        std::optional<std::string> bytes = readFile(folder_ / name);
        if (!bytes) {
            if (required) add(name, 0, "missing: " + whenMissing);
            return std::nullopt;
        }
        return bytes;
    }

    void malformed(const std::string& name, const XmlProblem& problem) {
        // A positive line says where parsing stopped; otherwise the problem concerns the file as a
        // whole.
        if (problem.line > 0) {
            add(name, problem.line,
                "not well-formed XML (" + problem.message + "); the app reads only what comes before this line");
        } else {
            add(name, 0, "not well-formed XML (" + problem.message + "); the app reads nothing of it");
        }
    }

    // ------------------------------------------------------------------
    // strings.xml

    void checkStrings() {
        std::optional<std::string> bytes =
            xmlFile("strings.xml", true, "every setting is absent (black bars, no tab bar height, no service keys)");
        if (!bytes) return;
        XmlProblem problem;
        std::vector<StringsEntry> entries = parseStringsEntries(*bytes, "strings.xml", &problem);
        if (!problem.message.empty()) malformed("strings.xml", problem);

        // The value each known key ends with (the later non-empty text wins)
        // and the line that gave it.
        std::set<std::string> unknownReported;
        for (const StringsEntry& entry : entries) {
            if (!StringsXmlBase::keyForName(entry.name)) {
                if (!unknownReported.insert(entry.name).second) continue;
                const std::string nearest = nearestKnownKey(entry.name);
                add("strings.xml", entry.line,
                    "unknown key " + shown(entry.name) + ", which the app ignores" +
                        (nearest.empty() ? std::string() : " (nearest known key: \"" + nearest + "\")"));
                continue;
            }
            if (entry.text.empty()) continue;
            values_[entry.name] = entry.text;
            lines_[entry.name] = entry.line;
        }
        // Second pass: only the entry whose line matches the kept line is validated. Each known
        // key is thus checked once, against the value the app ends with, and an overridden earlier
        // duplicate is not reported.
        for (const StringsEntry& entry : entries) {
            auto kept = lines_.find(entry.name);
            if (entry.text.empty() || kept == lines_.end() || kept->second != entry.line) continue;
            checkValue(entry.name, entry.text, entry.line);
        }
        checkSettingImages();
    }

    void checkValue(const std::string& key, const std::string& value, int line) {
        const KeyKind* kind = kindOf(key);
        if (!kind) return;
        switch (kind->kind) {
            case Kind::Colour:
                if (!isColourText(value))
                    add("strings.xml", line, key + ": " + shown(value) + " is not a colour (#RRGGBB or 0xRRGGBB); the app draws black");
                break;
            case Kind::ColourOrZero:
                // "0" is accepted only exactly as written, without trimming.
                if (value != "0" && !isColourText(value))
                    add("strings.xml", line,
                        key + ": " + shown(value) + " is neither 0 nor a colour (#RRGGBB or 0xRRGGBB); the app draws black");
                break;
            case Kind::Number:
                if (!isNumberText(value))
                    add("strings.xml", line,
                        key + ": " + shown(value) + " is not a number; the app reads " + numberText(textDoubleValue(std::string_view(value))));
                break;
            case Kind::Switch: {
                const std::string_view known = kind->values;
                // A switch must be exactly one character from its allowed list, with no trimming.
                // Example: "1 " or "01" fails for a "01" switch, and the message lists "0, 1".
                if (value.size() != 1 || known.find(value[0]) == std::string_view::npos) {
                    std::string list;
                    for (char c : known) list += (list.empty() ? "" : ", ") + std::string(1, c);
                    add("strings.xml", line,
                        key + ": " + shown(value) + " is not one of " + list +
                            " (switches are compared exactly); the app takes its \"other\" branch");
                }
                break;
            }
            case Kind::Address:
                if (!isAddressText(value))
                    add("strings.xml", line, key + ": " + shown(value) + " is not an http:// or https:// address with a host");
                break;
        }
    }

    // Null means the key was absent or only ever had empty text.
    const std::string* value(const char* key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    bool is(const char* key, std::string_view expected) const {
        const std::string* v = value(key);
        return v && *v == expected;
    }
    // 0 stands for absent, and a problem given it carries no line.
    int lineOf(const char* key) const {
        auto it = lines_.find(key);
        return it == lines_.end() ? 0 : it->second;
    }

    // Each rule names the images a setting needs. Example: LoaderImageType 3, with IsCloseLoad
    // anything but "0" (including absent), needs gifhuds01 to gifhuds04.
    void checkSettingImages() {
        if (is("LoaderImageType", "3") && !is("IsCloseLoad", "0")) {
            for (int i = 1; i <= 4; ++i) {
                missingImage("strings.xml", lineOf("LoaderImageType"), "LoaderImageType 3",
                             "gifhuds0" + std::to_string(i));
            }
        }
        // An absent PreloadState counts as on. lineOf then gives 0, and the message says the
        // setting is absent.
        if (!is("PreloadState", "0")) {
            const int line = lineOf("PreloadState");
            missingImage("strings.xml", line, line ? "PreloadState" : "the preload screen (PreloadState absent)",
                         "Default-2208");
            if (is("PreloadImg", "1")) missingImage("strings.xml", lineOf("PreloadImg"), "PreloadImg 1", "newviewpagerprogress");
        }
        // The arrow name depends on RefresImageType: "0" picks icon_default_arrow, and any other
        // or absent value picks icon_arrow.
        if (is("IsCloseRefresh", "1")) {
            missingImage("strings.xml", lineOf("RefresImageType"), "pull-to-refresh (IsCloseRefresh 1)",
                         is("RefresImageType", "0") ? "icon_default_arrow" : "icon_arrow");
        }
        if (is("webviewbg", "0")) missingImage("strings.xml", lineOf("webviewbg"), "webviewbg 0", "webViewBgImg");
        if (is("FrontSliderState", "1")) {
            const int line = lineOf("FrontSliderState");
            // The page count is whatever textIntValue reads from FrontSliderImageCount, or from
            // empty text when the key is absent, clamped to 1…99. At least firststartimg01 is
            // therefore checked. Example: "3" checks firststartimg01 to firststartimg03.
            const int pages = std::clamp(textIntValue(std::string_view(value("FrontSliderImageCount") ? *value("FrontSliderImageCount") : std::string())), 1, 99);
            for (int i = 1; i <= pages; ++i) {
                missingImage("strings.xml", line, "the intro pages (FrontSliderState 1)", "firststartimg0" + std::to_string(i));
            }
            missingImage("strings.xml", line, "the intro pages (FrontSliderState 1)", "bg1");
            missingImage("strings.xml", line, "the intro pages (FrontSliderState 1)", "startDo");
        }
    }

    // ------------------------------------------------------------------
    // The list files

    std::optional<std::vector<ListElement>> listFile(const std::string& name, bool required, const std::string& whenMissing) {
        std::optional<std::string> bytes = xmlFile(name, required, whenMissing);
        if (!bytes) return std::nullopt;
        XmlProblem problem;
        // The elements are returned even from malformed XML, matching the message that the app
        // reads what came before the problem.
        std::vector<ListElement> elements = parseListElements(*bytes, name, &problem);
        if (!problem.message.empty()) malformed(name, problem);
        return elements;
    }

    // An absent attribute reads as empty text, so missing and empty are treated alike.
    static std::string attributeOf(const ListElement& element, const char* name) {
        auto it = element.attributes.find(name);
        return it == element.attributes.end() ? std::string() : it->second;
    }

    void checkItems() {
        auto elements = listFile("myxml.xml", true, "the window shows no page");
        if (!elements) return;
        std::vector<const ListElement*> items;
        for (const ListElement& e : *elements) {
            // Only elements that listItemQualifies accepts as "daohang" items count, and their
            // order is the tab order.
            if (listItemQualifies(e.attributes, "daohang")) items.push_back(&e);
        }
        if (items.empty()) {
            add("myxml.xml", 0, "no items (no element with a non-empty weburl): the window shows no page");
            return;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const std::string url = attributeOf(*items[i], "weburl");
            if (!isAddressText(url)) {
                add("myxml.xml", items[i]->line, "item " + std::to_string(i + 1) + ": weburl " + shown(url) +
                                                     " is not an http:// or https:// address with a host");
            }
        }
        // With two to five items, each item that has an imgurl needs db_N and db_Na. With six or
        // more, the first four are ordinary tabs and the fifth is the "more" tab using db_5. Every
        // item from the fifth on is also a menu row, numbered one above its 1-based position.
        // Example: seven items check db_6 to db_8 for items 5 to 7.
        if (items.size() < 2) return;  // one item: a single page, no tab images
        const bool more = items.size() > 5;
        const std::size_t ordinary = more ? 4 : items.size();
        for (std::size_t i = 0; i < ordinary; ++i) {
            if (attributeOf(*items[i], "imgurl").empty()) continue;
            const std::string what = "tab " + std::to_string(i + 1);
            missingImage("myxml.xml", items[i]->line, what, "db_" + std::to_string(i + 1));
            missingImage("myxml.xml", items[i]->line, what, "db_" + std::to_string(i + 1) + "a");
        }
        if (!more) return;
        if (!attributeOf(*items[4], "imgurl").empty()) {
            missingImage("myxml.xml", items[4]->line, "the \"more\" tab", "db_5");
            missingImage("myxml.xml", items[4]->line, "the \"more\" tab", "db_5a");
        }
        // Menu-row images are checked only when the first item has an imgurl.
        if (attributeOf(*items[0], "imgurl").empty()) return;
        for (std::size_t i = 4; i < items.size(); ++i) {
            const std::string what = "the \"more\" menu row of item " + std::to_string(i + 1);
            missingImage("myxml.xml", items[i]->line, what, "db_" + std::to_string(i + 2));
            missingImage("myxml.xml", items[i]->line, what, "db_" + std::to_string(i + 2) + "a");
        }
    }

    void checkMenu() {
        auto elements = listFile("topmenu.xml", false, "");
        if (!elements) return;
        std::size_t rows = 0;
        for (const ListElement& e : *elements) {
            if (!listItemQualifies(e.attributes, "menu")) continue;
            ++rows;
            const std::string type = attributeOf(e, "type");
            const std::string name = shown(attributeOf(e, "name"));
            // The type must be exactly one character from 1 to 6, so "06" or " 6" fails.
            if (type.size() != 1 || type[0] < '1' || type[0] > '6') {
                add("topmenu.xml", e.line, "row " + name + ": type " + shown(type) + " is not 1 to 6; the row does nothing");
            } else if (type == "6") {
                const std::string url = attributeOf(e, "weburl");
                // Only the presence of either scheme anywhere in weburl is checked here, unlike
                // the isAddressText check on tab addresses.
                if (!textContains(url, "http://") && !textContains(url, "https://"))
                    add("topmenu.xml", e.line, "row " + name + ": type 6 needs a weburl with http:// or https://; the row does nothing");
            }
        }
        // The count includes every row that passes listItemQualifies, whether or not its type is
        // valid.
        if (rows == 0) add("topmenu.xml", 0, "no rows (no element with a non-empty name): the drawer menu is empty");
    }

    void checkShare() {
        auto elements = listFile("SharePlatforms.xml", false, "");
        if (!elements) return;
        struct Place {
            const char* platform;
            std::initializer_list<const char*> attributes;
        };
        // What each place is read for; places 2 and 4 are read by nothing.
        static const std::array<Place, 7> kPlaces{{{"ShareSDK", {"AppKey"}},
                                                   {"WeChat", {"AppId", "AppSecret"}},
                                                   {nullptr, {}},
                                                   {"SinaWeibo", {"AppKey", "AppSecret", "RedirectUrl"}},
                                                   {nullptr, {}},
                                                   {"QQ", {"AppId"}},
                                                   {"QZone", {"AppId", "AppKey"}}}};
        std::vector<const ListElement*> entries;
        for (const ListElement& e : *elements) {
            if (listItemQualifies(e.attributes, "share")) entries.push_back(&e);
        }
        if (entries.empty()) {
            add("SharePlatforms.xml", 0, "no entries (no element with a non-empty AppKey or AppId): no platform is connected");
            return;
        }
        // Entries are matched to places by position alone; entries beyond the seventh are not
        // checked.
        for (std::size_t i = 0; i < entries.size() && i < kPlaces.size(); ++i) {
            const ListElement& e = *entries[i];
            const Place& place = kPlaces[i];
            const std::string entry = "entry " + std::to_string(i);
            const std::string said = attributeOf(e, "Platform");
            // A Platform name that belongs to another place shows an entry
            // out of its place.
            if (!said.empty() && said != "unused") {
                for (std::size_t j = 0; j < kPlaces.size(); ++j) {
                    if (j == i || !kPlaces[j].platform || !textEqualsIgnoringAsciiCase(said, kPlaces[j].platform)) continue;
                    add("SharePlatforms.xml", e.line,
                        entry + " says Platform " + shown(said) + ", but entries are read by position: " + entry + " is read " +
                            (place.platform ? std::string("for ") + place.platform : std::string("by nothing")) + ", and " +
                            kPlaces[j].platform + " is entry " + std::to_string(j));
                }
            }
            // Places read by nothing need no keys.
            if (!place.platform) continue;
            bool hasOne = false;
            std::string names;
            for (const char* a : place.attributes) {
                hasOne = hasOne || !attributeOf(e, a).empty();
                names += (names.empty() ? "" : ", ") + std::string(a);
            }
            // One non-empty attribute from the place's list is enough.
            if (!hasOne) {
                add("SharePlatforms.xml", e.line,
                    entry + " is read for " + place.platform + " and has none of " + names + "; " + place.platform +
                        " is not connected");
            }
        }
        // Example: five entries leave places 5 and 6 unfilled, so the message ends "not connected:
        // QQ, QZone".
        if (entries.size() < kPlaces.size()) {
            std::string lost;
            for (std::size_t j = entries.size(); j < kPlaces.size(); ++j) {
                if (kPlaces[j].platform) lost += (lost.empty() ? "" : ", ") + std::string(kPlaces[j].platform);
            }
            add("SharePlatforms.xml", 0,
                std::to_string(entries.size()) + " entries, not the 7 the places need (put \"unused\" entries in places 2 and 4); not connected: " + lost);
        }
    }

    // ------------------------------------------------------------------
    // JSON files

    void checkJson(const std::string& name) {
        // A missing JSON file is no problem; only a present file that fails to parse, or parses to
        // something other than an object, is reported.
        std::optional<std::string> bytes = readFile(folder_ / name);
        if (!bytes) return;
        std::optional<nlohmann::json> json = parseOutsideJson(*bytes, name);
        if (!json) {
            add(name, 0, "not valid JSON; the app reads none of it");
        } else if (!json->is_object()) {
            add(name, 0, "not a JSON object; the app reads none of it");
        }
    }

    void checkTextTables() {
        std::error_code ec;
        std::vector<std::string> names;
        // An error opening or walking the folder ends the loop, so a missing strings folder reads
        // as having no tables. Sorting gives the problems a stable order, whatever order the
        // directory lists its files in.
        for (fs::directory_iterator it(folder_ / "strings", ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".json") names.push_back("strings/" + it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        if (names.empty()) {
            add("strings/", 0, "no text table (strings/en.json, …): buttons, alerts and overlays show their keys");
        }
        for (const std::string& name : names) checkJson(name);
    }

    fs::path folder_;
    std::vector<BundleProblem> problems_;
    // Each known key's final non-empty value from strings.xml, read by value(), is(), and through
    // them checkSettingImages.
    std::map<std::string, std::string> values_;
    std::map<std::string, int> lines_;
    // Names of missing images already reported, shared by every file's checks.
    std::set<std::string> reportedImages_;
};

}  // namespace

// Compares a name with every known key and returns the closest one. It returns nothing when the
// name is empty, longer than 64 characters, or too far from every key. On a tie the earlier key is
// kept.
std::string nearestKnownKey(const std::string& name) {
    // No key is longer than this: a longer name is no misspelling of one,
    // and a huge one would cost a long comparison with every key.
    constexpr std::size_t kLongestLikely = 64;
    if (name.empty() || name.size() > kLongestLikely) return {};
    std::string best;
    std::size_t bestDistance = std::string::npos;
    for (std::size_t i = 0; i < StringsXmlBase::kKeyCount; ++i) {
        const std::string_view key = StringsXmlBase::keyName(static_cast<StringsXmlBase::Key>(i));
        const std::size_t d = editDistance(name, key);
        if (d < bestDistance) {
            bestDistance = d;
            best = key;
        }
    }
    // Near enough to be the same word misspelt: at most a third of it changed.
    if (bestDistance == std::string::npos || bestDistance * 3 > std::max<std::size_t>(name.size(), 3)) return {};
    return best;
}

// Turns the table into plain text entries in table order: the key, the kind's name and, for
// switches only, the allowed characters.
std::vector<CheckedKey> checkedKeys() {
    std::vector<CheckedKey> keys;
    for (const KeyKind& k : kKeyKinds) {
        const char* kind = "";
        switch (k.kind) {
            case Kind::Colour: kind = "colour"; break;
            case Kind::ColourOrZero: kind = "colour or 0"; break;
            case Kind::Number: kind = "number"; break;
            case Kind::Switch: kind = "switch"; break;
            case Kind::Address: kind = "address"; break;
        }
        keys.push_back({k.key, kind, k.values ? k.values : ""});
    }
    return keys;
}

// Each call uses a fresh Checker, so no values, lines or reported images carry over between
// folders.
std::vector<BundleProblem> checkBundle(const fs::path& folder) { return Checker(folder).run(); }

}  // namespace velmora
