#pragma once
// Hostile values through a reply path, end to end: a test page whose reply
// functions record every call with all its arguments, and a runner that
// feeds each corpus value through a command's real source, one value after
// the other on the same page, and checks what the page's function received
// and that no script from the value ran.
#include "support/hostile_values.h"

#include <webkit/webkit.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// window.got(...) and window.app.reply(...) record their arguments (each as
// String(arg)) in window.calls; callModern(name, body) and callLegacy(name,
// args) call a command. Any script from a value that runs sets
// window.__pwned (the corpus's payloads do).
extern const char* const kHostileReplyPage;

class HostileReplyPage {
public:
    explicit HostileReplyPage(WebKitWebView* view) : view_(view) {}

    // Calls a command the way the page's engine does (the body as a JSON
    // string literal; on the legacy engine it goes into the address as is).
    void call(bool legacy, const std::string& name, const std::string& body);

    size_t callCount();
    // The arguments of call `index`; empty when there is no such call.
    std::vector<std::string> callArguments(size_t index);
    bool waitCallCount(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Whether any script from a value ran.
    bool pwned();
    // The fence for "no further call": a command that answers at once
    // (GetClientIDOfGetui to `got`) called now; once its answer is in, every
    // answer the app had already sent has run. The calls before the fence's
    // own (a test failure when the fence gets no answer).
    size_t callsBeforeFence(bool legacy);

    WebKitWebView* view() const { return view_; }

private:
    WebKitWebView* view_;
};

// What a path should hand the page for one value: the arguments of one call
// of the reply function, or nothing (no call at all).
using HostileExpectation = std::function<std::optional<std::vector<std::string>>(const HostileValue&)>;

// The value unchanged, as the one argument.
std::optional<std::vector<std::string>> sameValue(const HostileValue& value);
// The value unchanged when it is UTF-8; otherwise "(null)".
std::optional<std::vector<std::string>> sameValueOrAbsent(const HostileValue& value);

struct HostilePath {
    std::string label;                                 // for failure messages: command and source
    std::function<void(const HostileValue&)> feed;     // arranges the source and makes the call
    HostileExpectation expect = sameValue;
    // When set, judges the arguments of an expected call in place of the
    // comparison with `expect`'s: "" when right, else what is wrong.
    std::function<std::string(const HostileValue&, const std::vector<std::string>& arguments)> check;
};

// Feeds every value through the path, in order, on one page. Records a
// failure per value whose call is missing, extra or different, and one when
// script from any value ran.
void expectEveryValueArrives(HostileReplyPage& page, const std::vector<HostileValue>& values, const HostilePath& path);

// A short description of how two texts differ (sizes and the first
// differing byte), so a failure on a very long value stays readable.
std::string differenceOf(const std::string& expected, const std::string& actual);

}  // namespace velmora::test
