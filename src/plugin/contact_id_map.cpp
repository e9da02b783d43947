/*
 * Keeps the contact numbers in two indexes, numbers_ by book and uid and places_ by number, and
 * every change updates both together. The constructor loads the file, numberFor and forget change
 * the map and set changed_, and save hands the change to KeptFile, which later calls contents()
 * for the text to write.
 */
#include "plugin/contact_id_map.h"

#include "platform/app_folders.h"
#include "platform/outside_json.h"

#include <glib.h>
#include <nlohmann/json.hpp>

namespace velmora {

ContactIdMap::ContactIdMap(std::filesystem::path file)
    : file_(std::move(file)), kept_(std::make_unique<KeptFile>(file_, [this] { return contents(); })) {
    // A failed save leaves the map to be written with the next change.
    kept_->setOnSaved([this](bool ok) {
        if (!ok) changed_ = true;
    });
    // Another map of the same file may still be saving.
    flushKeptFile(file_);
    std::string bytes;
    // A missing or unreadable file leaves the map empty, with no warning.
    if (!readWholeFile(file_, bytes)) return;
    std::optional<nlohmann::json> read = parseOutsideJson(bytes, "contacts: " + file_.string());
    nlohmann::json json = read ? std::move(*read) : nlohmann::json();
    if (!json.is_object() || !json.contains("ids") || !json["ids"].is_array()) {
        g_warning("contacts: the id map %s cannot be read; numbering starts afresh", file_.c_str());
        return;
    }
    // next_ is at least 1 and, below, is raised past every number read, so a low or missing "next"
    // cannot bring a number back.
    if (json.contains("next") && json["next"].is_number_integer()) next_ = std::max<long long>(1, json["next"]);
    for (const auto& entry : json["ids"]) {
        if (!entry.is_object() || !entry.contains("book") || !entry.contains("uid") || !entry.contains("number") ||
            !entry["book"].is_string() || !entry["uid"].is_string() || !entry["number"].is_number_integer()) {
            continue;
        }
        const long long number = entry["number"];
        const std::string book = entry["book"], uid = entry["uid"];
        // A later entry with the same key or number overwrites the earlier one in that index.
        numbers_[keyOf(book, uid)] = number;
        places_[number] = {book, uid};
        next_ = std::max(next_, number + 1);
    }
}

// Book and uid are joined by the 0x1f control character, e.g. "b" and "u" give "b\x1fu"; numberFor
// builds the same form in lookup_.
std::string ContactIdMap::keyOf(const std::string& book, const std::string& uid) { return book + '\x1f' + uid; }

long long ContactIdMap::numberFor(const std::string& book, const std::string& uid) {
    // Called for every contact of every list: the key is built in a kept
    // buffer, and copied only for a contact seen for the first time.
    lookup_.assign(book).push_back('\x1f');
    lookup_.append(uid);
    auto it = numbers_.find(lookup_);
    if (it != numbers_.end()) return it->second;
    it = numbers_.emplace(lookup_, next_).first;
    places_[next_] = {book, uid};
    ++next_;
    // This only marks the map; nothing is written until save().
    changed_ = true;
    return it->second;
}

std::optional<std::pair<std::string, std::string>> ContactIdMap::placeOf(long long number) const {
    auto it = places_.find(number);
    if (it == places_.end()) return std::nullopt;
    return it->second;
}

void ContactIdMap::forget(long long number) {
    auto it = places_.find(number);
    if (it == places_.end()) return;
    // next_ stays as it is, so this number is not handed out again.
    numbers_.erase(keyOf(it->second.first, it->second.second));
    places_.erase(it);
    changed_ = true;
}

ContactIdMap::~ContactIdMap() = default;

std::string ContactIdMap::contents() const {
    nlohmann::json ids = nlohmann::json::array();
    for (const auto& [number, place] : places_) {
        ids.push_back({{"number", number}, {"book", place.first}, {"uid", place.second}});
    }
    nlohmann::json json{{"next", next_}, {"ids", std::move(ids)}};
    // Numbers come out in ascending order because places_ is ordered, with one tab for each level;
    // text that is not UTF-8 is replaced instead of throwing.
    return json.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
}

void ContactIdMap::save() {
    if (!changed_) return;
    // Cleared before the save starts; the onSaved handler sets it again if that save fails.
    changed_ = false;
    kept_->changed();
}

bool ContactIdMap::flush() { return kept_->flush(); }

}  // namespace velmora
