// The test harness itself: every test process has a session bus of its own
// that starts nothing on demand (no accessibility bus to announce on the
// shared X display), and every helper it starts ends with it however the
// process ends — a crash, a failed assertion's exit, or a kill.
#include "support/main_loop.h"
#include "support/process_guard.h"

#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace velmora;

namespace {

constexpr const char* kModeVariable = "VELMORA_GUARD_TEST_MODE";
constexpr const char* kPidFileVariable = "VELMORA_GUARD_TEST_PID_FILE";

// Whether `pid` is gone, or only a zombie of this process (reaped here).
bool processEnded(pid_t pid) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

TEST(TestProcess, HasASessionBusOfItsOwnThatStartsNoAccessibilityBus) {
    EXPECT_STREQ(g_getenv("GTK_A11Y"), "none");
    EXPECT_EQ(g_getenv("AT_SPI_BUS_ADDRESS"), nullptr);
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr);
    GError* error = nullptr;
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    ASSERT_NE(session, nullptr) << (error ? error->message : "");
    GVariant* names = g_dbus_connection_call_sync(session, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ListActivatableNames", nullptr,
                                                  G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    ASSERT_NE(names, nullptr) << (error ? error->message : "");
    GVariantIter* iter = nullptr;
    g_variant_get(names, "(as)", &iter);
    const gchar* name = nullptr;
    while (g_variant_iter_next(iter, "&s", &name)) {
        EXPECT_STRNE(name, "org.a11y.Bus") << "the accessibility bus could be started";
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
    g_object_unref(session);
}

// Run only as the child of the test below: starts a guarded helper, writes
// its pid, and ends the way the parent asked.
TEST(ProcessGuard, DISABLED_ChildThatEnds) {
    const char* mode = g_getenv(kModeVariable);
    const char* pidFile = g_getenv(kPidFileVariable);
    ASSERT_TRUE(mode && pidFile);
    GError* error = nullptr;
    GSubprocess* helper = test::spawnGuarded({"sleep", "600"}, G_SUBPROCESS_FLAGS_NONE, &error);
    ASSERT_NE(helper, nullptr) << (error ? error->message : "");
    std::ofstream(pidFile) << g_subprocess_get_identifier(helper) << "\n";
    const std::string how = mode;
    if (how == "crash") std::abort();
    if (how == "kill") raise(SIGKILL);
    if (how == "trap") raise(SIGTRAP);
    // "exit": as after a failed assertion, the process returns from main.
    std::exit(1);
}

TEST(ProcessGuard, AHelperEndsWithItsTestHoweverTheTestEnds) {
    for (const char* mode : {"exit", "crash", "trap", "kill"}) {
        SCOPED_TRACE(mode);
        gchar* pidFile = nullptr;
        const int fd = g_file_open_tmp("velmora-guard-XXXXXX", &pidFile, nullptr);
        ASSERT_GE(fd, 0);
        close(fd);
        GSubprocessLauncher* launcher = g_subprocess_launcher_new(
            static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
        g_subprocess_launcher_setenv(launcher, kModeVariable, mode, TRUE);
        g_subprocess_launcher_setenv(launcher, kPidFileVariable, pidFile, TRUE);
        GError* error = nullptr;
        GSubprocess* child = g_subprocess_launcher_spawn(launcher, &error, "/proc/self/exe",
                                                         "--gtest_filter=ProcessGuard.DISABLED_ChildThatEnds",
                                                         "--gtest_also_run_disabled_tests", nullptr);
        g_object_unref(launcher);
        ASSERT_NE(child, nullptr) << (error ? error->message : "");
        ASSERT_TRUE(g_subprocess_wait(child, nullptr, nullptr));
        EXPECT_FALSE(g_subprocess_get_successful(child)) << "the child ended on purpose";
        g_object_unref(child);

        std::ifstream in(pidFile);
        pid_t helper = 0;
        in >> helper;
        g_unlink(pidFile);
        g_free(pidFile);
        ASSERT_GT(helper, 0) << "the child never started its helper";
        EXPECT_TRUE(test::waitUntil([&] { return processEnded(helper); }, "the helper's end"));
        if (!processEnded(helper)) kill(helper, SIGKILL);
    }
}
