#include "platform/user_defaults.h"

#include "platform/app_folders.h"
#include "platform/outside_json.h"
#include "platform/text_values.h"

#include <glib.h>

#include <memory>
#include <optional>

namespace velmora {
namespace fs = std::filesystem;

namespace {
std::unique_ptr<UserDefaults>& standardSlot() {
    static std::unique_ptr<UserDefaults> slot;
    return slot;
}

// The store is a JSON file, which holds UTF-8 text only.
const auto kReplaceInvalid = nlohmann::json::error_handler_t::replace;

// Quick test for the common case (an embedded NUL also answers false; the
// slow path below keeps it).
bool isValidUtf8(const std::string& text) {
    return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

// The value with every text, object keys included, made valid UTF-8: bytes
// that are not UTF-8 become U+FFFD. Sets `replaced` when any did.
nlohmann::json withValidUtf8(const nlohmann::json& value, bool& replaced) {
    try {
        (void)value.dump();
        return value;
    } catch (const nlohmann::json::type_error&) {
        replaced = true;
        return nlohmann::json::parse(value.dump(-1, ' ', false, kReplaceInvalid));
    }
}

// The key that a value given under `key` is stored under, when it is not `key`
// itself.
std::optional<std::string> replacementKey(const std::string& key) {
    if (isValidUtf8(key)) return std::nullopt;
    bool replaced = false;
    std::string valid = withValidUtf8(nlohmann::json(key), replaced).get<std::string>();
    if (!replaced) return std::nullopt;
    return valid;
}
}  // namespace

UserDefaults& UserDefaults::standard() {
    auto& slot = standardSlot();
    if (!slot) slot = std::make_unique<UserDefaults>(appFolders().defaultsFile);
    return *slot;
}

void UserDefaults::resetStandard(const fs::path& file) {
    standardSlot() = std::make_unique<UserDefaults>(file);
}

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) {
    // Another store of the same file may still be saving: read what it
    // stored, not what happened to be on disk.
    flushKeptFile(file_);
    load();
    // Everything stored went through setObject and is valid UTF-8; should an
    // invalid byte get in anyway, it is written replaced rather than aborting
    // the save.
    kept_ = std::make_unique<KeptFile>(
        file_, [this] { return stored_.dump(1, ' ', false, nlohmann::json::error_handler_t::replace); });
}

UserDefaults::~UserDefaults() = default;

bool UserDefaults::flush() { return kept_->flush(); }

void UserDefaults::load() {
    std::string bytes;
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    if (!readWholeFile(file_, bytes)) {
        g_warning("user defaults: cannot read %s; starting empty", file_.c_str());
        return;
    }
    std::optional<nlohmann::json> parsed = parseOutsideJson(bytes, "user defaults: " + file_.string());
    if (parsed && parsed->is_object()) {
        stored_ = std::move(*parsed);
        return;
    }
    // Keep the unreadable file for inspection instead of overwriting it with
    // the next save.
    fs::path aside = file_;
    aside += ".bad";
    fs::rename(file_, aside, ec);
    g_warning("user defaults: %s is not a JSON object; kept as %s, starting empty", file_.c_str(),
              aside.c_str());
}

void UserDefaults::save() { kept_->changed(); }

const nlohmann::json* UserDefaults::find(const std::string& key) const {
    if (auto valid = replacementKey(key)) return find(*valid);
    if (auto it = stored_.find(key); it != stored_.end()) return &*it;
    if (auto it = registered_.find(key); it != registered_.end()) return &*it;
    return nullptr;
}

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
    if (const nlohmann::json* value = find(key)) return *value;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    // One copy of the text, not two: values can be large page-given texts.
    const nlohmann::json* value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get_ref<const std::string&>();
}

std::optional<std::string_view> UserDefaults::stringViewForKey(const std::string& key) const {
    const nlohmann::json* value = find(key);
    if (!value || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
}

bool UserDefaults::boolForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    if (value->is_string()) return textBoolValue(value->get<std::string>());
    return false;
}

void UserDefaults::setObject(const std::string& key, const nlohmann::json& value) {
    if (value.is_null()) {
        removeObject(key);
        return;
    }
    // Text that is not UTF-8 (a page's text decoded from an address, say)
    // cannot go into the file as it is: it is stored with the bad bytes
    // replaced, so the file stays whole and reads back as stored.
    std::optional<std::string> validKey = replacementKey(key);
    bool replaced = validKey.has_value();
    nlohmann::json validValue = withValidUtf8(value, replaced);
    const std::string& storeKey = validKey ? *validKey : key;
    if (replaced) g_warning("user defaults: text stored under \"%s\" is not UTF-8; invalid bytes replaced", storeKey.c_str());
    // Start-up stores the same few values at every launch: writing and
    // syncing an unchanged file would only cost time (and disk wear).
    // (Same kind too: 1 and 1.0 compare equal but read back differently.)
    if (auto it = stored_.find(storeKey); it != stored_.end() && !kept_->lastSaveFailed() && !validValue.is_structured() &&
                                          it->type() == validValue.type() && *it == validValue) {
        return;
    }
    stored_[storeKey] = std::move(validValue);
    save();
}

void UserDefaults::removeObject(const std::string& key) {
    if (auto valid = replacementKey(key)) {
        removeObject(*valid);
        return;
    }
    if (stored_.erase(key) > 0) save();
}

void UserDefaults::registerDefaults(const nlohmann::json& defaults) {
    if (!defaults.is_object()) return;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_[it.key()] = it.value();
}

}  // namespace velmora
