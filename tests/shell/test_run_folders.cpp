// Test and benchmark programs clean up after one another however they end:
// the temporary and socket folders a crashed (or killed) program left behind
// are removed by the next program that starts, while those of programs still
// running stay. And a long TMPDIR breaks nothing: sockets go to a short
// folder of their own.
#include "support/run_folders.h"
#include "support/temp_folder.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

using namespace velmora;
namespace fs = std::filesystem;

namespace {

// A folder made by a child process that then dies of SIGKILL, as a crashed
// test does (nothing of its own clean-up runs).
std::optional<fs::path> folderOfAKilledProcess(const fs::path& base, const std::string& prefix) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        auto folder = test::makeOwnedFolder(base, prefix);
        const std::string name = folder ? folder->string() : "";
        (void)!::write(pipeFds[1], name.data(), name.size());
        ::close(pipeFds[1]);
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ::close(pipeFds[1]);
    std::string name;
    char chunk[512];
    for (ssize_t n; (n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;) name.append(chunk, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (name.empty() || !WIFSIGNALED(status)) return std::nullopt;
    return fs::path(name);
}

// Runs this test program again with `tmpdir` as TMPDIR, running only
// `filter`; its exit status.
int runSelf(const fs::path& tmpdir, const std::string& filter) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string filterArg = "--gtest_filter=" + filter;
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "TMPDIR", tmpdir.c_str(), TRUE);
    // The child makes its own private bus.
    env = g_environ_unsetenv(env, "DBUS_SESSION_BUS_ADDRESS");
    const gchar* argv[] = {self.c_str(), filterArg.c_str(), nullptr};
    gint status = -1;
    GError* error = nullptr;
    gchar* out = nullptr;
    gchar* err = nullptr;
    const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                  &err, &status, &error);
    g_strfreev(env);
    if (!ran) {
        ADD_FAILURE() << "cannot run " << self << ": " << error->message;
        g_error_free(error);
        return -1;
    }
    if (!g_spawn_check_wait_status(status, nullptr)) ADD_FAILURE() << out << err;
    g_free(out);
    g_free(err);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

TEST(RunFolders, AKilledProcesssFoldersGoAndARunningOnesStay) {
    test::TempFolder base;
    const auto dead = folderOfAKilledProcess(base.path(), "velmora-run-");
    ASSERT_TRUE(dead) << "the child made no folder";
    ASSERT_TRUE(fs::exists(*dead));
    const auto alive = test::makeOwnedFolder(base.path(), "velmora-run-");
    ASSERT_TRUE(alive);
    // A folder of an older run, with nothing to say whose it is.
    fs::create_directories(base.path() / "velmora-run-old123");
    // Another program's folder of another name.
    const auto other = folderOfAKilledProcess(base.path(), "someone-else-");
    ASSERT_TRUE(other);

    EXPECT_FALSE(test::folderOwnerAlive(*dead));
    EXPECT_TRUE(test::folderOwnerAlive(*alive));
    EXPECT_EQ(test::removeAbandonedFolders(base.path(), "velmora-run-"), 1);
    EXPECT_FALSE(fs::exists(*dead));
    EXPECT_TRUE(fs::exists(*alive));
    EXPECT_TRUE(fs::exists(base.path() / "velmora-run-old123"));
    EXPECT_TRUE(fs::exists(*other));
}

// The whole way: a test program killed mid-run leaves its folders; the next
// test program to start removes them.
TEST(RunFolders, TheNextTestProgramRemovesWhatAKilledOneLeft) {
    test::TempFolder base;
    const auto dead = folderOfAKilledProcess(base.path(), "velmora-run-");
    ASSERT_TRUE(dead);
    const auto deadSockets = folderOfAKilledProcess(test::socketBase(), "velmora-s-");
    ASSERT_TRUE(deadSockets);
    EXPECT_EQ(runSelf(base.path(), "RunFolders.ThePrivateSessionBusAnswers"), 0);
    EXPECT_FALSE(fs::exists(*dead)) << "the killed program's temporary folder is still there";
    EXPECT_FALSE(fs::exists(*deadSockets)) << "the killed program's socket folder is still there";
    // And the program that ran removed its own at its exit.
    for (const auto& entry : fs::directory_iterator(base.path())) {
        EXPECT_NE(entry.path().filename().string().rfind("velmora-run-", 0), 0u) << entry.path();
    }
}

// However long TMPDIR is, the private session bus comes up: its socket is
// not under TMPDIR.
TEST(RunFolders, ALongTemporaryFolderLeavesTheBusesWorking) {
    test::TempFolder base;
    fs::path longFolder = base.path();
    // Longer than a socket path may be, with the names put under it.
    while (longFolder.string().size() < 100) longFolder /= "deeper-folder";
    fs::create_directories(longFolder);
    EXPECT_EQ(runSelf(longFolder, "RunFolders.ThePrivateSessionBusAnswers"), 0);
}

// Run by the tests above in a program of its own (and harmless alone).
TEST(RunFolders, ThePrivateSessionBusAnswers) {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(std::string(address).find("nonexistent"), std::string::npos) << address;
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(bus, nullptr) << error->message;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetId", nullptr, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    EXPECT_NE(reply, nullptr) << (error ? error->message : "");
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    g_object_unref(bus);
}
