#pragma once
// The numbers pages name contacts by. The address book's ids are texts; a
// page's "contactId" is a number. This per-app map gives every contact a
// number from 1 upward in the order it is first seen, and never gives a
// number twice, even after its contact is gone. It lives in one JSON file in
// the app's data folder, saved like the user defaults: whole (temp, fsync,
// rename) and off the main loop.
#include "platform/kept_file.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace velmora {

class ContactIdMap {
public:
    // Reads the file; a missing or unreadable one starts an empty map (the
    // unreadable one with a warning).
    explicit ContactIdMap(std::filesystem::path file);
    // Writes what is still unsaved, waiting for it.
    ~ContactIdMap();
    ContactIdMap(const ContactIdMap&) = delete;
    ContactIdMap& operator=(const ContactIdMap&) = delete;

    // The contact's number, given now when it has none.
    long long numberFor(const std::string& book, const std::string& uid);
    // The book and uid of a number, or nothing.
    std::optional<std::pair<std::string, std::string>> placeOf(long long number) const;
    // Drops a number whose contact has gone; it is not given again.
    void forget(long long number);
    // Saves the file soon when something changed since the last save.
    void save();
    // Waits for the save under way and writes the last changes; true when
    // the file holds the map.
    bool flush();

    const std::filesystem::path& file() const { return file_; }

private:
    static std::string keyOf(const std::string& book, const std::string& uid);
    std::string contents() const;
    std::filesystem::path file_;
    // Looked up for every contact of every list; kept in no order (the file
    // is written in the order of the numbers).
    std::unordered_map<std::string, long long> numbers_;  // book "\x1f" uid → number
    std::string lookup_;  // the key being looked up, kept to reuse its room
    std::map<long long, std::pair<std::string, std::string>> places_;
    long long next_ = 1;
    bool changed_ = false;
    // Last: it flushes from its destructor, while the map still exists.
    std::unique_ptr<KeptFile> kept_;
};

}  // namespace velmora
