#pragma once
// "strings.xml", the app's main configuration: named text values packaged with
// the app, optionally replaced whole by a copy in the Documents folder. Every
// read chooses the file afresh and looks at it, so a changed file or a changed
// "myappsid" takes effect at the next read; only the parse of an unchanged file
// is kept. Each read returns values of its own, and an object that a screen
// keeps holds the values of the moment it was made.
#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <map>
#include <memory>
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

    const std::optional<std::string>& value(Key key) const { return values()[static_cast<std::size_t>(key)]; }
    void setValue(Key key, std::optional<std::string> value) { ownValues()[static_cast<std::size_t>(key)] = std::move(value); }

#define X(property, key)                                                                     \
    const std::optional<std::string>& property() const { return value(Key::property); }      \
    void set_##property(std::optional<std::string> v) { setValue(Key::property, std::move(v)); }
#include "config/strings_keys.def"
#undef X

    bool operator==(const StringsXmlBase& other) const { return values_ == other.values_ || values() == other.values(); }

private:
    using Values = std::array<std::optional<std::string>, kKeyCount>;
    const Values& values() const;
    // The values, no longer shared with any other object.
    Values& ownValues();

    // Shared by copies until one of them changes a value: the configuration
    // is handed out on nearly every event, and copying 98 texts each time
    // would cost more than the rest of the read. Null while nothing is set.
    std::shared_ptr<Values> values_;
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

    // Name → text of the current "strings" file with the spaces inside each
    // line kept (line feeds and indentation still go): for texts shown to the
    // user as written, like the About screen's rights line. Every other use
    // reads the values without spaces.
    static Table spacedStringsTable();

    // The table of a document given as bytes (the reading rule without the
    // file choice); `what` names it in the log.
    static Table parseStringsTable(std::string_view bytes, const std::string& what);
};

}  // namespace velmora
