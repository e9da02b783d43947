#include "support/bus_daemon.h"

#include "support/process_guard.h"
#include "support/run_folders.h"

#include <glib/gstdio.h>

#include <unistd.h>

#include <csignal>
#include <fstream>

namespace velmora::test {
namespace {

std::string messageOf(GError* error) {
    std::string out = error ? error->message : "unknown error";
    g_clear_error(&error);
    return out;
}

}  // namespace

std::string BusDaemon::openConfig(Kind kind, const std::string& serviceDir) {
    std::string config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
)";
    if (kind == Kind::Session) config += "  <type>session</type>\n";
    // The socket goes into the process's own socket folder: a daemon that is
    // killed leaves its socket file behind, and the folder takes it along at
    // exit. Not the temporary folder: a socket's path must fit in 108 bytes,
    // and TMPDIR may be long.
    gchar* socketDir = g_dbus_address_escape_value(socketFolder().c_str());
    gchar* listen = g_markup_escape_text(socketDir, -1);
    config += std::string("  <listen>unix:tmpdir=") + listen + "</listen>\n  <auth>EXTERNAL</auth>\n";
    g_free(listen);
    g_free(socketDir);
    if (!serviceDir.empty()) {
        gchar* escaped = g_markup_escape_text(serviceDir.c_str(), -1);
        config += std::string("  <servicedir>") + escaped + "</servicedir>\n";
        g_free(escaped);
    }
    config += R"(  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    return config;
}

std::unique_ptr<BusDaemon> BusDaemon::start(const std::string& config, Errors errors, std::string& failure) {
    GError* err = nullptr;
    gchar* configPath = nullptr;
    const int fd = g_file_open_tmp("velmora-bus-XXXXXX.conf", &configPath, &err);
    if (fd < 0) {
        failure = "no bus configuration file: " + messageOf(err);
        return nullptr;
    }
    close(fd);
    std::ofstream(configPath) << config;
    const std::string configArg = std::string("--config-file=") + configPath;
    auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                               (errors == Errors::Silenced ? G_SUBPROCESS_FLAGS_STDERR_SILENCE : 0));
    auto daemon = std::unique_ptr<BusDaemon>(new BusDaemon());
    // Guarded: the daemon and the services it starts on demand end with the
    // test process however it ends.
    daemon->process_ = spawnGuarded({"dbus-daemon", configArg, "--nofork", "--print-address=1"}, flags, &err);
    if (!daemon->process_) {
        failure = "dbus-daemon does not start: " + messageOf(err);
    } else {
        // The daemon prints its address once it has read its configuration
        // and listens.
        GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon->process_));
        gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, &err);
        g_object_unref(out);
        if (!line || !*line) failure = "dbus-daemon gave no address: " + messageOf(err);
        else daemon->address_ = line;
        g_free(line);
    }
    g_unlink(configPath);
    g_free(configPath);
    if (daemon->address_.empty()) return nullptr;
    return daemon;
}

BusDaemon::~BusDaemon() {
    if (!process_) return;
    endGuarded(process_);
}

}  // namespace velmora::test
