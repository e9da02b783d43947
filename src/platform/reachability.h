#pragma once
// Network reachability over GNetworkMonitor: whether the network is
// available, and a callback on the main loop when that changes.
#include <functional>
#include <map>

typedef struct _GNetworkMonitor GNetworkMonitor;

namespace velmora {

class Reachability {
public:
    using Observer = std::function<void(bool available)>;

    // The process's monitor (the system default GNetworkMonitor), made on first use.
    static Reachability& shared();

    explicit Reachability(GNetworkMonitor* monitor);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    bool isNetworkAvailable() const;

    // Called with the new availability each time the monitor reports a change.
    // Returns an id for removeObserver.
    unsigned addObserver(Observer observer);
    void removeObserver(unsigned id);

private:
    static void onNetworkChanged(GNetworkMonitor* monitor, int available, void* self);

    GNetworkMonitor* monitor_;
    unsigned long handler_ = 0;
    unsigned nextId_ = 1;
    std::map<unsigned, Observer> observers_;
};

}  // namespace velmora
