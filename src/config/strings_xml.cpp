#include "config/strings_xml.h"

#include "config/model_values.h"
#include "config/sax_reader.h"
#include "platform/app_folders.h"
#include "platform/user_defaults.h"

#include <algorithm>
#include <unordered_map>

namespace velmora {
namespace fs = std::filesystem;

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

// Removes every space and line feed; tabs, carriage returns and all other
// characters stay.
std::string withoutSpacesAndLineFeeds(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    for (char c : piece) {
        if (c != ' ' && c != '\n') out.push_back(c);
    }
    return out;
}

}  // namespace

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
        values_[i] = model::textValue(model::objectOrNil(dictionary, key.c_str()));
    }
}

nlohmann::json StringsXmlBase::dictionaryRepresentation() const {
    nlohmann::json out = nlohmann::json::object();
    for (std::size_t i = 0; i < kKeyCount; ++i) {
        if (values_[i]) out[std::string(kKeyNames[i])] = *values_[i];
    }
    return out;
}

std::string StringsXmlBase::description() const { return dictionaryRepresentation().dump(); }

StringsXML& StringsXML::shareStringsXML() {
    static StringsXML reader;
    return reader;
}

fs::path StringsXML::chooseFile(const std::string& documentsName, const std::string& bundleName) {
    if (auto appId = UserDefaults::standard().stringForKey("myappsid")) {
        fs::path copy = appFolders().documents / (*appId + documentsName);
        std::error_code ec;
        if (fs::is_regular_file(copy, ec)) return copy;
    }
    return appFolders().bundle / bundleName;
}

namespace {

// The reading rule, delivering each credited piece to `credit(name, text,
// replace)`: the first non-empty piece of an element replaces the name's value,
// later pieces of the same element extend it.
template <typename Credit>
void readStrings(std::string_view bytes, const std::string& what, Credit&& credit) {
    std::string current;
    bool hasCurrent = false;
    bool replaceNext = true;

    SaxReceiver receiver;
    receiver.elementStart = [&](std::string_view, const auto& attributes) {
        hasCurrent = false;
        for (const auto& [name, value] : attributes) {
            if (name == "name") {
                current.assign(value);
                hasCurrent = true;
                break;
            }
        }
        replaceNext = true;
    };
    // A value is the text of its own element: once the element closes, the
    // white space that indents the next line (tabs, carriage returns) must not
    // join it.
    receiver.elementEnd = [&](std::string_view) { hasCurrent = false; };
    receiver.characters = [&](std::string_view piece) {
        if (!hasCurrent) return;
        std::string text = withoutSpacesAndLineFeeds(piece);
        if (text.empty()) return;
        credit(current, std::move(text), replaceNext);
        replaceNext = false;
    };
    readXmlEvents(bytes, receiver, what);
}

}  // namespace

StringsXML::Table StringsXML::parseStringsTable(std::string_view bytes, const std::string& what) {
    Table table;
    readStrings(bytes, what, [&](const std::string& name, std::string&& text, bool replace) {
        if (replace) table[name] = std::move(text);
        else table[name] += text;
    });
    return table;
}

StringsXML::Table StringsXML::jiexiStringsXML(const std::string& baseName) {
    fs::path file = chooseFile("strings.xml", baseName + ".xml");
    std::string bytes;
    if (!readWholeFile(file, bytes)) return {};
    return parseStringsTable(bytes, file.string());
}

StringsXmlBase StringsXML::getStringXmlBase() {
    // Same result as modelObjectWithDictionary of the table, without building
    // the table: this runs on almost every event.
    fs::path file = chooseFile("strings.xml", "strings.xml");
    std::string bytes;
    StringsXmlBase base;
    if (!readWholeFile(file, bytes)) return base;
    readStrings(bytes, file.string(), [&](const std::string& name, std::string&& text, bool replace) {
        auto key = StringsXmlBase::keyForName(name);
        if (!key) return;
        const std::optional<std::string>& old = base.value(*key);
        if (replace || !old) base.setValue(*key, std::move(text));
        else base.setValue(*key, *old + text);
    });
    return base;
}

}  // namespace velmora
