#pragma once
// "strings.xml", the app's main configuration: named text values packaged with
// the app, optionally replaced whole by a copy in the Documents folder. Nothing
// is cached: every read goes back to the file, so a changed Documents copy
// takes effect at the next read, and an object that a screen keeps holds the
// values of the moment it was made.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// One text property per known configuration name. An absent name reads as
// absent (never as ""); switches are compared exactly ("0\t" is not "0").
class StringsXmlBase {
public:
    enum class Key : std::size_t {
#define X(property, key) property,
#include "config/strings_keys.def"
#undef X
    };
    static constexpr std::size_t kKeyCount = 0
#define X(property, key) +1
#include "config/strings_keys.def"
#undef X
        ;

    // The file name of a key and the key of a file name.
    static std::string_view keyName(Key key);
    static std::optional<Key> keyForName(std::string_view name);

    // Generated-model operations.
    static StringsXmlBase modelObjectWithDictionary(const nlohmann::json& dictionary);
    void initWithDictionary(const nlohmann::json& dictionary);
    nlohmann::json dictionaryRepresentation() const;
    std::string description() const;
    // Keyed archive: every present property under its key.
    nlohmann::json encodeWithCoder() const { return dictionaryRepresentation(); }
    static StringsXmlBase initWithCoder(const nlohmann::json& archive) { return modelObjectWithDictionary(archive); }

    const std::optional<std::string>& value(Key key) const { return values_[static_cast<std::size_t>(key)]; }
    void setValue(Key key, std::optional<std::string> value) { values_[static_cast<std::size_t>(key)] = std::move(value); }

#define X(property, key)                                                                     \
    const std::optional<std::string>& property() const { return value(Key::property); }      \
    void set_##property(std::optional<std::string> v) { setValue(Key::property, std::move(v)); }
#include "config/strings_keys.def"
#undef X

    bool operator==(const StringsXmlBase&) const = default;

private:
    std::array<std::optional<std::string>, kKeyCount> values_{};
};

// The reader of "strings.xml".
class StringsXML {
public:
    using Table = std::map<std::string, std::string>;

    static StringsXML& shareStringsXML();

    // Name → text table of the current file (every name of the file, known or
    // not). `baseName` names the bundle resource ("strings").
    Table jiexiStringsXML(const std::string& baseName = "strings");

    // A freshly read configuration object.
    static StringsXmlBase getStringXmlBase();

    // The table of a document given as bytes (the reading rule without the
    // file choice); `what` names it in the log.
    static Table parseStringsTable(std::string_view bytes, const std::string& what);

    // The file a read of `baseName` uses: the Documents copy named by the user
    // default "myappsid" when that default is set and the copy exists, else the
    // bundle resource.
    static std::filesystem::path chooseFile(const std::string& documentsName, const std::string& bundleName);
};

}  // namespace velmora
