#pragma once
// What GeoClue last said to this process about location, as the location
// permission answer reads it: the authorisation state of the mobile platform,
// in its numbers. Nothing asked yet is 0 (not determined); a client that
// GeoClue started is 4 (in use); a start that GeoClue refused is 2 (denied).
// The location code notes each start's outcome here; a start that found no
// GeoClue on the bus is noted as "not reachable", which decides nothing about
// permission (the state stays as it was).
namespace velmora {

class LocationRecord {
public:
    static constexpr int kNotDetermined = 0;
    static constexpr int kDenied = 2;
    static constexpr int kInUse = 4;

    // The process-wide record (main thread only).
    static LocationRecord& shared();

    enum class Outcome { NothingStarted, Accepted, Refused, NotReachable };

    int authorizationState() const { return state_; }
    Outcome lastOutcome() const { return outcome_; }
    void noteStartAccepted() {
        state_ = kInUse;
        outcome_ = Outcome::Accepted;
    }
    void noteStartRefused() {
        state_ = kDenied;
        outcome_ = Outcome::Refused;
    }
    void noteNotReachable() { outcome_ = Outcome::NotReachable; }
    // Back to "nothing asked yet" (tests).
    void reset() {
        state_ = kNotDetermined;
        outcome_ = Outcome::NothingStarted;
    }

private:
    int state_ = kNotDetermined;
    Outcome outcome_ = Outcome::NothingStarted;
};

}  // namespace velmora
