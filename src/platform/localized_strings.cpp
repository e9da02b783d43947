/*
 * Picks a language table for the app's texts from the locale environment and answers look-ups from
 * it. preferredLanguages turns LANGUAGE, LC_ALL, LC_MESSAGES and LANG into an ordered,
 * de-duplicated list of tags through languageCandidates. The constructor loads the English file as
 * the fallback, then the first preferred tag whose file holds a JSON object. text answers from the
 * chosen table, then the fallback, then with the key itself, warning once per missing key. One
 * shared instance, built on first use under a mutex, serves the process until resetShared drops
 * it.
 */
#include "platform/localized_strings.h"

#include "platform/app_folders.h"
#include "platform/outside_json.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

namespace velmora {
namespace fs = std::filesystem;

namespace {

std::string envText(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string lower(std::string_view text) {
    std::string out(text);
    // Casting through unsigned char keeps bytes above 0x7F from reaching tolower as negative
    // values; the mapping is per byte, so only ASCII letters change.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string upper(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

// An empty name counts as C too, so an unset variable gives no candidates.
bool isCLocale(std::string_view name) { return name.empty() || name == "C" || name == "POSIX" || name.starts_with("C."); }

bool onlyLetters(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c) != 0; });
}

}  // namespace

LocaleEnvironment LocaleEnvironment::fromProcess() {
    return {envText("LANGUAGE"), envText("LC_ALL"), envText("LC_MESSAGES"), envText("LANG")};
}

std::vector<std::string> languageCandidates(std::string_view name) {
    // Drop the codeset and the modifier: "zh_CN.UTF-8@pinyin" → "zh_CN".
    name = name.substr(0, name.find_first_of(".@"));
    if (isCLocale(name)) return {};
    // The language ends at the first '_' or '-'; with neither, the whole name is the language and
    // the region stays empty.
    const size_t sep = name.find_first_of("_-");
    const std::string language = lower(name.substr(0, sep));
    if (!onlyLetters(language)) return {};
    std::string region = sep == std::string_view::npos ? "" : std::string(name.substr(sep + 1));
    // "zh-Hans-CN" style names carry a script first.
    std::string script;
    // A four-letter remainder is a script alone: "zh-Hant" gives script "Hant" and no region.
    if (region.size() == 4 && onlyLetters(region.substr(0, 4))) {
        script = region;
        region.clear();
    } else if (const size_t dash = region.find_first_of("_-"); dash == 4) {
        script = region.substr(0, 4);
        region = region.substr(5);
    }
    // Title-cases the script and upper-cases the region: "zh_hant_tw" yields "Hant" and "TW".
    if (!script.empty()) script = upper(script.substr(0, 1)) + lower(script.substr(1));
    region = upper(region);

    std::vector<std::string> out;
    // Chinese always gets a script tag first, guessed from the region when absent: zh_TW gives
    // zh-Hant, zh-TW, zh; bare zh gives zh-Hans, zh.
    if (language == "zh") {
        if (script.empty()) {
            script = (region == "TW" || region == "HK" || region == "MO") ? "Hant" : "Hans";
        }
        out.push_back("zh-" + script);
        if (!region.empty()) out.push_back("zh-" + region);
        out.push_back("zh");
        return out;
    }
    if (!script.empty()) out.push_back(language + "-" + script);
    // A region with non-letters is left out: "es_419" keeps region "419", which fails onlyLetters,
    // so only "es" is returned.
    if (!region.empty() && onlyLetters(region)) out.push_back(language + "-" + region);
    out.push_back(language);
    return out;
}

std::vector<std::string> preferredLanguages(const LocaleEnvironment& env) {
    // The locale that decides messages, as the C library picks it.
    std::string messages = !env.lcAll.empty() ? env.lcAll : !env.lcMessages.empty() ? env.lcMessages : env.lang;
    std::vector<std::string> names;
    // LANGUAGE is a priority list, honoured unless messages are in the C locale.
    if (!env.language.empty() && !isCLocale(messages.substr(0, messages.find_first_of(".@")))) {
        std::string_view rest = env.language;
        // Splits on ':'; an empty item, as in "fr::de", gives no candidates because
        // languageCandidates treats an empty name as C.
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            names.emplace_back(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    // The messages locale always comes last, after every LANGUAGE entry.
    names.push_back(messages);
    std::vector<std::string> out;
    for (const auto& name : names) {
        for (auto& candidate : languageCandidates(name)) {
            // Keeps only the first occurrence: LANGUAGE "pt_BR:pt" with LANG "pt_BR.UTF-8" gives
            // pt-BR, pt.
            if (std::find(out.begin(), out.end(), candidate) == out.end()) out.push_back(std::move(candidate));
        }
    }
    return out;
}

// A missing or non-regular file gives nothing without a warning; an unreadable or non-object file
// is warned about. Non-text entries are skipped one by one, so a partly bad file still loads.
std::optional<LocalizedStrings::Table> LocalizedStrings::load(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::string bytes;
    if (!readWholeFile(file, bytes)) {
        g_warning("localized strings: cannot read %s", file.c_str());
        return std::nullopt;
    }
    std::optional<nlohmann::json> read = parseOutsideJson(bytes, "localized strings: " + file.string());
    if (!read || !read->is_object()) {
        g_warning("localized strings: %s is not a JSON object of texts; ignored", file.c_str());
        return std::nullopt;
    }
    const nlohmann::json& parsed = *read;
    Table table;
    for (auto it = parsed.begin(); it != parsed.end(); ++it) {
        if (it.value().is_string()) {
            table.emplace(it.key(), it.value().get<std::string>());
        } else {
            g_warning("localized strings: %s: the entry \"%s\" is not a text; skipped", file.c_str(),
                      it.key().c_str());
        }
    }
    return table;
}

LocalizedStrings::LocalizedStrings(const fs::path& folder, const std::vector<std::string>& preferred) {
    // English loads first, so language_ is "en" even when no preferred file is found.
    if (auto english = load(folder / (std::string(kFallbackLanguage) + ".json"))) {
        fallback_ = std::move(*english);
        language_ = kFallbackLanguage;
    }
    for (const auto& candidate : preferred) {
        // Names come from the environment: keep them to plain language tags.
        if (candidate.empty() || candidate.find_first_of("/\\.") != std::string::npos) continue;
        // Reaching "en" ends the search when the English table loaded, keeping English over later,
        // less preferred tags; when it did not load, the search goes on.
        if (candidate == kFallbackLanguage) {
            if (!fallback_.empty()) break;
            continue;
        }
        if (auto table = load(folder / (candidate + ".json"))) {
            chosen_ = std::move(*table);
            language_ = candidate;
            break;
        }
    }
    // An empty language_ means neither English nor any preferred file loaded; text then returns
    // keys.
    if (language_.empty()) g_warning("localized strings: no table in %s; keys show as they are", folder.c_str());
}

namespace {
std::unique_ptr<LocalizedStrings>& sharedSlot() {
    static std::unique_ptr<LocalizedStrings> slot;
    return slot;
}
std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

// Built under sharedMutex on the first call; a reference taken before resetShared dangles after
// it.
LocalizedStrings& LocalizedStrings::shared() {
    std::lock_guard lock(sharedMutex());
    auto& slot = sharedSlot();
    if (!slot) {
        slot = std::make_unique<LocalizedStrings>(appFolders().bundle / "strings",
                                                  preferredLanguages(LocaleEnvironment::fromProcess()));
    }
    return *slot;
}

void LocalizedStrings::resetShared() {
    std::lock_guard lock(sharedMutex());
    sharedSlot().reset();
}

bool LocalizedStrings::has(const std::string& key) const {
    return chosen_.count(key) > 0 || fallback_.count(key) > 0;
}

std::string LocalizedStrings::languageOf(const std::string& key) const {
    if (chosen_.count(key) > 0) return language_;
    if (fallback_.count(key) > 0) return kFallbackLanguage;
    return {};
}

std::optional<std::string> LocalizedStrings::textIn(const std::string& language, const std::string& key) const {
    const Table* table = nullptr;
    // The chosen table answers only when it is non-empty and its tag matches; with language_ "en"
    // and no chosen table, "en" reaches fallback_.
    if (!chosen_.empty() && language == language_) table = &chosen_;
    else if (language == kFallbackLanguage) table = &fallback_;
    if (!table) return std::nullopt;
    if (auto it = table->find(key); it != table->end()) return it->second;
    return std::nullopt;
}

std::string LocalizedStrings::text(const std::string& key) const {
    if (auto it = chosen_.find(key); it != chosen_.end()) return it->second;
    if (auto it = fallback_.find(key); it != fallback_.end()) return it->second;
    // Only the missing-key set is guarded; the tables are only read after construction.
    std::lock_guard lock(mutex_);
    // insert().second is true only the first time, so each missing key is warned about once per
    // instance.
    if (reportedMissing_.insert(key).second)
        g_warning("localized strings: no text for the key \"%s\"; showing the key", key.c_str());
    return key;
}

std::string localizedString(const std::string& key) { return LocalizedStrings::shared().text(key); }

}  // namespace velmora
