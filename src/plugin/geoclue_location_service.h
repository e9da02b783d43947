#pragma once
// The desktop's user-location service: one GeoClue 2 client of our own per
// page service (made with CreateClient, so that one page's stop never stops
// another page's client), asking for the nearest ten metres and a new
// position after 100 m, under the running app's own application id, so the
// desktop's location agent can name the app (from its desktop entry) when it
// asks the user, and each app keeps its own permission.
//
// Start and stop reports come from inside start/stop as the service contract
// says; GeoClue's answers come later. A GeoClue that is absent, refuses, or
// fails is logged and noted in the process-wide location record; no position
// then arrives.
#include "platform/sdk/location_sdk.h"

#include <memory>

namespace velmora {

class GeoClueLocationService : public sdk::UserLocationServiceBase {
public:
    GeoClueLocationService();
    ~GeoClueLocationService() override;

    struct State;
    // A position GeoClue reported (its asynchronous reads end here).
    void reportPositionFromGeoClue(double latitude, double longitude, double heading);

protected:
    void didStart() override;
    void didStop() override;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velmora
