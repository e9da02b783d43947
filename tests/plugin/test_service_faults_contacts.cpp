// A contact change answered 0 is never made later. With the desktop address
// book (evolution-data-server on a private session bus) stalled past the
// service's wait limit and then resumed, an add, an update and a delete are
// each answered once, with the truth: 1 when the book made the change.
#include "platform/user_defaults.h"
#include "plugin/address_book_class.h"
#include "support/address_book_session.h"
#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <csignal>
#include <set>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The address book's processes on the private bus (its registry, factory and
// backends), stopped for as long as this lives and resumed however the test
// ends. Only processes the test's own bus started are touched.
class StalledAddressBook {
public:
    StalledAddressBook() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;
        GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "ListNames", nullptr,
                                                      G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                      nullptr);
        if (names) {
            GVariantIter* iter = nullptr;
            g_variant_get(names, "(as)", &iter);
            const gchar* name = nullptr;
            while (g_variant_iter_loop(iter, "&s", &name)) {
                if (!g_str_has_prefix(name, "org.gnome.evolution.dataserver.")) continue;
                GVariant* pid = g_dbus_connection_call_sync(
                    bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                    "GetConnectionUnixProcessID", g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"),
                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
                if (!pid) continue;
                guint32 value = 0;
                g_variant_get(pid, "(u)", &value);
                g_variant_unref(pid);
                if (value > 0 && static_cast<pid_t>(value) != getpid()) pids_.insert(static_cast<pid_t>(value));
            }
            g_variant_iter_free(iter);
            g_variant_unref(names);
        }
        g_object_unref(bus);
        for (pid_t pid : pids_) kill(pid, SIGSTOP);
    }
    ~StalledAddressBook() {
        for (pid_t pid : pids_) kill(pid, SIGCONT);
    }
    size_t processes() const { return pids_.size(); }

private:
    std::set<pid_t> pids_;
};

class ServiceFaultsContacts : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::startWithEmptyAddressBook(), "");
        raw = test::AddressBookSession::shared()->book();
        UserDefaults::standard().setString(kContactsAccessKey, "granted");
        service = std::make_unique<AddressBookClass>(makeDesktopAddressBook(), sandbox.path() / "contact_ids.json");
        service->setWaitLimit(300ms);
        service->complate.set<std::vector<int>>(answers, [](std::vector<int>& list, const int& outcome) {
            list.push_back(outcome);
        });
        // The books open before the stall: what stalls is the change itself.
        ASSERT_EQ(list(), nlohmann::json::array());
    }
    nlohmann::json list() {
        std::optional<std::string> got;
        service->chackAllpeopleInfo([&](const std::string& json) { got = json; });
        EXPECT_TRUE(test::runUntil([&] { return got.has_value(); }, 30s));
        return nlohmann::json::parse(got.value_or("null"), nullptr, false);
    }
    // Runs `change` with the book stalled until the wait limit has passed
    // (the log says so), resumes the book and returns the change's one
    // answer. (A change not yet handed to the book may be answered 0 while
    // it stalls; one it holds is answered once it has answered.)
    int changeWhileStalled(const std::function<void()>& change) {
        const size_t before = answers->size();
        {
            StalledAddressBook stalled;
            EXPECT_GT(stalled.processes(), 0u);
            test::LogCapture log;
            change();
            EXPECT_TRUE(test::runUntil([&] { return log.contains("no answer in time"); }, 30s));
        }
        EXPECT_TRUE(test::runUntil([&] { return answers->size() > before; }, 60s));
        // Whatever the book does with the change, it has done by the time it
        // answers a listing asked for after it.
        list();
        EXPECT_EQ(answers->size(), before + 1);
        return answers->size() > before ? answers->at(before) : -1;
    }

    test::AppSandbox sandbox;
    std::shared_ptr<AddressBook> raw;
    std::unique_ptr<AddressBookClass> service;
    std::shared_ptr<std::vector<int>> answers = std::make_shared<std::vector<int>>();
};

}  // namespace

TEST_F(ServiceFaultsContacts, ChangesMadeWhileTheBookStalledAnswerTheTruth) {
    const int added = changeWhileStalled([&] { service->addperson({"雷", "李", "010-1", "138", "l@example.com"}); });
    const size_t stored = test::allContacts(*raw).size();
    EXPECT_EQ(added == 1, stored == 1) << "answered " << added << " with " << stored << " stored";
    ASSERT_EQ(stored, 1u) << "the add reached the book before the stall";

    const nlohmann::json listed = list();
    ASSERT_EQ(listed.size(), 1u) << listed.dump();
    const nlohmann::json& id = listed[0]["contactId"];
    const std::string number = id.is_string() ? id.get<std::string>() : id.dump();

    const int updated =
        changeWhileStalled([&] { service->updataperson({number, "雷", "韩", "010-2", "139", "h@example.com"}); });
    const bool changed = list().dump().find("139") != std::string::npos;
    EXPECT_EQ(updated == 1, changed) << "answered " << updated;

    const int removed = changeWhileStalled([&] { service->deleteperson({number}); });
    const bool gone = test::allContacts(*raw).empty();
    EXPECT_EQ(removed == 1, gone) << "answered " << removed;
    EXPECT_TRUE(gone) << "the delete reached the book before the stall";
}
