// Cost of one bridge call on the app's side: message body to text, command
// lookup, argument parsing, the handler and the reply script.
//
// Prints `ratio: R`: a GetDeviceInformation call with its text reply against
// a bare dispatch of the same message (a hash-map lookup of the name, the
// body taken as the reply function, and the reply script put together by
// hand), CPU time per call.
#include "bridge/bridge_answers.h"
#include "bridge/bridge_commands.h"
#include "bridge/bridge_reply.h"
#include "pages/legacy_policy.h"
#include "plugin/feature_answers.h"

#include "checked_run.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace velmora;

namespace {

// Stands in for a page. The engine is fixed at construction, and each script handed to
// evaluateScript is kept in last instead of being run, so the reply a dispatch produced can be
// read back.
class SinkContext : public BridgeContext {
public:
    explicit SinkContext(WebEngine engine) : engine_(engine) {}
    WebEngine engine() const override { return engine_; }
    void evaluateScript(std::string_view script) override { last = script; }
    std::string last;

private:
    WebEngine engine_;
};

BridgeCommandRegistry& registryWithAnswers() {
    // Built once on first use and then shared by every modern and legacy benchmark below.
    static BridgeCommandRegistry registry = [] {
        BridgeCommandRegistry r;
        ImmediateAnswerSources sources;
        // Returns a fixed identifier, so the text reply is the same on every call.
        sources.vendorIdentifier = [] { return std::optional<std::string>("6A3B9C1E-0000-4000-8000-000000000001"); };
        // A pretty-printed JSON answer that the dispatch strips before replying.
        sources.allContacts = [] { return locationPermissionAnswer(true, 4); };
        installImmediateAnswerHandlers(r, sources);
        // The handler only keeps the parsed arguments alive, so the eight-field case measures
        // parsing and dispatch rather than any work done by the handler.
        r.setHandler("SetGlobal", [](BridgeContext&, const BridgeArguments& a) { benchmark::DoNotOptimize(a); });
        return r;
    }();
    return registry;
}

// The log lines of the dispatch are not what is measured.
void quietLog() {
    g_log_set_handler("velmora", GLogLevelFlags(G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
}

void BM_ModernMessageWithTextReply(benchmark::State& state) {
    quietLog();
    const BridgeCommandRegistry& registry = registryWithAnswers();
    SinkContext page(WebEngine::Modern);
    // The body names the reply function; the bare baseline splices the same name into its script.
    const ScriptMessageBody body{std::string("app.bridge.onDeviceId")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.dispatchScriptMessage(page, "GetDeviceInformation", body));
        benchmark::DoNotOptimize(page.last);
    }
}
BENCHMARK(BM_ModernMessageWithTextReply);

void BM_ModernMessageWithJsonReply(benchmark::State& state) {
    quietLog();
    const BridgeCommandRegistry& registry = registryWithAnswers();
    SinkContext page(WebEngine::Modern);
    const ScriptMessageBody body{std::string("onContacts")};
    for (auto _ : state) {
        benchmark::DoNotOptimize(registry.dispatchScriptMessage(page, "ContactAll", body));
        benchmark::DoNotOptimize(page.last);
    }
}
BENCHMARK(BM_ModernMessageWithJsonReply);

void BM_ModernMessageEightFields(benchmark::State& state) {
    quietLog();
    const BridgeCommandRegistry& registry = registryWithAnswers();
    SinkContext page(WebEngine::Modern);
    // Eight comma-separated fields for the argument parser to split.
    const ScriptMessageBody body{std::string("0,1,/shop,/list,1,x,y,#ff8800")};
    for (auto _ : state) benchmark::DoNotOptimize(registry.dispatchScriptMessage(page, "SetGlobal", body));
}
BENCHMARK(BM_ModernMessageEightFields);

void BM_LegacyNavigationToReply(benchmark::State& state) {
    quietLog();
    const BridgeCommandRegistry& registry = registryWithAnswers();
    SinkContext page(WebEngine::Legacy);
    const LegacyPageState pageState{std::string("1"), "keyboard.bank.example"};
    // A bridge address in the legacy navigation form. decideLegacyNavigation turns it into
    // effects, and only RunBridgeCommand effects reach the registry below.
    const std::string address = "zqbridge:%23%23//GetDeviceInformation/?app.bridge.onDeviceId";
    for (auto _ : state) {
        LegacyNavigationDecision decision =
            decideLegacyNavigation(LegacyNavigationRequest::fromAddress(address), pageState);
        // Effects of any other kind are passed over, as nothing in this loop acts on them.
        for (const LegacyEffect& effect : decision.effects) {
            if (const auto* run = std::get_if<legacy_effect::RunBridgeCommand>(&effect)) {
                registry.dispatch(page, run->call.name, run->call.argumentText);
            }
        }
        benchmark::DoNotOptimize(page.last);
    }
}
BENCHMARK(BM_LegacyNavigationToReply);

// The bare baseline: what any bridge must do at the least.
void BM_BareMessageWithTextReply(benchmark::State& state) {
    std::unordered_map<std::string, std::function<std::string()>> handlers;
    // Returns the same identifier as the registry's vendorIdentifier source, so both arms produce
    // the same reply text.
    handlers["GetDeviceInformation"] = [] { return std::string("6A3B9C1E-0000-4000-8000-000000000001"); };
    handlers["SetGlobal"] = [] { return std::string(); };
    const std::string name = "GetDeviceInformation";
    const std::string body = "app.bridge.onDeviceId";
    std::string last;
    for (auto _ : state) {
        // The name is known to be in the map, so find's result is used without a check.
        auto it = handlers.find(name);
        const std::string value = it->second();
        last.clear();
        // The reply is assembled as body('value'), with the value inserted unchanged.
        last.append(body).append("('").append(value).append("')");
        benchmark::DoNotOptimize(last);
    }
}
BENCHMARK(BM_BareMessageWithTextReply);

void BM_HostileTextReply(benchmark::State& state) {
    // The text mixes quotes, a newline, a closing script tag, a backslash and a multi-byte
    // character, so textReplyScript is timed on input that is not plain text.
    const std::string value = "it's a \"quote\"\n</script>\\ and \xE2\x80\xA8 more text of an ordinary length";
    for (auto _ : state) benchmark::DoNotOptimize(textReplyScript("app.bridge.done", value));
}
BENCHMARK(BM_HostileTextReply);

}  // namespace

namespace {

class Collector : public benchmark::BenchmarkReporter {
public:
    // Returning true lets the run continue; nothing from the context is kept.
    bool ReportContext(const Context&) override { return true; }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // Only plain iteration runs that did not fail are kept, so aggregates are left out. A
            // later run with the same name replaces an earlier one.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
            }
        }
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collector collector;
    bool ok = velmora::bench::runBenchmarksChecked(&collector);
    benchmark::Shutdown();
    auto& t = collector.times;
    // Prints a ratio only when both timings exist and the bare one is nonzero. For example, 1.8 us
    // against 0.6 us prints ratio: 3.000.
    if (t.count("BM_ModernMessageWithTextReply") && t.count("BM_BareMessageWithTextReply") &&
        t["BM_BareMessageWithTextReply"] > 0) {
        std::printf("ratio: %.3f\n", t["BM_ModernMessageWithTextReply"] / t["BM_BareMessageWithTextReply"]);
    } else if (ok) {
        // Filtered out: nothing to compare.
        std::printf("(no ratio: the two dispatches were not both run)\n");
    }
    // A missing ratio does not fail the exit code on its own; only the checked run's result
    // decides it.
    return ok ? 0 : 1;
}
