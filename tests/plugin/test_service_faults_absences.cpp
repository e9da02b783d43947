// Expected absences are no programming errors: the two Bluetooth retrieve
// commands with BlueZ but no adapter, and the contacts service with no
// address book service on the session bus (nor anything that starts one),
// answer as they should without a
// single GLib critical (the app must survive G_DEBUG=fatal-criticals).
#include "platform/user_defaults.h"
#include "plugin/address_book_class.h"
#include "plugin/kble.h"
#include "support/bluez_gatt_mock.h"
#include "support/bus_daemon.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include "ble_test_answers.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

std::atomic<int> gCriticals{0};

GLogWriterOutput countingWriter(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) ++gCriticals;
    return g_log_writer_default(level, fields, count, nullptr);
}

// A session bus with no services at all, before anything opens the session
// bus; it ends with the process.
class EmptySessionBus : public ::testing::Environment {
public:
    void SetUp() override {
        std::string failure;
        daemon_ = test::BusDaemon::start(test::BusDaemon::openConfig(test::BusDaemon::Kind::Session),
                                         test::BusDaemon::Errors::Silenced, failure);
        ASSERT_TRUE(daemon_) << failure;
        g_setenv("DBUS_SESSION_BUS_ADDRESS", daemon_->address().c_str(), TRUE);
        g_log_set_writer_func(countingWriter, nullptr, nullptr);
    }
    void TearDown() override { daemon_.reset(); }

private:
    std::unique_ptr<test::BusDaemon> daemon_;
};

[[maybe_unused]] ::testing::Environment* const kSessionBus =
    ::testing::AddGlobalTestEnvironment(new EmptySessionBus);

class ServiceFaultsAbsences : public test::BluezMockTest {};

}  // namespace

TEST_F(ServiceFaultsAbsences, RetrievingPeripheralsWithoutAnAdapterLogsNoCritical) {
    ASSERT_TRUE(startBluez());  // BlueZ runs, but has no adapter
    Kble kble;
    kble.createManager();
    test::BleAnswers state;
    state.listen(kble.StateString);
    ASSERT_TRUE(state.waitFor(1));
    const int before = gCriticals.load();
    EXPECT_EQ(kble.retrievePeripheral({test::BluezGattMock::peripheralUuidOf("AA:BB:CC:00:11:22")}),
              "{\"peripherals\":[]}");
    EXPECT_EQ(kble.retrieveConnectedPeripheral({test::bluetoothUuid("180d"), "cb"}), "{\"peripherals\":[]}");
    EXPECT_EQ(gCriticals.load(), before);
}

TEST_F(ServiceFaultsAbsences, ContactsWithoutAnAddressBookServiceLogNoCritical) {
    test::AppSandbox sandbox;
    UserDefaults::standard().setString(kContactsAccessKey, "granted");
    const int before = gCriticals.load();
    AddressBookClass service(makeDesktopAddressBook(), sandbox.path() / "contact_ids.json");
    service.setWaitLimit(1s);  // the empty bus never answers the registry's start
    auto answers = std::make_shared<std::vector<int>>();
    service.complate.set<std::vector<int>>(answers, [](std::vector<int>& list, const int& outcome) {
        list.push_back(outcome);
    });
    std::optional<std::string> listed;
    service.chackAllpeopleInfo([&](const std::string& json) { listed = json; });
    ASSERT_TRUE(test::runUntil([&] { return listed.has_value(); }, 60s));
    service.addperson({"李", "雷", "010-1", "138", "l@example.com"});
    service.deleteperson({"1"});
    service.updataperson({"1", "李", "雷", "010-1", "138", "l@example.com"});
    ASSERT_TRUE(test::runUntil([&] { return answers->size() == 3; }, 60s));
    EXPECT_EQ(*answers, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(gCriticals.load(), before);
}
