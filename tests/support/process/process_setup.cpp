// Compiled into every test and benchmark program: before main, the process
// gets a world of its own that it shares with no other test through the
// display or the environment.
//
// - No accessibility bus: GTK 4 reads GTK_A11Y, GTK 3 NO_AT_BRIDGE, and WebKit
//   gives its web processes (and binds into their sandbox) whatever
//   accessibility bus it finds. An accessibility bus started for one test and
//   announced on the shared X display would otherwise point the web processes
//   of every other test at that test's temporary folder.
// - A private session bus that starts nothing on demand: without one, GIO
//   autolaunches a session bus tied to the X display, shared by every test on
//   it and outliving them all.
// - The process guard: every helper it starts ends with it.
// - A temporary folder of its own, removed at exit, and a short folder for
//   its sockets (a socket's path must fit in 108 bytes, whatever TMPDIR is).
//   Folders that earlier processes left behind when they crashed go first.
#include "support/bus_daemon.h"
#include "support/process_guard.h"
#include "support/run_folders.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr const char* kRunPrefix = "velmora-run-";
constexpr const char* kSocketPrefix = "velmora-s-";

struct TestProcessSetup {
    TestProcessSetup() {
        g_setenv("GTK_A11Y", "none", TRUE);
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        g_unsetenv("AT_SPI_BUS_ADDRESS");
        g_unsetenv("WEBKIT_A11Y_BUS_ADDRESS");
        g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
        velmora::test::installProcessGuard();
        // A temporary folder of the process's own, removed at exit once every
        // process below it has ended: what a test, the app or WebKit's
        // processes leave in it (WebKit's network process may still write
        // website data into a test folder already removed) goes with it.
        // Made with mkdtemp, not g_dir_make_tmp: GLib keeps the temporary
        // folder it reads first for the life of the process, so the test's own
        // folders (made later with g_dir_make_tmp) would still go to the
        // system's, beyond the removal at exit.
        // A crashed or killed process's folders stay behind (only a normal
        // exit removes them): those whose process is gone are removed here.
        const char* system = g_getenv("TMPDIR");
        const std::filesystem::path base = system && *system ? system : "/tmp";
        velmora::test::removeAbandonedFolders(base, kRunPrefix);
        if (auto folder = velmora::test::makeOwnedFolder(base, kRunPrefix)) {
            g_setenv("TMPDIR", folder->c_str(), TRUE);
            velmora::test::removeAtExit(folder->string());
        }
        const std::filesystem::path socketBase = velmora::test::socketBase();
        velmora::test::removeAbandonedFolders(socketBase, kSocketPrefix);
        if (auto folder = velmora::test::makeOwnedFolder(socketBase, kSocketPrefix)) {
            velmora::test::setSocketFolder(*folder);
            velmora::test::removeAtExit(folder->string());
        }
        std::string failure;
        using velmora::test::BusDaemon;
        sessionBus = BusDaemon::start(BusDaemon::openConfig(BusDaemon::Kind::Session), BusDaemon::Errors::Silenced,
                                      failure);
        if (sessionBus) {
            g_setenv("DBUS_SESSION_BUS_ADDRESS", sessionBus->address().c_str(), TRUE);
        } else {
            // Nothing may fall back to a bus shared through the display.
            std::fprintf(stderr, "no private session bus (%s); the session bus is off\n", failure.c_str());
            g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-no-session-bus", TRUE);
        }
    }
    std::unique_ptr<velmora::test::BusDaemon> sessionBus;
};

TestProcessSetup setup;

}  // namespace
