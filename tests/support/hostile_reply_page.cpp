/*
 * Drives the hostile-reply test page from C++. Every script is run in the page through runJs:
 * calls go in as bridge commands, and the page's record of reply calls is read back as text.
 * Results are compared with expectations per value. expectEveryValueArrives keeps a running count
 * of expected calls across the whole corpus. After each value, it either waits for and compares
 * the new call, or fences the page when no call is expected. It re-syncs the count after a
 * mismatch, so one failure does not cascade into the next values.
 */
#include "support/hostile_reply_page.h"

#include "bridge/bridge_reply.h"
#include "platform/user_defaults.h"
#include "support/main_loop.h"
#include "support/page_world.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace velmora::test {

const char* const kHostileReplyPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<script>
window.calls = [];
window.got = function() { window.calls.push(Array.prototype.map.call(arguments, function(a) { return String(a); })); };
window.app = { reply: window.got };
function callModern(name, body) { window.webkit.messageHandlers[name].postMessage(body); }
function callLegacy(name, args) { location.href = 'zqbridge:%23%23//' + name + '/?' + args; }
</script>ready</body></html>)";

void HostileReplyPage::call(bool legacy, const std::string& name, const std::string& body) {
    // The replace handler turns invalid UTF-8 into U+FFFD instead of throwing, so every corpus
    // value can be sent. Non-ASCII text stays unescaped. The name is quoted as a JSON string too.
    const std::string text = nlohmann::json(body).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    runJs(view_, std::string(legacy ? "callLegacy(" : "callModern(") + nlohmann::json(name).dump() + ", " + text + ");");
}

size_t HostileReplyPage::callCount() {
    // Any non-digit character, or an empty answer, yields 0 rather than a partial number.
    const std::string text = runJs(view_, "String(window.calls.length)");
    size_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + static_cast<size_t>(c - '0');
    }
    return n;
}

std::vector<std::string> HostileReplyPage::callArguments(size_t index) {
    // Parsing does not throw. A missing call stringifies to something other than an array, so the
    // result is empty. Non-string elements are kept as their JSON text.
    auto parsed = nlohmann::json::parse(runJs(view_, "JSON.stringify(window.calls[" + std::to_string(index) + "])"),
                                        nullptr, false);
    std::vector<std::string> out;
    if (parsed.is_array()) {
        for (const auto& a : parsed) out.push_back(a.is_string() ? a.get<std::string>() : a.dump());
    }
    return out;
}

bool HostileReplyPage::waitCallCount(size_t count, std::chrono::milliseconds timeout) {
    return runUntil([&] { return callCount() >= count; }, timeout);
}

size_t HostileReplyPage::callsBeforeFence(bool legacy) {
    const size_t before = callCount();
    // A distinct client ID makes the fence's answer recognizable among the recorded calls.
    UserDefaults::standard().setString("MYCLIENTID", "velmora-fence");
    call(legacy, "GetClientIDOfGetui", "got");
    // Without an answer, the current count comes back with no fence call to subtract.
    if (!waitUntil([&] { return callCount() > before; }, "the fence's answer")) return callCount();
    const size_t all = callCount();
    const std::vector<std::string> last = callArguments(all - 1);
    EXPECT_EQ(last, std::vector<std::string>{"velmora-fence"}) << "the last call is not the fence's";
    return all - 1;
}

// Any value of window.__pwned other than undefined counts, including null or false.
bool HostileReplyPage::pwned() { return runJs(view_, "typeof window.__pwned") != "undefined"; }

std::optional<std::vector<std::string>> sameValue(const HostileValue& value) {
    return std::vector<std::string>{value.bytes};
}

std::optional<std::vector<std::string>> sameValueOrAbsent(const HostileValue& value) {
    return std::vector<std::string>{value.validUtf8 ? value.bytes : std::string(kAbsentReplyValue)};
}

// Scans to the first differing byte, then shows 40 bytes of each text, starting 12 before it. For
// example, "abcdef" against "abXdef" differs at byte 2, and both windows start at 0. Escaped ASCII
// output keeps control bytes readable.
std::string differenceOf(const std::string& expected, const std::string& actual) {
    const size_t common = std::min(expected.size(), actual.size());
    size_t at = 0;
    while (at < common && expected[at] == actual[at]) ++at;
    auto around = [&](const std::string& s) {
        const size_t from = at > 12 ? at - 12 : 0;
        return nlohmann::json(s.substr(from, 40)).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
    };
    return "expected " + std::to_string(expected.size()) + " bytes, got " + std::to_string(actual.size()) +
           "; first difference at byte " + std::to_string(at) + ": expected ..." + around(expected) + "..., got ..." +
           around(actual) + "...";
}

void expectEveryValueArrives(HostileReplyPage& page, const std::vector<HostileValue>& values, const HostilePath& path) {
    size_t expectedCalls = page.callCount();
    for (const HostileValue& value : values) {
        SCOPED_TRACE(path.label + ", value \"" + value.name + "\"");
        // The expectation is taken before feed, so a feed that changes state cannot affect it.
        const std::optional<std::vector<std::string>> expected = path.expect(value);
        path.feed(value);
        if (expected) {
            ++expectedCalls;
            if (!page.waitCallCount(expectedCalls)) {
                ADD_FAILURE() << "no call of the reply function";
                // The count is re-synced to what the page has, so the next value is not blamed for
                // this one.
                expectedCalls = page.callCount();
                continue;
            }
            const std::vector<std::string> got = page.callArguments(expectedCalls - 1);
            if (path.check) {
                // check replaces the argument comparison entirely, including the count check.
                const std::string wrong = path.check(value, got);
                if (!wrong.empty()) ADD_FAILURE() << wrong;
            } else if (got.size() != expected->size()) {
                ADD_FAILURE() << "the reply function got " << got.size() << " arguments, expected " << expected->size();
            } else {
                for (size_t i = 0; i < got.size(); ++i) {
                    if (got[i] != (*expected)[i]) ADD_FAILURE() << "argument " << i << ": " << differenceOf((*expected)[i], got[i]);
                }
            }
        } else {
            // Fence: the call reached the app before this round trip ended,
            // and what it answered at once has run.
            pageFence(page.view());
        }
        // This catches extra calls, for example two replies for one value, after either branch.
        const size_t now = page.callCount();
        if (now != expectedCalls) {
            ADD_FAILURE() << "the page has " << now << " calls, expected " << expectedCalls;
            expectedCalls = now;
        }
    }
    // The final fence lets any late answer from the last value arrive before the count is checked.
    pageFence(page.view());
    EXPECT_EQ(page.callCount(), expectedCalls) << path.label << ": a call arrived that no value asked for";
    EXPECT_FALSE(page.pwned()) << path.label << ": script from a value ran";
}

}  // namespace velmora::test
