#include "platform/user_defaults.h"

#include "platform/app_folders.h"
#include "platform/text_values.h"

#include <glib.h>

#include <memory>

namespace velmora {
namespace fs = std::filesystem;

namespace {
std::unique_ptr<UserDefaults>& standardSlot() {
    static std::unique_ptr<UserDefaults> slot;
    return slot;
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

UserDefaults::UserDefaults(fs::path file) : file_(std::move(file)) { load(); }

void UserDefaults::load() {
    std::string bytes;
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    if (!readWholeFile(file_, bytes)) {
        g_warning("user defaults: cannot read %s; starting empty", file_.c_str());
        return;
    }
    nlohmann::json parsed = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        stored_ = std::move(parsed);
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

void UserDefaults::save() const {
    // Texts come from pages, services and pushes: bytes that are not UTF-8
    // are written as U+FFFD, so a save never fails half-way through.
    writeFileAtomically(file_, stored_.dump(1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<nlohmann::json> UserDefaults::objectForKey(const std::string& key) const {
    if (auto it = stored_.find(key); it != stored_.end()) return *it;
    if (auto it = registered_.find(key); it != registered_.end()) return *it;
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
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
    stored_[key] = value;
    save();
}

void UserDefaults::removeObject(const std::string& key) {
    if (stored_.erase(key) > 0) save();
}

void UserDefaults::registerDefaults(const nlohmann::json& defaults) {
    if (!defaults.is_object()) return;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) registered_[it.key()] = it.value();
}

}  // namespace velmora
