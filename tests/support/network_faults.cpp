/*
 * Runs each FaultRow against each ServerFault on one loopback server. For every case it checks
 * that the request ends, that the main loop kept turning while a reply was held, and which log
 * line ended the request. LoopProbe counts loop turns with a 5 ms repeating timer on the default
 * context. Client time-outs are shortened for each case and set back to their defaults after the
 * whole table.
 */
#include "support/network_faults.h"

#include "platform/http_client.h"
#include "platform/vendor_timeouts.h"
#include "support/main_loop.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace velmora::test {

using namespace std::chrono_literals;

LoopProbe::LoopProbe() {
    // Counts the iterations that reach this timer, not elapsed time; it repeats until the
    // destructor removes it.
    source_ = g_timeout_add(5, [](gpointer data) -> gboolean {
        ++*static_cast<unsigned*>(data);
        return G_SOURCE_CONTINUE;
    }, &turns_);
}

LoopProbe::~LoopProbe() {
    if (GSource* s = g_main_context_find_source_by_id(nullptr, source_)) g_source_destroy(s);
}

namespace {

// Time-outs short enough for a table; long where the size limit must be what
// ends the request.
void setClientTimeouts(ServerFault fault) {
    // 800 ms makes held replies fail fast, while 60 s lets the endless body reach the size limit
    // before any time-out.
    const std::chrono::milliseconds timeout = fault == ServerFault::VeryLargeBody ? 60s : 800ms;
    http::setDefaultTimeout(timeout);
    vendorTimeoutOverride() = timeout;
}

}  // namespace

const std::set<ServerFault>& wholeReplyFaults() {
    static const std::set<ServerFault> faults = {ServerFault::WrongContentType, ServerFault::Garbage,
                                                 ServerFault::EmptyBody};
    return faults;
}

void runFaultTable(LoopbackServer& server, const std::vector<FaultRow>& rows, const std::function<void()>& reset) {
    for (const FaultRow& row : rows) {
        for (ServerFault fault : allServerFaults()) {
            SCOPED_TRACE(std::string(row.name) + " / " + faultName(fault));
            if (reset) reset();
            setClientTimeouts(fault);
            // Cleared so the waits below see only this case's requests.
            server.clearRequests();
            server.reply(row.path, faultyReply(fault, row.good));
            if (row.prepare) row.prepare();
            LogCapture log;
            LoopProbe probe;
            // The log capture and the probe exist before the request starts, so nothing it logs or
            // holds up is missed.
            row.start(server.baseUrlFor(fault));
            if (faultHoldsReply(fault)) {
                // runUntil raises 20 s to its 30 s minimum. Turns are counted from the request's
                // arrival, so loop activity before the server took it does not count.
                ASSERT_TRUE(runUntil([&] { return !server.requestsTo(row.path).empty(); }, 20s))
                    << "the request never reached the server";
                const unsigned before = probe.turns();
                ASSERT_TRUE(runUntil([&] { return row.ended(log); }, 30s)) << "the request never ended";
                EXPECT_GE(probe.turns() - before, 3u) << "the main loop stood still while the server held the reply";
            } else {
                ASSERT_TRUE(runUntil([&] { return row.ended(log); }, 30s)) << "the request never ended";
            }
            // Faults this row accepts as success skip the failure checks below.
            if (row.succeeds.count(fault)) {
                if (row.succeeded) row.succeeded(log, fault);
                continue;
            }
            row.failed(log, fault);
            if (fault == ServerFault::VeryLargeBody) {
                EXPECT_TRUE(log.contains("larger than")) << "an endless reply must end at the size limit";
            }
            if (fault == ServerFault::TimeOut || fault == ServerFault::SlowTrickle) {
                EXPECT_TRUE(log.contains("timed out")) << "a held reply must end at the client's time-out";
            }
        }
    }
    http::setDefaultTimeout(http::kDefaultTimeout);
    vendorTimeoutOverride().reset();
}

}  // namespace velmora::test
