#include "support/process_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {
namespace {

// Guarded process groups, readable from a signal handler.
std::array<std::atomic<pid_t>, 128> groups{};
pid_t guardOwner = 0;

void rememberGroup(pid_t group) {
    for (auto& slot : groups) {
        pid_t expected = 0;
        if (slot.compare_exchange_strong(expected, group)) return;
    }
}

void forgetGroup(pid_t group) {
    for (auto& slot : groups) {
        pid_t expected = group;
        if (slot.compare_exchange_strong(expected, 0)) return;
    }
}

// Async-signal-safe: only kill().
void killGroups(int signal) {
    for (auto& slot : groups) {
        const pid_t group = slot.load();
        if (group > 0) kill(-group, signal);
    }
}

// The processes whose parent is this one (its own children and the orphans it adopted).
std::vector<pid_t> childrenOfThisProcess() {
    std::vector<pid_t> out;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        const std::string statPath = std::string("/proc/") + entry->d_name + "/stat";
        FILE* stat = std::fopen(statPath.c_str(), "r");
        if (!stat) continue;
        char line[512] = {};
        const bool read = std::fgets(line, sizeof line, stat) != nullptr;
        std::fclose(stat);
        if (!read) continue;
        // "pid (comm) state ppid ...": the name may hold spaces and brackets.
        const char* close = std::strrchr(line, ')');
        char state = 0;
        int parent = 0;
        if (close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2 && parent == self && state != 'Z')
            out.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return out;
}

void fatalSignal(int signal) {
    if (getpid() == guardOwner) killGroups(SIGKILL);
    std::signal(signal, SIG_DFL);
    raise(signal);
}

// Never destroyed: read by the exit handler, after static destructors ran.
std::vector<std::string>& foldersToRemove() {
    static auto* folders = new std::vector<std::string>();
    return *folders;
}

void atExit() {
    if (getpid() != guardOwner) return;
    endEverythingStarted();
    for (const std::string& folder : foldersToRemove()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

void childSetup(gpointer parent) {
    // A group of its own, and death with the test process (checked after
    // setting it, in case the parent died in between).
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(GPOINTER_TO_INT(parent))) _exit(1);
}

}  // namespace

void installProcessGuard() {
    static const bool installed = [] {
        guardOwner = getpid();
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        for (int signal : {SIGSEGV, SIGABRT, SIGTRAP, SIGBUS, SIGILL, SIGFPE, SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction action {};
            action.sa_handler = fatalSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            // Keep a handler someone else installed on purpose.
            struct sigaction old {};
            sigaction(signal, nullptr, &old);
            if (old.sa_handler == SIG_DFL) sigaction(signal, &action, nullptr);
        }
        std::atexit(atExit);
        return true;
    }();
    (void)installed;
}

GSubprocess* spawnGuarded(const std::vector<std::string>& argv, GSubprocessFlags flags, GError** error) {
    installProcessGuard();
    std::vector<const gchar*> args;
    for (const std::string& a : argv) args.push_back(a.c_str());
    args.push_back(nullptr);
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    g_subprocess_launcher_set_child_setup(launcher, childSetup, GINT_TO_POINTER(getpid()), nullptr);
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), error);
    g_object_unref(launcher);
    if (process) {
        if (const char* id = g_subprocess_get_identifier(process)) rememberGroup(static_cast<pid_t>(std::atoi(id)));
    }
    return process;
}

void endGuarded(GSubprocess* process) {
    if (!process) return;
    const char* id = g_subprocess_get_identifier(process);
    const pid_t group = id ? static_cast<pid_t>(std::atoi(id)) : 0;
    if (group > 0) {
        g_subprocess_send_signal(process, SIGTERM);
        g_subprocess_wait(process, nullptr, nullptr);
        // What it started on demand goes with it.
        kill(-group, SIGKILL);
        forgetGroup(group);
    }
    g_object_unref(process);
}

void endEverythingStarted() {
    killGroups(SIGKILL);
    std::vector<pid_t> children = childrenOfThisProcess();
    // Reap what is ours, so nothing lingers as a zombie and nothing still
    // writes once this returns (a killed process takes a moment to go).
    // What a killed child leaves becomes ours as it goes (this process is
    // their subreaper) and is ended in the next round: the inner process of
    // WebKit's bwrap sandbox, for one, would otherwise wait for its web
    // process to notice the closed connection, after we exited.
    for (int round = 0; round < 200 && !children.empty(); ++round) {
        for (pid_t child : children) kill(child, SIGKILL);
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        children = childrenOfThisProcess();
        if (!children.empty()) g_usleep(10000);
    }
}

void removeAtExit(const std::string& folder) { foldersToRemove().push_back(folder); }

}  // namespace velmora::test
