#pragma once
// What GeoClue last said to this process about location, as the location
// permission answer reads it: the authorisation state of the mobile platform,
// in its numbers. Nothing asked yet is 0 (not determined); a client that
// GeoClue started is 4 (in use); a start that GeoClue refused is 2 (denied).
// The location code notes each start's outcome here.
namespace velmora {

class LocationRecord {
public:
    static constexpr int kNotDetermined = 0;
    static constexpr int kDenied = 2;
    static constexpr int kInUse = 4;

    // The process-wide record (main thread only).
    static LocationRecord& shared();

    int authorizationState() const { return state_; }
    void noteStartAccepted() { state_ = kInUse; }
    void noteStartRefused() { state_ = kDenied; }
    // Back to "nothing asked yet" (tests).
    void reset() { state_ = kNotDetermined; }

private:
    int state_ = kNotDetermined;
};

}  // namespace velmora
