#include "support/bus_daemon.h"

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
    daemon->process_ = g_subprocess_new(flags, &err, "dbus-daemon", configArg.c_str(), "--nofork", "--print-address=1",
                                        nullptr);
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
    g_subprocess_send_signal(process_, SIGTERM);
    g_subprocess_wait(process_, nullptr, nullptr);
    g_object_unref(process_);
}

}  // namespace velmora::test
