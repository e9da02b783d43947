#pragma once
// The location SDK as the start-up starts it: its manager, with the service
// key, and no delegate.
#include "platform/sdk/sdk_call_log.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::sdk {

// What a user-location service tells its delegate. All reports come on the
// main loop.
class UserLocationDelegate {
public:
    virtual ~UserLocationDelegate() = default;
    virtual void didStartUserLocation() = 0;
    virtual void didStopUserLocation() = 0;
    // `heading` in degrees, negative when unknown.
    virtual void didUpdateUserLocation(double latitude, double longitude, double heading) = 0;
};

// The SDK's user-location service, one per page. Contract:
// - start while running does nothing; start from stopped reports a start,
//   from inside start();
// - stop while stopped does nothing; stop from running reports a stop, from
//   inside stop();
// - positions arrive on later loop turns, only while running.
// Reports go to the delegate of that moment (none: they are dropped).
class UserLocationService {
public:
    // The service-wide settings: nearest ten metres, and a new position only
    // after 100 m.
    static constexpr double kDesiredAccuracyMetres = 10;
    static constexpr double kDistanceFilterMetres = 100;

    virtual ~UserLocationService() = default;
    virtual void startUserLocationService() = 0;
    virtual void stopUserLocationService() = 0;
    virtual bool isRunning() const = 0;
    void setDelegate(UserLocationDelegate* delegate) { delegate_ = delegate; }
    UserLocationDelegate* delegate() const { return delegate_; }

private:
    UserLocationDelegate* delegate_ = nullptr;
};

// The start/stop bookkeeping every service shares: reports from inside the
// call, only on a change of state. Implementations do their own work in
// didStart/didStop.
class UserLocationServiceBase : public UserLocationService {
public:
    void startUserLocationService() override;
    void stopUserLocationService() override;
    bool isRunning() const override { return running_; }

protected:
    virtual void didStart() {}
    virtual void didStop() {}
    // A position, reported while running.
    void reportPosition(double latitude, double longitude, double heading);

private:
    bool running_ = false;
};

// A stand-in for tests: records start and stop calls, and delivers the
// positions a test hands it (while running, to the delegate of that moment).
class ScriptedLocationService : public UserLocationServiceBase {
public:
    // Every start and stop call, also those that changed nothing: "start", "stop".
    std::vector<std::string> calls;
    void startUserLocationService() override;
    void stopUserLocationService() override;
    // Reports a position now (the test plays the later loop turn). False when
    // the service is stopped, so nothing was reported.
    bool deliver(double latitude, double longitude, double heading = -1);
};

class LocationSdk {
public:
    virtual ~LocationSdk() = default;
    // Whether the manager started.
    virtual bool startManager(const std::string& serviceKey) = 0;
};

class UnavailableLocationSdk : public LocationSdk {
public:
    bool startManager(const std::string&) override;  // false
};

class RecordingLocationSdk : public LocationSdk {
public:
    explicit RecordingLocationSdk(SdkCallLog& log) : log_(log) {}
    bool startManager(const std::string& serviceKey) override;

    bool startAnswer = true;

private:
    SdkCallLog& log_;
};

}  // namespace velmora::sdk
