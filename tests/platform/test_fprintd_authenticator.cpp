// The fingerprint check over fprintd, against a small fake fingerprint
// service exported on a private test bus: the device, the enrolled fingers
// and the verification outcome are scripted; the calls are recorded.
#include "platform/biometric_authenticator.h"
#include "support/main_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace velmora;

namespace {

// Declares only what the fake answers; the registrations below take interfaces[0] as the manager
// and interfaces[1] as the device, so the order here matters.
const char* kIntrospection = R"(<node>
  <interface name="net.reactivated.Fprint.Manager">
    <method name="GetDefaultDevice"><arg type="o" direction="out"/></method>
  </interface>
  <interface name="net.reactivated.Fprint.Device">
    <method name="ListEnrolledFingers"><arg type="s" direction="in"/><arg type="as" direction="out"/></method>
    <method name="Claim"><arg type="s" direction="in"/></method>
    <method name="Release"/>
    <method name="VerifyStart"><arg type="s" direction="in"/></method>
    <method name="VerifyStop"/>
    <signal name="VerifyStatus"><arg type="s"/><arg type="b"/></signal>
  </interface>
</node>)";

// The path GetDefaultDevice returns and the one the device interface is registered on;
// VerifyStatus is emitted on the path of the call, which is this one.
constexpr const char* kDevicePath = "/net/reactivated/Fprint/Device/0";

// The fake service: one device (or none), its fingers, and the status it
// reports after VerifyStart (none: it waits for the user).
struct FakeFprintd {
    // When false, GetDefaultDevice fails with fprintd's NoSuchDevice error and no other call
    // follows.
    bool hasDevice = true;
    // Returned by ListEnrolledFingers; an empty list makes canEvaluate answer false.
    std::vector<std::string> fingers{"right-index-finger"};
    // The status sent after VerifyStart; when empty no signal is sent, so the check only ends
    // through a prompt choice.
    std::optional<std::string> verifyResult = std::string("verify-match");
    // Every method name in the order it arrived, whichever object received it; tests clear it and
    // compare whole sequences.
    std::vector<std::string> calls;
    GDBusConnection* connection = nullptr;

    // One handler serves both registered objects and dispatches on the method name alone, ignoring
    // object and interface.
    static void onCall(GDBusConnection* conn, const char*, const char* path, const char*, const char* method,
                       GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeFprintd*>(data);
        self->calls.push_back(method);
        std::string name = method;
        if (name == "GetDefaultDevice") {
            if (!self->hasDevice) {
                g_dbus_method_invocation_return_dbus_error(invocation, "net.reactivated.Fprint.Error.NoSuchDevice",
                                                           "No devices available");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(o)", kDevicePath));
        } else if (name == "ListEnrolledFingers") {
            GVariantBuilder builder;
            g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
            for (const auto& f : self->fingers) g_variant_builder_add(&builder, "s", f.c_str());
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &builder));
        } else if (name == "VerifyStart") {
            // The reply to VerifyStart goes out before the status signal, and the signal's boolean
            // is TRUE, marking the verification as finished.
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (self->verifyResult) {
                g_dbus_connection_emit_signal(conn, nullptr, path, "net.reactivated.Fprint.Device", "VerifyStatus",
                                              g_variant_new("(sb)", self->verifyResult->c_str(), TRUE), nullptr);
            }
        } else {
            // Claim, Release and VerifyStop succeed with an empty reply.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }
};

class DeviceMediaFprintd : public ::testing::Test {
protected:
    void SetUp() override {
        bus = g_test_dbus_new(G_TEST_DBUS_NONE);
        g_test_dbus_up(bus);
        const char* address = g_test_dbus_get_bus_address(bus);
        // Both connections authenticate and register with the bus daemon, so the service can own a
        // name and the client reaches it through the bus.
        auto flags = GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
        service = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        client = g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, nullptr);
        ASSERT_NE(service, nullptr);
        ASSERT_NE(client, nullptr);
        fake.connection = service;
        info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // Static because the registrations keep a pointer to it; only method calls are handled, no
        // properties.
        static const GDBusInterfaceVTable vtable = {FakeFprintd::onCall, nullptr, nullptr, {}};
        ids.push_back(g_dbus_connection_register_object(service, "/net/reactivated/Fprint/Manager",
                                                        info->interfaces[0], &vtable, &fake, nullptr, nullptr));
        ids.push_back(g_dbus_connection_register_object(service, kDevicePath, info->interfaces[1], &vtable, &fake,
                                                        nullptr, nullptr));
        // Takes fprintd's well-known name with no flags so the authenticator's calls by name reach
        // this fake; a null reply means the call itself failed.
        GVariant* reply = g_dbus_connection_call_sync(service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "net.reactivated.Fprint", 0u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        ASSERT_NE(reply, nullptr);
        g_variant_unref(reply);

        // The prompt records "reason|fallback", keeps the choice callback in chooser so a test can
        // answer it, and returns a closer that counts how often the prompt was closed.
        authenticator = FprintdAuthenticator::make(
            client,
            [this](const std::string& reason, const std::string& fallback,
                   std::function<void(BiometricPromptChoice)> choose) -> std::function<void()> {
                prompts.push_back(reason + "|" + fallback);
                chooser = std::move(choose);
                return [this] { ++promptsClosed; };
            },
            "Enter Password");
    }
    void TearDown() override {
        // The authenticator goes first, then the objects and connections; pending main-loop work
        // is drained before the bus is taken down.
        authenticator.reset();
        for (guint id : ids) g_dbus_connection_unregister_object(service, id);
        if (info) g_dbus_node_info_unref(info);
        if (client) g_object_unref(client);
        if (service) g_object_unref(service);
        test::drainPending();
        g_test_dbus_down(bus);
        g_object_unref(bus);
    }

    std::optional<bool> canEvaluate() {
        std::optional<bool> answer;
        authenticator->canEvaluate([&](bool can) { answer = can; });
        test::runUntil([&] { return answer.has_value(); });
        return answer;
    }
    // Starts a check; `during` runs once the prompt is up (if it comes).
    std::optional<int> evaluate(std::optional<std::string> fallback, std::function<void()> during = {}) {
        // Shared, because the completion callback captures it by value and may run after a wait
        // gives up.
        auto code = std::make_shared<std::optional<int>>();
        authenticator->evaluate("Unlock the account", fallback, [code](int c) { *code = c; });
        if (during) {
            // The prompt being up is seen through chooser being set, which is why tests reset
            // chooser between checks.
            test::runUntil([&] { return chooser != nullptr; });
            during();
        }
        test::runUntil([&] { return code->has_value(); });
        // The device is always stopped and released afterwards.
        test::runUntil([&] { return !fake.calls.empty() && (fake.calls.back() == "Release" || fake.calls.back() == "GetDefaultDevice"); });
        return *code;
    }

    GTestDBus* bus = nullptr;
    GDBusConnection* service = nullptr;
    GDBusConnection* client = nullptr;
    GDBusNodeInfo* info = nullptr;
    std::vector<guint> ids;
    FakeFprintd fake;
    std::shared_ptr<FprintdAuthenticator> authenticator;
    std::vector<std::string> prompts;
    std::function<void(BiometricPromptChoice)> chooser;
    int promptsClosed = 0;
};

TEST_F(DeviceMediaFprintd, MatchAndNoMatch) {
    EXPECT_EQ(canEvaluate(), true);
    fake.calls.clear();
    EXPECT_EQ(evaluate(std::nullopt), BiometricAuthenticator::kSuccess);
    // A match claims, starts, stops and releases, in that order, with exactly one prompt shown and
    // closed once.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"GetDefaultDevice", "Claim", "VerifyStart", "VerifyStop", "Release"}));
    EXPECT_EQ(prompts, (std::vector<std::string>{"Unlock the account|Enter Password"}));
    EXPECT_EQ(promptsClosed, 1);

    fake.calls.clear();
    fake.verifyResult = "verify-no-match";
    chooser = nullptr;
    // A missing code reads as 99, which also passes the three inequalities below, so those only
    // show that a no-match is none of the named outcomes.
    int code = evaluate(std::string("Use PIN")).value_or(99);
    EXPECT_NE(code, BiometricAuthenticator::kSuccess);
    EXPECT_NE(code, BiometricAuthenticator::kUserCancel);
    EXPECT_NE(code, BiometricAuthenticator::kUserFallback);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"GetDefaultDevice", "Claim", "VerifyStart", "VerifyStop", "Release"}));
    // The fallback label given to evaluate replaces the default "Enter Password" in the prompt.
    EXPECT_EQ(prompts.back(), "Unlock the account|Use PIN");
}

TEST_F(DeviceMediaFprintd, PromptCancelAndFallback) {
    fake.verifyResult.reset();  // the reader waits for a finger
    // Cancelling the prompt gives kUserCancel and still stops verification and releases the
    // device.
    EXPECT_EQ(evaluate(std::nullopt, [&] { chooser(BiometricPromptChoice::Cancel); }), BiometricAuthenticator::kUserCancel);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"GetDefaultDevice", "Claim", "VerifyStart", "VerifyStop", "Release"}));
    fake.calls.clear();
    chooser = nullptr;
    EXPECT_EQ(evaluate(std::nullopt, [&] { chooser(BiometricPromptChoice::Fallback); }),
              BiometricAuthenticator::kUserFallback);
    EXPECT_EQ(fake.calls.back(), "Release");
}

TEST_F(DeviceMediaFprintd, NoDeviceOrNoFingerCannotEvaluate) {
    // With no enrolled finger, and then with no device at all, the answer is false.
    fake.fingers.clear();
    EXPECT_EQ(canEvaluate(), false);
    fake.hasDevice = false;
    EXPECT_EQ(canEvaluate(), false);
    fake.calls.clear();
    EXPECT_EQ(evaluate(std::nullopt), BiometricAuthenticator::kNotAvailable);
    // Without a device only GetDefaultDevice is called and no prompt is shown.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"GetDefaultDevice"}));
    EXPECT_TRUE(prompts.empty());
}

}  // namespace
