#pragma once
// A table runner for server faults across the app's requests: each request
// (a row) is sent once against every ServerFault of the loopback server, and
// the row checks its own failure path. For every case the runner checks that
// the request ends (no hang), and, where the server holds its reply, that a
// repeating probe on the main loop kept turning meanwhile (the request never
// blocks the loop). Turns are counted, never timed.
#include "support/log_capture.h"
#include "support/loopback_server.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velmora::test {

// A repeating timer on the main loop that counts its turns while it lives.
class LoopProbe {
public:
    LoopProbe();
    ~LoopProbe();
    LoopProbe(const LoopProbe&) = delete;
    LoopProbe& operator=(const LoopProbe&) = delete;
    unsigned turns() const { return turns_; }

private:
    unsigned turns_ = 0;
    unsigned source_ = 0;
};

struct FaultRow {
    const char* name;
    std::string path;  // where the request goes on the server
    CannedReply good;  // the reply a working server gives
    // Faults the request takes as a good reply (a post whose reply is not
    // read, an image served under another type...).
    std::set<ServerFault> succeeds;
    // Before the request: puts in place what must stay (stored files, samples...).
    std::function<void()> prepare;
    // Sends the request to `base` (the server, or a closed port) + path.
    std::function<void(const std::string& base)> start;
    // The request's outcome has shown (its callback ran, its log line came...).
    std::function<bool(const LogCapture& log)> ended;
    // The failure path: log line, nothing stored, nothing lost.
    std::function<void(const LogCapture& log, ServerFault fault)> failed;
    // The success path, for the faults in `succeeds` (optional).
    std::function<void(const LogCapture& log, ServerFault fault)> succeeded;
};

// Faults under which a reply still arrives whole with a 2xx status (another
// content type, noise, nothing): a request that does not read its reply
// takes them as success.
const std::set<ServerFault>& wholeReplyFaults();

// Runs every row against every fault. `reset` runs before each case.
void runFaultTable(LoopbackServer& server, const std::vector<FaultRow>& rows, const std::function<void()>& reset = {});

}  // namespace velmora::test
