#include "plugin/is_location_gps.h"

#include "platform/system_bus_properties.h"
#include "plugin/feature_answers.h"
#include "plugin/location_record.h"

#include <utility>

namespace velmora {

IsLocationGPS& IsLocationGPS::sharedObject() {
    static IsLocationGPS* instance = new IsLocationGPS();
    return *instance;
}

void IsLocationGPS::retanIsOpenGPS(std::function<void(const std::string& answer)> done) {
    // GeoClue is started by the bus on demand and takes a moment to come up:
    // its start is waited for before its state is read.
    readStartedSystemBusProperties("org.freedesktop.GeoClue2", "/org/freedesktop/GeoClue2/Manager",
                            "org.freedesktop.GeoClue2.Manager", kGeoClueStartWaitMs,
                            [done = std::move(done)](GVariant* properties) {
                                // Level 0 is GeoClue's "none": location is switched off.
                                const bool servicesEnabled =
                                    uint32Property(properties, "AvailableAccuracyLevel").value_or(0) > 0;
                                if (done) {
                                    done(locationPermissionAnswer(servicesEnabled,
                                                                  LocationRecord::shared().authorizationState()));
                                }
                            });
}

}  // namespace velmora
