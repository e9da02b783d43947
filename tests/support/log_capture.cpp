/*
 * Collects the text of GLib structured log messages into whichever LogCapture was constructed most
 * recently. The first capture installs a process-wide writer function, and it stays installed. The
 * writer copies each MESSAGE field into the current capture under its mutex. It then passes the
 * entry to GLib's default writer, except debug entries when G_MESSAGES_DEBUG is unset. On
 * destruction a capture detaches itself only if it is still the current one.
 */
#include "support/log_capture.h"

#include <glib.h>

#include <atomic>

namespace velmora::test {

namespace {

// Points to the capture that receives lines. It is atomic because log calls can come from any
// thread.
std::atomic<LogCapture*> current{nullptr};

GLogWriterOutput writer(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    if (LogCapture* capture = current.load()) {
        for (gsize i = 0; i < count; ++i) {
            if (g_strcmp0(fields[i].key, "MESSAGE") != 0) continue;
            const auto* text = static_cast<const char*>(fields[i].value);
            // A negative length means the value is a NUL-terminated string; otherwise it is
            // exactly length bytes long.
            if (fields[i].length < 0) capture->add(text ? text : "");
            else capture->add(std::string(text, static_cast<size_t>(fields[i].length)));
        }
    }
    // Debug lines are recorded but not printed unless asked for.
    if ((level & G_LOG_LEVEL_DEBUG) && !g_getenv("G_MESSAGES_DEBUG")) return G_LOG_WRITER_HANDLED;
    return g_log_writer_default(level, fields, count, nullptr);
}

void installWriterOnce() {
    // A static initialised by a lambda runs the install once, even when two threads make the first
    // call together.
    static bool installed = [] {
        g_log_set_writer_func(writer, nullptr, nullptr);
        return true;
    }();
    (void)installed;
}

}  // namespace

LogCapture::LogCapture() {
    installWriterOnce();
    current.store(this);
}

LogCapture::~LogCapture() {
    LogCapture* self = this;
    // The pointer is cleared only if it still points here, so destroying an older capture does not
    // detach a newer one.
    current.compare_exchange_strong(self, nullptr);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }

// Counts lines that contain text, not occurrences: a line holding it twice counts once.
size_t LogCapture::count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const std::string& line : lines_) {
        if (line.find(text) != std::string::npos) ++n;
    }
    return n;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

void LogCapture::add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

}  // namespace velmora::test
