// ContactAll over 2,000 contacts in the real desktop address book (on a
// private session bus), through the bridge handler to the reply script, next
// to a bare e_book_client_get_contacts_sync of the same book followed by a
// walk of its results, in the same run. The page waits for this answer.
//
// Both arms ask the same address book service for every contact of the same
// book with the same query, warm (a first round of each is not counted). The
// machine is shared, so the arms are interleaved round by round, which one
// goes first alternating, and the medians over the rounds compare: a round
// slowed by other work then weighs on neither figure. Each arm is timed to
// the moment its result is in hand: ours when the reply script is handed to
// the page, the bare one when its walk ends; releasing the contacts after
// that is outside both (it is in both arms' process CPU figures).
#include "pages/bridge/bridge_handlers.h"
#include "plugin/address_book_class.h"
#include "support/address_book_session.h"
#include "support/main_loop.h"
#include "support/recording_bridge_context.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kContacts = 2000;
constexpr int kRounds = 31;  // counted rounds, each running both arms once

// CPU time of this process (all its threads), in seconds.
double processCpuSeconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// A page that notes when its answer arrives.
struct TimedPage : test::RecordingContext {
    Clock::time_point answeredAt;
    void evaluateScript(std::string_view script) override {
        answeredAt = Clock::now();
        RecordingContext::evaluateScript(script);
    }
};

struct World {
    test::AppSandbox sandbox;
    EBookClient* client = nullptr;
    std::shared_ptr<TimedPage> page = std::make_shared<TimedPage>();

    World() {
        std::string error;
        if (!test::AddressBookSession::shared(&error)) {
            std::fprintf(stderr, "no address book: %s\n", error.c_str());
            std::exit(1);
        }
        auto book = test::AddressBookSession::shared()->book();
        if (!book || !test::emptyAddressBook(*book)) {
            std::fprintf(stderr, "the address book does not open\n");
            std::exit(1);
        }
        connectBareClient();
        seed();
        UserDefaults::standard().setString(kContactsAccessKey, "granted");
        AddressBookClass::resetShared(makeDesktopAddressBook(), sandbox.path() / "contact_ids.json");
        installBridgeHandlers();
        contactAll();  // numbers given once, connection made: outside the timing
        // Both arms must read the same contacts: ours answers every seeded one.
        const size_t listed = page->scripts.empty() ? 0 : occurrences(page->scripts.front(), "\"contactId\":");
        if (listed != kContacts || bareCount() != kContacts) {
            std::fprintf(stderr, "the arms do not read the same %d contacts (ours %zu, bare %zu)\n", kContacts, listed,
                         bareCount());
            std::exit(1);
        }
    }

    size_t bareCount() {
        GSList* contacts = nullptr;
        EBookQuery* query = e_book_query_any_field_contains("");
        gchar* sexp = e_book_query_to_string(query);
        e_book_client_get_contacts_sync(client, sexp, &contacts, nullptr, nullptr);
        const size_t n = g_slist_length(contacts);
        g_slist_free_full(contacts, g_object_unref);
        g_free(sexp);
        e_book_query_unref(query);
        return n;
    }

    void connectBareClient() {
        GError* err = nullptr;
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &err);
        ESource* source = e_source_registry_ref_default_address_book(registry);
        bool done = false;
        e_book_client_connect(source, 0, nullptr,
                              [](GObject*, GAsyncResult* result, gpointer data) {
                                  auto* self = static_cast<World*>(data);
                                  self->client = E_BOOK_CLIENT(e_book_client_connect_finish(result, nullptr));
                              },
                              this);
        test::runUntil([&] { return done = client != nullptr; }, std::chrono::seconds(30));
        g_object_unref(source);
        g_object_unref(registry);
        if (!done) {
            std::fprintf(stderr, "the default address book does not connect\n");
            std::exit(1);
        }
    }

    void seed() {
        GSList* contacts = nullptr;
        for (int i = 0; i < kContacts; ++i) {
            const std::string n = std::to_string(i);
            const std::string vcard = "BEGIN:VCARD\nVERSION:3.0\nN:姓" + n + ";Name " + n + ";;;\nFN:Name " + n +
                                      "\nTEL;TYPE=CELL:138" + n + "\nTEL;TYPE=HOME:010" + n +
                                      "\nEMAIL;TYPE=WORK:p" + n + "@example.com\nNOTE:seeded\nEND:VCARD";
            contacts = g_slist_prepend(contacts, e_contact_new_from_vcard(vcard.c_str()));
        }
        GError* err = nullptr;
        if (!e_book_client_add_contacts_sync(client, contacts, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr,
                                             &err)) {
            std::fprintf(stderr, "seeding failed: %s\n", err ? err->message : "?");
            std::exit(1);
        }
        g_slist_free_full(contacts, g_object_unref);
    }

    double contactAll() {
        page->scripts.clear();
        auto begin = Clock::now();
        BridgeCommandRegistry::shared().dispatch(*page, "ContactAll", "onAll");
        if (!test::runUntil([&] { return !page->scripts.empty(); }, std::chrono::seconds(60))) {
            std::fprintf(stderr, "ContactAll did not answer\n");
            std::exit(1);
        }
        return std::chrono::duration<double>(page->answeredAt - begin).count();
    }

    double bare() {
        auto begin = Clock::now();
        GSList* contacts = nullptr;
        EBookQuery* query = e_book_query_any_field_contains("");
        gchar* sexp = e_book_query_to_string(query);
        e_book_client_get_contacts_sync(client, sexp, &contacts, nullptr, nullptr);
        size_t named = 0;
        for (GSList* it = contacts; it; it = it->next) {
            if (e_contact_get_const(E_CONTACT(it->data), E_CONTACT_FULL_NAME)) ++named;
        }
        benchmark::DoNotOptimize(named);
        double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        g_slist_free_full(contacts, g_object_unref);
        g_free(sexp);
        e_book_query_unref(query);
        return seconds;
    }
};

// The world lives until the end of main, which ends it (its folders, buses
// and windows go with it).
std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    if (!worldSlot()) worldSlot() = std::make_unique<World>();
    return *worldSlot();
}

struct Arm {
    std::vector<double> wall, cpu;  // seconds, one entry per counted round
};
Arm ours, bareArm;
std::vector<double> pairedRatios;  // ours / bare within each round

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Runs one arm and records its wall and process CPU time.
template <typename Work>
double timed(Arm& arm, Work work) {
    const double cpuBefore = processCpuSeconds();
    const double wall = work();
    arm.wall.push_back(wall);
    arm.cpu.push_back(processCpuSeconds() - cpuBefore);
    return wall;
}

}  // namespace

static void BM_ContactAllAgainstBareGetContacts(benchmark::State& state) {
    World& w = world();
    // Warm-up round, not counted.
    w.bare();
    w.contactAll();
    bool bareFirst = true;
    for (auto _ : state) {
        double bare = 0, all = 0;
        if (bareFirst) {
            bare = timed(bareArm, [&] { return w.bare(); });
            all = timed(ours, [&] { return w.contactAll(); });
        } else {
            all = timed(ours, [&] { return w.contactAll(); });
            bare = timed(bareArm, [&] { return w.bare(); });
        }
        bareFirst = !bareFirst;
        pairedRatios.push_back(all / bare);
        state.SetIterationTime(all);
    }
    state.counters["bare_ms"] = median(bareArm.wall) * 1e3;
    state.counters["ratio"] = median(ours.wall) / median(bareArm.wall);
}

BENCHMARK(BM_ContactAllAgainstBareGetContacts)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRounds);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (!ours.wall.empty() && !bareArm.wall.empty()) {
        std::printf("ContactAll over %d contacts, %zu interleaved rounds: median %.1f ms (process CPU %.1f ms); "
                    "bare get-contacts and walk: median %.1f ms (process CPU %.1f ms) (target ratio <= 1.5)\n",
                    kContacts, ours.wall.size(), median(ours.wall) * 1e3, median(ours.cpu) * 1e3,
                    median(bareArm.wall) * 1e3, median(bareArm.cpu) * 1e3);
        std::printf("median of the rounds' own ratios: %.3f\n", median(pairedRatios));
        std::printf("ratio: %.3f\n", median(ours.wall) / median(bareArm.wall));
    }
    benchmark::Shutdown();
    worldSlot().reset();
    return 0;
}
