#pragma once
// The app's user defaults: a flat key → value store kept in one JSON file.
// Every change is saved whole (write-temp, fsync, rename), so a crash leaves
// the old or the new file, never a torn one. Saving runs off the main loop
// (see KeptFile): a burst of changes costs one or two writes, and what is
// stored reads back at once. Registered defaults live in memory only and
// answer for keys that have no stored value.
#include "platform/kept_file.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class UserDefaults {
public:
    // The process's store, backed by appFolders().defaultsFile at first use.
    static UserDefaults& standard();
    // Points the process's store at another file (tests, start-up), dropping
    // registered defaults.
    static void resetStandard(const std::filesystem::path& file);

    // Reads the file (after any unsaved changes to it are written).
    explicit UserDefaults(std::filesystem::path file);
    // Writes what is still unsaved, waiting for it.
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // Stored value, else registered default, else nothing.
    std::optional<nlohmann::json> objectForKey(const std::string& key) const;
    // The value when it is a text; nothing for absent keys and other kinds.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // The same text without a copy; valid until the defaults next change.
    std::optional<std::string_view> stringViewForKey(const std::string& key) const;
    // Boolean reading: a boolean as is, a number non-zero, a text by the
    // platform's boolean text rule; absent is false.
    bool boolForKey(const std::string& key) const;

    // Stores the value and saves it soon; a null value removes the key. A value the
    // file already holds is not written again.
    void setObject(const std::string& key, const nlohmann::json& value);
    void setString(const std::string& key, const std::string& value) { setObject(key, value); }
    void setBool(const std::string& key, bool value) { setObject(key, value); }
    void removeObject(const std::string& key);

    // In-memory defaults for this process only; never saved.
    void registerDefaults(const nlohmann::json& defaults);

    const std::filesystem::path& file() const { return file_; }
    // Waits for the save under way and writes the last changes. True when
    // the file holds what is stored.
    bool flush();

private:
    // The stored value, else the registered one; null when neither exists.
    const nlohmann::json* find(const std::string& key) const;
    void load();
    void save();

    std::filesystem::path file_;
    nlohmann::json stored_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
    // Last: it flushes from its destructor, while stored_ still exists.
    std::unique_ptr<KeptFile> kept_;
};

}  // namespace velmora
