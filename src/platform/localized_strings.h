#pragma once
// The app's localized strings table: the texts that alerts, buttons and
// overlays look up by key ("back", "submit", "hudLoading" ...).
//
// Format: one file per language in the bundle, BUNDLE/strings/<language>.json,
// holding one JSON object of key → text, UTF-8:
//     { "back": "返回", "submit": "确定" }
// Language names are "en", "zh-Hans", "zh-Hant", "fr", "pt-BR" and the like.
// Entries that are not texts are skipped with a warning; a file that is not
// a JSON object counts as missing.
//
// Choice of language: the user's locale, by the usual precedence (LANGUAGE,
// a colon-separated list, when the locale is not "C"; then LC_ALL,
// LC_MESSAGES, LANG). Each locale name gives candidates from the most to the
// least specific: zh_CN / zh_SG / zh → "zh-Hans", zh_TW / zh_HK / zh_MO →
// "zh-Hant", then "zh"; pt_BR.UTF-8 → "pt-BR", "pt"; en_US → "en-US", "en".
// The first candidate with a file wins; English is the fallback language.
//
// Look-up: the chosen language's text; else the English text; else the key
// itself, with one warning per key.
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr const char* kFallbackLanguage = "en";

// The locale variables the choice reads; absent ones stay empty.
struct LocaleEnvironment {
    std::string language;     // LANGUAGE
    std::string lcAll;        // LC_ALL
    std::string lcMessages;   // LC_MESSAGES
    std::string lang;         // LANG
    static LocaleEnvironment fromProcess();
};

// Table language candidates for one locale name ("zh_CN.UTF-8", "en_US",
// "de_DE@euro", "pt-BR"); empty for "", "C" and "POSIX".
std::vector<std::string> languageCandidates(std::string_view localeName);
// Candidates of the whole environment, in order, without repeats.
std::vector<std::string> preferredLanguages(const LocaleEnvironment& env);

class LocalizedStrings {
public:
    // The table of the bundle's strings folder for the preferred languages.
    LocalizedStrings(const std::filesystem::path& stringsFolder, const std::vector<std::string>& preferred);

    // The process's table: appFolders().bundle / "strings" with the
    // process's locale, loaded at first use.
    static LocalizedStrings& shared();
    // Drops the process's table; the next use loads it again (tests, and the
    // start-up once the bundle folder is known).
    static void resetShared();

    std::string text(const std::string& key) const;
    // The language whose file was chosen ("en" when none of the preferred
    // ones has a file; empty when not even English has one).
    const std::string& language() const { return language_; }
    bool has(const std::string& key) const;
    // The language of the table that answers `key` (the chosen one, else
    // English), or "" when neither has it.
    std::string languageOf(const std::string& key) const;
    // The text of `key` in the table of `language` (the chosen or the
    // English one), without falling back to the other.
    std::optional<std::string> textIn(const std::string& language, const std::string& key) const;

private:
    using Table = std::map<std::string, std::string, std::less<>>;
    static std::optional<Table> load(const std::filesystem::path& file);

    std::string language_;
    Table chosen_;
    Table fallback_;
    mutable std::mutex mutex_;
    mutable std::set<std::string, std::less<>> reportedMissing_;
};

// The text for `key` in the process's table.
std::string localizedString(const std::string& key);

}  // namespace velmora
