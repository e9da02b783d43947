// ContactAll over 2,000 contacts in the real desktop address book (on a
// private session bus), through the bridge handler to the reply script, next
// to a bare e_book_client_get_contacts_sync of the same book followed by a
// walk of its results, in the same run. The page waits for this answer.
#include "pages/bridge_handlers.h"
#include "plugin/address_book_class.h"
#include "support/address_book_session.h"
#include "support/main_loop.h"
#include "support/recording_bridge_context.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kContacts = 2000;

struct World {
    test::AppSandbox sandbox;
    EBookClient* client = nullptr;
    std::shared_ptr<test::RecordingContext> page = std::make_shared<test::RecordingContext>();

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
        test::runUntil([&] { return !page->scripts.empty(); }, std::chrono::seconds(60));
        return std::chrono::duration<double>(Clock::now() - begin).count();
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

World& world() {
    static World* w = new World();
    return *w;
}

double allSeconds = 0, bareSeconds = 0;
int alls = 0, bares = 0;

}  // namespace

static void BM_BareGetContactsAndWalk(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        double s = w.bare();
        state.SetIterationTime(s);
        bareSeconds += s;
        ++bares;
    }
}

static void BM_ContactAllThroughTheBridge(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        double s = w.contactAll();
        state.SetIterationTime(s);
        allSeconds += s;
        ++alls;
    }
}

BENCHMARK(BM_BareGetContactsAndWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ContactAllThroughTheBridge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (alls > 0 && bares > 0) {
        const double all = allSeconds / alls * 1e3;
        const double bare = bareSeconds / bares * 1e3;
        std::printf("ContactAll over %d contacts: %.1f ms, bare get-contacts and walk: %.1f ms (target ratio <= 1.5)\n",
                    kContacts, all, bare);
        std::printf("ratio: %.3f\n", all / bare);
    }
    benchmark::Shutdown();
    return 0;
}
