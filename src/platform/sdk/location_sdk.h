#pragma once
// The location SDK as the start-up starts it: its manager, with the service
// key, and no delegate.
#include "platform/sdk/sdk_call_log.h"

#include <string>

namespace velmora::sdk {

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
