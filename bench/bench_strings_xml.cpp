// The configuration is re-read on almost every event, so one read of a full
// strings.xml must stay cheap: compare it with a bare libxml2 parse of the
// same bytes in the same run.
#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/user_defaults.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <filesystem>

using namespace velmora;

namespace {
std::string fixtureBytes() {
    std::string bytes;
    readWholeFile(VELMORA_FIXTURES "/strings_full.xml", bytes);
    return bytes;
}
}  // namespace

static void BM_GetStringXmlBase(benchmark::State& state) {
    test::AppSandbox sandbox;
    sandbox.writeBundleFile("strings.xml", fixtureBytes());
    UserDefaults::standard().setString("myappsid", "100");  // a Documents lookup on every read, as in the app
    for (auto _ : state) {
        StringsXmlBase base = StringsXML::getStringXmlBase();
        benchmark::DoNotOptimize(base);
    }
}
BENCHMARK(BM_GetStringXmlBase)->Unit(benchmark::kMicrosecond);

static void BM_BareLibxmlParse(benchmark::State& state) {
    std::string bytes = fixtureBytes();
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), "strings.xml", nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_BareLibxmlParse)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
