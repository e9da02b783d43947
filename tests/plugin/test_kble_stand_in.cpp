// The Bluetooth LE central over the scripted stand-in for BlueZ: the state
// words the dbusmock BlueZ cannot play (refused access, bluetoothd going
// away and coming back), failed calls, and replies for a replaced manager.
#include "platform/ble_bus_stand_in.h"
#include "plugin/kble.h"

#include "ble_test_answers.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

const std::string kAdapter = "/org/bluez/hci0";
const std::string kDevice = "/org/bluez/hci0/dev_AA";

class BleCentralStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh world for each test, installed as the factory before any Kble creates a bus, so
        // every manager built in the test talks to this world.
        world = std::make_shared<BleBusStandIn::World>();
        setBleBusFactory(BleBusStandIn::factory(world));
        // The adapter starts powered, so a manager's first state answer is poweredOn unless the
        // world refuses access.
        world->addObject(kAdapter, kBluezAdapter,
                         {{"Powered", g_variant_new_boolean(TRUE)}, {"Address", g_variant_new_string("00:11:22:33:44:55")}});
    }
    void TearDown() override {
        kble.reset();
        setBleBusFactory(nullptr);
    }
    void init() {
        // Calling init() again creates a replacement manager, which the replaced-manager test
        // relies on.
        kble->createManager();
        state.listen(kble->StateString);
    }
    // The Adapter property ties the device to kAdapter; every call uses the same kDevice path, so
    // removing it first makes the next call a new object.
    void addDevice(const char* name, int16_t rssi) {
        world->addObject(kDevice, kBluezDevice,
                         {{"Adapter", g_variant_new_object_path(kAdapter.c_str())},
                          {"Address", g_variant_new_string("AA:BB:CC:DD:EE:FF")},
                          {"Name", g_variant_new_string(name)},
                          {"Connected", g_variant_new_boolean(FALSE)},
                          {"RSSI", g_variant_new_int16(rssi)}});
    }

    std::shared_ptr<BleBusStandIn::World> world;
    std::unique_ptr<Kble> kble = std::make_unique<Kble>();
    test::BleAnswers state;
};

TEST_F(BleCentralStandIn, RefusedAccessIsUnauthorized) {
    // Set before init, so the manager's very first state reading meets refused access.
    world->accessDenied = true;
    init();
    ASSERT_TRUE(state.waitFor(1));
    EXPECT_EQ(state.at(0), "{\"state\":\"unauthorized\"}");
}

TEST_F(BleCentralStandIn, BluetoothdGoingAwayIsResettingThenTheNewState) {
    init();
    ASSERT_TRUE(state.waitFor(1));
    EXPECT_EQ(state.at(0), "{\"state\":\"poweredOn\"}");
    // Dropping the name owner stands for bluetoothd going away, and the state becomes resetting.
    world->setOwned(false);
    ASSERT_TRUE(state.waitFor(2));
    EXPECT_EQ(state.at(1), "{\"state\":\"resetting\"}");
    // Power changes while the name is unowned, so poweredOff can only come from reading the
    // adapter again once the name returns.
    world->setProperty(kAdapter, kBluezAdapter, "Powered", g_variant_new_boolean(FALSE));
    world->setOwned(true);
    ASSERT_TRUE(state.waitFor(3));
    EXPECT_EQ(state.at(2), "{\"state\":\"poweredOff\"}");
}

TEST_F(BleCentralStandIn, RefusedDiscoveryFindsNothing) {
    // Every StartDiscovery call fails with this error name.
    world->failures["StartDiscovery"] = "org.bluez.Error.NotReady";
    init();
    EXPECT_EQ(kble->scan(), "{\"status\":\"ture\"}");
    ASSERT_TRUE(test::runUntil([&] { return world->callCount("StartDiscovery") == 1; }));
    test::drainPending();  // the stand-in bus answers on later turns: every one queued has run
    // scan() answered at once, but once the failed StartDiscovery reply is handled the manager no
    // longer reports scanning.
    EXPECT_EQ(kble->isScanning(), "{\"status\":\"false\"}");
    addDevice("Scale", -60);
    // A device that appears after discovery failed is not recorded.
    EXPECT_EQ(kble->getPeripheral(), std::nullopt);
}

TEST_F(BleCentralStandIn, RemadeDeviceIsANewObjectAndPoweringOffEndsTheScan) {
    init();
    kble->scan();
    ASSERT_TRUE(test::runUntil([&] { return kble->isScanning() == "{\"status\":\"ture\"}"; }));
    addDevice("Old Name", -60);
    ASSERT_TRUE(kble->getPeripheral().has_value());
    // The expected name has its space dropped, which is how the peripheral JSON shows it.
    EXPECT_NE(kble->getPeripheral()->find("\"name\":\"OldName\""), std::string::npos);
    world->removeObject(kDevice);
    addDevice("New Name", -61);
    EXPECT_NE(kble->getPeripheral()->find("\"name\":\"NewName\",\"rssi\":-61"), std::string::npos)
        << *kble->getPeripheral();
    // Removing and re-adding at the same path leaves one peripheral, carrying the new name and
    // RSSI.
    EXPECT_EQ(kble->peripheralCount(), 1u);

    world->setProperty(kAdapter, kBluezAdapter, "Powered", g_variant_new_boolean(FALSE));
    EXPECT_EQ(kble->isScanning(), "{\"status\":\"false\"}");
    world->setProperty(kDevice, kBluezDevice, "RSSI", g_variant_new_int16(-10));
    EXPECT_NE(kble->getPeripheral()->find("\"rssi\":-61"), std::string::npos);  // no longer scanning
}

TEST_F(BleCentralStandIn, AReplacedManagersRepliesReachNothing) {
    init();
    kble->scan();  // its SetDiscoveryFilter reply is still to come
    // The second init replaces the manager whose scan is still waiting for its SetDiscoveryFilter
    // reply.
    init();
    ASSERT_TRUE(test::runUntil([&] { return world->calls.size() >= 1 && state.size() >= 1; }));
    test::drainPending();  // the stand-in bus answers on later turns: every one queued has run
    // That reply reaches nothing, so no StartDiscovery follows it and the new manager is not
    // scanning.
    EXPECT_EQ(world->callCount("StartDiscovery"), 0u);
    EXPECT_EQ(kble->isScanning(), "{\"status\":\"false\"}");
}

}  // namespace
