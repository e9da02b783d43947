/*
 * Implements the location SDK variants and the start/stop bookkeeping shared by user-location
 * services. The base service keeps a running flag, so the didStart/didStop hooks and the delegate
 * report happen only when the state actually changes, and positions reach the delegate only while
 * running. The scripted service records each call before handing it to the base, and deliver
 * reports a position immediately.
 */
#include "platform/sdk/location_sdk.h"

namespace velmora::sdk {

bool UnavailableLocationSdk::startManager(const std::string&) {
    logUnavailable("location", "startManager");
    return false;
}

bool RecordingLocationSdk::startManager(const std::string& serviceKey) {
    log_.record("location", "startManager", {serviceKey});
    return startAnswer;
}

void UserLocationServiceBase::startUserLocationService() {
    // A repeated start returns here, so neither didStart nor the delegate is called a second time.
    if (running_) return;
    running_ = true;
    // The subclass hook runs before the delegate hears of the start, so its work is done by the
    // time the report goes out.
    didStart();
    if (UserLocationDelegate* d = delegate()) d->didStartUserLocation();
}

void UserLocationServiceBase::stopUserLocationService() {
    if (!running_) return;
    running_ = false;
    didStop();
    if (UserLocationDelegate* d = delegate()) d->didStopUserLocation();
}

void UserLocationServiceBase::reportPosition(double latitude, double longitude, double heading) {
    if (!running_) return;
    if (UserLocationDelegate* d = delegate()) d->didUpdateUserLocation(latitude, longitude, heading);
}

void ScriptedLocationService::startUserLocationService() {
    calls.emplace_back("start");
    UserLocationServiceBase::startUserLocationService();
}

void ScriptedLocationService::stopUserLocationService() {
    calls.emplace_back("stop");
    UserLocationServiceBase::stopUserLocationService();
}

bool ScriptedLocationService::deliver(double latitude, double longitude, double heading) {
    // This check is repeated here because reportPosition returns nothing, and deliver needs a
    // result to report that nothing was sent.
    if (!isRunning()) return false;
    reportPosition(latitude, longitude, heading);
    return true;
}

}  // namespace velmora::sdk
