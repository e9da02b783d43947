#include "app/notification_center.h"

#include <algorithm>

namespace velmora {

void NotificationCenter::Token::reset() {
    if (entry_) {
        entry_->alive = false;
        entry_->handler = nullptr;
        entry_.reset();
    }
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(const std::string& name, Handler handler) {
    // Drop entries whose tokens are gone before growing the list.
    std::erase_if(entries_, [](const auto& e) { return !e->alive; });
    auto entry = std::make_shared<Token::Entry>(Token::Entry{name, std::move(handler), true});
    entries_.push_back(entry);
    return Token(std::move(entry));
}

void NotificationCenter::post(const std::string& name, const nlohmann::json& userInfo) {
    Notification note{name, userInfo};
    // A handler may add or remove observers (a page pushing another page, a
    // page going away): deliver to a snapshot and skip entries that died on
    // the way.
    std::vector<std::shared_ptr<Token::Entry>> snapshot;
    for (const auto& e : entries_) {
        if (e->alive && e->name == name) snapshot.push_back(e);
    }
    for (const auto& e : snapshot) {
        if (!e->alive) continue;
        Handler handler = e->handler;  // the handler may reset its own token
        if (handler) handler(note);
    }
}

size_t NotificationCenter::observerCount(const std::string& name) const {
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                             [&](const auto& e) { return e->alive && e->name == name; }));
}

}  // namespace velmora
