#pragma once
// The device-information service behind GetBaseInfo. On the desktop the
// device's facts come from the machine itself: the pretty host name and the
// chassis from hostname1, the system version from os-release, the machine
// field of uname, the vendor identifier, and the battery from UPower's
// display device. The D-Bus readings run side by side, each bounded by the
// short system-bus time-out, so the answer never waits long and the window
// never freezes.
#include "plugin/feature_answers.h"

#include <functional>
#include <string>

namespace velmora {

class DeviceInfoObject {
public:
    // The one process-wide instance.
    static DeviceInfoObject& sharedObject();

    // The pretty-printed JSON device answer, handed to `done` on a later
    // main-loop turn once every reading has answered or given up.
    void retanDeviceInfo(std::function<void(const std::string& answer)> done);

private:
    DeviceInfoObject() = default;
};

}  // namespace velmora
