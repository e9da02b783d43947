/*
 * Picks the machine's backlight from a sysfs-style folder, turns a 0…1 value into a device level,
 * asks logind over the system bus to set it, and reads the current level back from the device's
 * "brightness" file. The screen owns a shared State, and the bus callbacks hold only weak
 * references to it, so a reply that arrives after the screen is gone does nothing. setBrightness
 * leaves its request in State::waiting. State::send takes that request only when no connection or
 * call is pending, and each callback runs send again. A process-wide slot holds the screen in use.
 */
#include "platform/screen_brightness.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>

namespace velmora {

namespace {

namespace fs = std::filesystem;

// logind answers at once; a bus that does not answer in this time is stuck.
constexpr int kCallTimeoutMs = 3000;

// Built on first use; the function-local static keeps one screen for the process.
std::unique_ptr<ScreenBrightness>& slot() {
    static std::unique_ptr<ScreenBrightness> screen = std::make_unique<LogindScreenBrightness>();
    return screen;
}

// Nothing when the file cannot be opened or does not begin with a number.
std::optional<long> readNumber(const fs::path& file) {
    std::ifstream in(file);
    long value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The kernel's kinds of backlight, best first: the firmware's own control
// keeps the panel's curve, the raw register does not.
int kindRank(const fs::path& folder) {
    // A missing or unknown "type" leaves the device ranked last (3), not skipped.
    std::ifstream in(folder / "type");
    std::string type;
    in >> type;
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    if (type == "raw") return 2;
    return 3;
}

}  // namespace

// NaN is caught first because std::clamp hands NaN back unchanged: both of its comparisons are
// false.
double clampedBrightness(double value) {
    if (std::isnan(value)) return 0;
    return std::clamp(value, 0.0, 1.0);
}

void InMemoryScreenBrightness::setBrightness(double value) {
    value_ = clampedBrightness(value);
    g_message("screen brightness: %.3f (kept in memory; this display has no brightness control)", value_);
}

std::optional<Backlight> findBacklight(const fs::path& root) {
    std::optional<Backlight> best;
    int bestRank = 0;
    // A failed listing ends the loop and keeps the best device found so far; a missing root gives
    // nothing.
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // In sysfs the entries are links to the device folders.
        const fs::path folder = it->path();
        // The error overload keeps a broken link from throwing; such an entry is just skipped.
        std::error_code statusError;
        if (!fs::is_directory(folder, statusError)) continue;
        const std::optional<long> maximum = readNumber(folder / "max_brightness");
        // A maximum of 0 would make brightness() divide by zero.
        if (!maximum || *maximum <= 0) continue;
        Backlight candidate{folder.filename().string(), folder, *maximum};
        const int rank = kindRank(folder);
        // Ordered by rank, then by name: a "raw" intel_backlight (2) loses to a "firmware"
        // acpi_video0 (0), and between equal ranks the smaller name wins. bestRank is only read
        // once best is set.
        if (!best || std::tie(rank, candidate.name) < std::tie(bestRank, best->name)) {
            best = std::move(candidate);
            bestRank = rank;
        }
    }
    return best;
}

// 0.5 with a maximum of 937 gives 468.5, which lround makes 469 (halves round away from zero).
unsigned backlightLevel(double value, long maxBrightness) {
    if (maxBrightness <= 0) return 0;
    return static_cast<unsigned>(std::lround(clampedBrightness(value) * static_cast<double>(maxBrightness)));
}

// ---------------------------------------------------------------------------

// One call at a time on one connection: a level asked for while another is
// on its way waits, and a newer one replaces it, so the last value set is
// the one that stays (asynchronous replies need not come back in order).
struct LogindScreenBrightness::State {
    struct Request {
        std::string device;
        unsigned level = 0;
    };

    double value = 1.0;  // the value last set: the answer without a backlight
    bool toldNoBacklight = false;
    GCancellable* cancellable = g_cancellable_new();
    GDBusConnection* bus = nullptr;
    bool connecting = false;
    bool calling = false;
    std::optional<Request> waiting;

    // The screen is the only owner, so this runs with the screen; the callbacks then find their
    // weak references expired.
    ~State() {
        if (bus) g_object_unref(bus);
        g_object_unref(cancellable);
    }

    static void send(const std::shared_ptr<State>& state);
};

void LogindScreenBrightness::State::send(const std::shared_ptr<State>& state) {
    // Nothing to do, or a callback is still due; that callback calls send again and picks up the
    // request waiting then.
    if (state->connecting || state->calling || !state->waiting) return;
    // A closed connection is dropped so a fresh one is fetched below.
    if (state->bus && g_dbus_connection_is_closed(state->bus)) g_clear_object(&state->bus);
    if (!state->bus) {
        state->connecting = true;
        g_bus_get(
            G_BUS_TYPE_SYSTEM, state->cancellable,
            [](GObject*, GAsyncResult* result, gpointer data) {
                // Owns the heap weak_ptr passed in, so every return path frees it.
                std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
                GError* error = nullptr;
                GDBusConnection* bus = g_bus_get_finish(result, &error);
                auto state = weak->lock();
                if (!state) {
                    if (bus) g_object_unref(bus);
                    g_clear_error(&error);
                    return;
                }
                state->connecting = false;
                if (!bus) {
                    g_warning("screen brightness: no system bus: %s", error ? error->message : "unknown error");
                    g_clear_error(&error);
                    // Without a bus the pending level is dropped; the next setBrightness tries to
                    // connect again.
                    state->waiting.reset();
                    return;
                }
                state->bus = bus;
                send(state);
            },
            new std::weak_ptr<State>(state));  // the screen may go first
        return;
    }
    // Taken out before the call, so a value set while the call runs waits here and replaces any
    // older one.
    const Request request = *state->waiting;
    state->waiting.reset();
    state->calling = true;
    struct Call {
        std::weak_ptr<State> state;
        Request request;
    };
    g_dbus_connection_call(
        state->bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session",
        "SetBrightness", g_variant_new("(ssu)", "backlight", request.device.c_str(), request.level), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, state->cancellable,
        [](GObject* source, GAsyncResult* reply, gpointer data) {
            std::unique_ptr<Call> call(static_cast<Call*>(data));
            GError* error = nullptr;
            // The reply carries nothing needed; only the error is looked at.
            GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), reply, &error);
            if (answer) g_variant_unref(answer);
            auto state = call->state.lock();
            if (state) {
                state->calling = false;
                if (error) {
                    g_warning("screen brightness: logind did not set %s to %u: %s", call->request.device.c_str(),
                              call->request.level, error->message);
                }
                // Sends the newest level set during this call, if there is one.
                send(state);
            }
            g_clear_error(&error);
        },
        new Call{state, request});
}

LogindScreenBrightness::LogindScreenBrightness(fs::path backlightRoot)
    : root_(std::move(backlightRoot)), state_(std::make_shared<State>()) {}

// Cancelling ends the pending connect or call early; their callbacks still run later and find the
// state gone.
LogindScreenBrightness::~LogindScreenBrightness() { g_cancellable_cancel(state_->cancellable); }

bool LogindScreenBrightness::isBusy() const {
    return state_->connecting || state_->calling || state_->waiting.has_value();
}

// Stored before the lookup, so brightness() can answer with it when there is no backlight. The
// device is looked up on every call, so one that appears later is used.
void LogindScreenBrightness::setBrightness(double value) {
    state_->value = clampedBrightness(value);
    const std::optional<Backlight> backlight = findBacklight(root_);
    if (!backlight) {
        if (!state_->toldNoBacklight) {
            g_message("screen brightness: no backlight under %s; %.3f kept in memory", root_.c_str(), state_->value);
            state_->toldNoBacklight = true;
        } else {
            g_debug("screen brightness: %.3f kept in memory", state_->value);
        }
        return;
    }
    // Asked of logind asynchronously on the main loop: the window never waits on the bus.
    state_->waiting = State::Request{backlight->name, backlightLevel(state_->value, backlight->maxBrightness)};
    // Does nothing while a call is in flight; that call's reply sends this level.
    State::send(state_);
}

// A level of 469 under a maximum of 937 reads as about 0.5005.
double LogindScreenBrightness::brightness() const {
    if (const std::optional<Backlight> backlight = findBacklight(root_)) {
        if (const std::optional<long> level = readNumber(backlight->folder / "brightness")) {
            return clampedBrightness(static_cast<double>(*level) / static_cast<double>(backlight->maxBrightness));
        }
    }
    return state_->value;
}

ScreenBrightness& screenBrightness() { return *slot(); }

void setScreenBrightness(std::unique_ptr<ScreenBrightness> screen) {
    // An empty pointer puts back a logind screen on the system backlight folder.
    slot() = screen ? std::move(screen) : std::make_unique<LogindScreenBrightness>();
}

}  // namespace velmora
