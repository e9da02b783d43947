#include "config/strings_xml.h"

#include "config/config_entries.h"

#include "config/configuration_file.h"
#include "config/model_values.h"
#include "config/parsed_file_cache.h"
#include "config/sax_reader.h"
#include "platform/app_folders.h"

#include <map>
#include <unordered_map>

namespace velmora {

namespace {

constexpr std::string_view kKeyNames[] = {
#define X(property, key) key,
#include "config/strings_keys.def"
#undef X
};
static_assert(std::size(kKeyNames) == StringsXmlBase::kKeyCount);

const std::unordered_map<std::string_view, StringsXmlBase::Key>& keyIndex() {
    static const auto* index = [] {
        auto* m = new std::unordered_map<std::string_view, StringsXmlBase::Key>();
        for (std::size_t i = 0; i < StringsXmlBase::kKeyCount; ++i) m->emplace(kKeyNames[i], static_cast<StringsXmlBase::Key>(i));
        return m;
    }();
    return *index;
}

// The text a run of character data gives its name. Spaces and line feeds go;
// tabs, carriage returns and all other characters stay, except the tabs and
// carriage returns that follow a line feed: they indent the next line, so a
// file indented with tabs reads exactly like one indented with spaces.
// With `keepSpaces` (texts shown as they were written) the spaces inside a
// line stay; line feeds, the indentation after them and the spaces at either
// end still go.
std::string creditedText(std::string_view run, bool keepSpaces = false) {
    std::string out;
    out.reserve(run.size());
    bool indenting = false;
    for (char c : run) {
        if (c == '\n') {
            indenting = true;
            continue;
        }
        if ((c == ' ' && (!keepSpaces || indenting || out.empty())) || (indenting && (c == '\t' || c == '\r'))) continue;
        indenting = false;
        out.push_back(c);
    }
    if (keepSpaces) {
        while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
}

}  // namespace

const StringsXmlBase::Values& StringsXmlBase::values() const {
    static const Values noValues{};
    return values_ ? *values_ : noValues;
}

StringsXmlBase::Values& StringsXmlBase::ownValues() {
    if (!values_) values_ = std::make_shared<Values>();
    else if (values_.use_count() > 1) values_ = std::make_shared<Values>(*values_);
    return *values_;
}

std::string_view StringsXmlBase::keyName(Key key) { return kKeyNames[static_cast<std::size_t>(key)]; }

std::optional<StringsXmlBase::Key> StringsXmlBase::keyForName(std::string_view name) {
    auto it = keyIndex().find(name);
    if (it == keyIndex().end()) return std::nullopt;
    return it->second;
}

StringsXmlBase StringsXmlBase::modelObjectWithDictionary(const nlohmann::json& dictionary) {
    StringsXmlBase base;
    base.initWithDictionary(dictionary);
    return base;
}

void StringsXmlBase::initWithDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return;
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        const std::string key(kKeyNames[i]);
        setValue(static_cast<Key>(i), model::textValue(model::objectOrNil(dictionary, key.c_str())));
    }
}

nlohmann::json StringsXmlBase::dictionaryRepresentation() const {
    nlohmann::json out = nlohmann::json::object();
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (const auto& v = values()[i]) out[std::string(kKeyNames[i])] = *v;
    }
    return out;
}

std::string StringsXmlBase::description() const { return dictionaryRepresentation().dump(); }

StringsXML& StringsXML::shareStringsXML() {
    static StringsXML reader;
    return reader;
}

namespace {

// The reading rule, delivering each name's text to `credit(name, text)`. The
// character data of an element is gathered up to the next tag (the XML reader
// may hand it over in several pieces) and credited whole, as the element's
// value; an empty text changes nothing.
// With `creditLine`, the line of the element whose text is being credited is
// kept there; with `problem`, the first XML error is handed back, not logged.
template <typename Credit>
void readStrings(std::string_view bytes, const std::string& what, Credit&& credit, bool keepSpaces = false,
                 int* creditLine = nullptr, XmlProblem* problem = nullptr) {
    std::string current;
    bool hasCurrent = false;
    std::string pending;
    int nextLine = 0;

    auto creditPending = [&] {
        if (hasCurrent && !pending.empty()) {
            std::string text = creditedText(pending, keepSpaces);
            if (!text.empty()) credit(current, std::move(text));
        }
        pending.clear();
    };

    SaxReceiver receiver;
    receiver.elementStart = [&](std::string_view, const auto& attributes) {
        creditPending();
        hasCurrent = false;
        for (const auto& [name, value] : attributes) {
            if (name == "name") {
                current.assign(value);
                hasCurrent = true;
                if (creditLine) *creditLine = nextLine;
                break;
            }
        }
    };
    // A value is the text of its own element: once the element closes, the
    // white space that indents the next line (tabs, carriage returns) must not
    // join it.
    receiver.elementEnd = [&](std::string_view) {
        creditPending();
        hasCurrent = false;
    };
    receiver.characters = [&](std::string_view piece) {
        if (hasCurrent) pending.append(piece);
    };
    if (creditLine) receiver.elementLine = [&](int line) { nextLine = line; };
    // Reading stops at the first error; the text read before it still counts.
    readXmlEvents(bytes, receiver, what, problem);
    creditPending();
}

// One parse of the file, kept while the file is unchanged: the known names'
// values and the other names of the file.
struct ParsedStrings {
    StringsXmlBase base;
    StringsXML::Table otherNames;
};

ParsedStrings parseStrings(std::string_view bytes, const std::string& what) {
    ParsedStrings parsed;
    readStrings(bytes, what, [&](const std::string& name, std::string&& text) {
        if (auto key = StringsXmlBase::keyForName(name)) parsed.base.setValue(*key, std::move(text));
        else parsed.otherNames[name] = std::move(text);
    });
    return parsed;
}

std::shared_ptr<const ParsedStrings> readStringsFile(const std::string& baseName) {
    // Two entries cover the app's reads: the Documents copy and the bundle file.
    static ParsedFileCache<ParsedStrings> cache(4);
    return readConfigurationFile(cache, "strings.xml", appFolders().bundle / (baseName + ".xml"), parseStrings);
}

}  // namespace

StringsXML::Table StringsXML::parseStringsTable(std::string_view bytes, const std::string& what) {
    Table table;
    readStrings(bytes, what, [&](const std::string& name, std::string&& text) { table[name] = std::move(text); });
    return table;
}

std::vector<StringsEntry> parseStringsEntries(std::string_view bytes, const std::string& what, XmlProblem* problem) {
    std::vector<StringsEntry> entries;
    int line = 0;
    // Every named element, its text empty or not: the reading rule keeps only
    // non-empty texts, but a check wants to see each name where it is written.
    SaxReceiver names;
    int nextLine = 0;
    names.elementLine = [&](int at) { nextLine = at; };
    names.elementStart = [&](std::string_view, const auto& attributes) {
        for (const auto& [name, value] : attributes) {
            if (name == "name") {
                entries.push_back({std::string(value), nextLine, {}});
                break;
            }
        }
    };
    readXmlEvents(bytes, names, what, problem);
    // Each credited text goes to its element, found by line and name.
    std::map<std::pair<int, std::string_view>, std::size_t> byPlace;
    for (std::size_t i = 0; i < entries.size(); ++i) byPlace[{entries[i].line, entries[i].name}] = i;
    readStrings(
        bytes, what,
        [&](const std::string& name, std::string&& text) {
            auto it = byPlace.find({line, name});
            if (it != byPlace.end()) entries[it->second].text = std::move(text);
        },
        /*keepSpaces=*/false, &line, problem);
    return entries;
}

StringsXML::Table StringsXML::jiexiStringsXML(const std::string& baseName) {
    std::shared_ptr<const ParsedStrings> parsed = readStringsFile(baseName);
    if (!parsed) return {};
    Table table = parsed->otherNames;
    for (std::size_t i = 0; i < StringsXmlBase::kKeyCount; ++i) {
        const auto key = static_cast<StringsXmlBase::Key>(i);
        if (const auto& value = parsed->base.value(key)) table.emplace(kKeyNames[i], *value);
    }
    return table;
}

StringsXML::Table StringsXML::spacedStringsTable() {
    // Read only when asked (the About screen): a cache of its own.
    static ParsedFileCache<Table> cache(2);
    std::shared_ptr<const Table> parsed =
        readConfigurationFile(cache, "strings.xml", appFolders().bundle / "strings.xml",
                              [](std::string_view bytes, const std::string& what) {
                                  Table table;
                                  readStrings(
                                      bytes, what,
                                      [&](const std::string& name, std::string&& text) { table[name] = std::move(text); },
                                      /*keepSpaces=*/true);
                                  return table;
                              });
    return parsed ? *parsed : Table();
}

StringsXmlBase StringsXML::getStringXmlBase() {
    std::shared_ptr<const ParsedStrings> parsed = readStringsFile("strings");
    return parsed ? parsed->base : StringsXmlBase();
}

}  // namespace velmora
