/*
 * Wraps a GNetworkMonitor: the instance takes a reference to it and connects to its
 * "network-changed" signal, which passes the new availability to observers kept by id in a map.
 */
#include "platform/reachability.h"

#include <gio/gio.h>

#include <vector>

namespace velmora {

Reachability& Reachability::shared() {
    static Reachability* instance = new Reachability(g_network_monitor_get_default());
    return *instance;
}

Reachability::Reachability(GNetworkMonitor* monitor) : monitor_(monitor) {
    if (monitor_) {
        g_object_ref(monitor_);
        handler_ = g_signal_connect(monitor_, "network-changed", G_CALLBACK(onNetworkChanged), this);
    }
}

Reachability::~Reachability() {
    if (monitor_) {
        if (handler_) g_signal_handler_disconnect(monitor_, handler_);
        g_object_unref(monitor_);
    }
}

bool Reachability::isNetworkAvailable() const {
    // Without a monitor the network always reads as unavailable.
    return monitor_ && g_network_monitor_get_network_available(monitor_);
}

unsigned Reachability::addObserver(Observer observer) {
    unsigned id = nextId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void Reachability::removeObserver(unsigned id) { observers_.erase(id); }

void Reachability::onNetworkChanged(GNetworkMonitor*, int available, void* self) {
    auto* me = static_cast<Reachability*>(self);
    // Observers may remove themselves (or others) while being told.
    std::vector<unsigned> ids;
    // Ids are taken first and each is looked up again, so an observer removed earlier in this pass
    // is skipped; the copy keeps the running function alive if it removes itself.
    for (const auto& entry : me->observers_) ids.push_back(entry.first);
    for (unsigned id : ids) {
        auto it = me->observers_.find(id);
        if (it == me->observers_.end()) continue;
        Observer observer = it->second;
        try {
            observer(available != 0);
        } catch (...) {
            g_warning("reachability: an observer failed");
        }
    }
}

}  // namespace velmora
