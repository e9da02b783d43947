// Cost of one bridge call on the app's side: message body to text, command
// lookup, argument parsing, the handler and the reply script.
#include "bridge/bridge_answers.h"
#include "bridge/bridge_commands.h"
#include "bridge/bridge_reply.h"
#include "pages/legacy_policy.h"
#include "plugin/feature_answers.h"

#include <benchmark/benchmark.h>
#include <glib.h>

using namespace velmora;

namespace {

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
    static BridgeCommandRegistry registry = [] {
        BridgeCommandRegistry r;
        ImmediateAnswerSources sources;
        sources.vendorIdentifier = [] { return std::optional<std::string>("6A3B9C1E-0000-4000-8000-000000000001"); };
        // A pretty-printed JSON answer that the dispatch strips before replying.
        sources.allContacts = [] { return locationPermissionAnswer(true, 4); };
        installImmediateAnswerHandlers(r, sources);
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
    const ScriptMessageBody body{std::string("0,1,/shop,/list,1,x,y,#ff8800")};
    for (auto _ : state) benchmark::DoNotOptimize(registry.dispatchScriptMessage(page, "SetGlobal", body));
}
BENCHMARK(BM_ModernMessageEightFields);

void BM_LegacyNavigationToReply(benchmark::State& state) {
    quietLog();
    const BridgeCommandRegistry& registry = registryWithAnswers();
    SinkContext page(WebEngine::Legacy);
    const LegacyPageState pageState{std::string("1"), "keyboard.bank.example"};
    const std::string address = "zqbridge:%23%23//GetDeviceInformation/?app.bridge.onDeviceId";
    for (auto _ : state) {
        LegacyNavigationDecision decision =
            decideLegacyNavigation(LegacyNavigationRequest::fromAddress(address), pageState);
        for (const LegacyEffect& effect : decision.effects) {
            if (const auto* run = std::get_if<legacy_effect::RunBridgeCommand>(&effect)) {
                registry.dispatch(page, run->call.name, run->call.argumentText);
            }
        }
        benchmark::DoNotOptimize(page.last);
    }
}
BENCHMARK(BM_LegacyNavigationToReply);

void BM_HostileTextReply(benchmark::State& state) {
    const std::string value = "it's a \"quote\"\n</script>\\ and \xE2\x80\xA8 more text of an ordinary length";
    for (auto _ : state) benchmark::DoNotOptimize(textReplyScript("app.bridge.done", value));
}
BENCHMARK(BM_HostileTextReply);

}  // namespace

BENCHMARK_MAIN();
