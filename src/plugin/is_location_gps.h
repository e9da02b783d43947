#pragma once
// The location-permission service behind GpsState. Location services count
// as on when GeoClue's manager answers on the system bus (once the bus has
// started it, when it starts on demand; the start is waited for up to
// kGeoClueStartWaitMs) and offers some accuracy; the authorisation state is the
// process-wide location record (what GeoClue said to our last start).
#include <functional>
#include <string>

namespace velmora {

// How long GpsState waits for GeoClue to be started by the bus.
inline constexpr int kGeoClueStartWaitMs = 10000;

class IsLocationGPS {
public:
    // The one process-wide instance.
    static IsLocationGPS& sharedObject();

    // The pretty-printed JSON {"gps": "true"/"false"}, handed to `done` on a
    // later main-loop turn.
    void retanIsOpenGPS(std::function<void(const std::string& answer)> done);

private:
    IsLocationGPS() = default;
};

}  // namespace velmora
