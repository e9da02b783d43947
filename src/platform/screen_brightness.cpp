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

std::unique_ptr<ScreenBrightness>& slot() {
    static std::unique_ptr<ScreenBrightness> screen = std::make_unique<LogindScreenBrightness>();
    return screen;
}

std::optional<long> readNumber(const fs::path& file) {
    std::ifstream in(file);
    long value = 0;
    if (in >> value) return value;
    return std::nullopt;
}

// The kernel's kinds of backlight, best first: the firmware's own control
// keeps the panel's curve, the raw register does not.
int kindRank(const fs::path& folder) {
    std::ifstream in(folder / "type");
    std::string type;
    in >> type;
    if (type == "firmware") return 0;
    if (type == "platform") return 1;
    if (type == "raw") return 2;
    return 3;
}

}  // namespace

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
    std::error_code ec;
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        // In sysfs the entries are links to the device folders.
        const fs::path folder = it->path();
        std::error_code statusError;
        if (!fs::is_directory(folder, statusError)) continue;
        const std::optional<long> maximum = readNumber(folder / "max_brightness");
        if (!maximum || *maximum <= 0) continue;
        Backlight candidate{folder.filename().string(), folder, *maximum};
        const int rank = kindRank(folder);
        if (!best || std::tie(rank, candidate.name) < std::tie(bestRank, best->name)) {
            best = std::move(candidate);
            bestRank = rank;
        }
    }
    return best;
}

unsigned backlightLevel(double value, long maxBrightness) {
    if (maxBrightness <= 0) return 0;
    return static_cast<unsigned>(std::lround(clampedBrightness(value) * static_cast<double>(maxBrightness)));
}

// ---------------------------------------------------------------------------

struct LogindScreenBrightness::State {
    double value = 1.0;  // the value last set: the answer without a backlight
    bool toldNoBacklight = false;
    int inFlight = 0;
    GCancellable* cancellable = g_cancellable_new();
    ~State() { g_object_unref(cancellable); }
};

namespace {

struct BrightnessCall {
    std::weak_ptr<LogindScreenBrightness::State> state;
    std::string device;
    unsigned level = 0;
};

}  // namespace

LogindScreenBrightness::LogindScreenBrightness(fs::path backlightRoot)
    : root_(std::move(backlightRoot)), state_(std::make_shared<State>()) {}

LogindScreenBrightness::~LogindScreenBrightness() { g_cancellable_cancel(state_->cancellable); }

int LogindScreenBrightness::callsInFlight() const { return state_->inFlight; }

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
    ++state_->inFlight;
    auto* call = new BrightnessCall{state_, backlight->name, backlightLevel(state_->value, backlight->maxBrightness)};
    // Each step is asynchronous on the main loop: the window never waits on
    // the bus. The calls go out in the order they were made.
    g_bus_get(
        G_BUS_TYPE_SYSTEM, state_->cancellable,
        [](GObject*, GAsyncResult* result, gpointer data) {
            auto* call = static_cast<BrightnessCall*>(data);
            GError* error = nullptr;
            GDBusConnection* bus = g_bus_get_finish(result, &error);
            auto state = call->state.lock();
            if (!bus || !state) {
                if (state) {
                    g_warning("screen brightness: no system bus: %s", error ? error->message : "unknown error");
                    --state->inFlight;
                }
                g_clear_error(&error);
                if (bus) g_object_unref(bus);
                delete call;
                return;
            }
            g_dbus_connection_call(
                bus, "org.freedesktop.login1", "/org/freedesktop/login1/session/auto", "org.freedesktop.login1.Session",
                "SetBrightness", g_variant_new("(ssu)", "backlight", call->device.c_str(), call->level), nullptr,
                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, state->cancellable,
                [](GObject* source, GAsyncResult* reply, gpointer data) {
                    auto* call = static_cast<BrightnessCall*>(data);
                    GError* error = nullptr;
                    GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), reply, &error);
                    if (auto state = call->state.lock()) {
                        --state->inFlight;
                        if (!answer) {
                            g_warning("screen brightness: logind did not set %s to %u: %s", call->device.c_str(),
                                      call->level, error ? error->message : "unknown error");
                        }
                    }
                    if (answer) g_variant_unref(answer);
                    g_clear_error(&error);
                    delete call;
                },
                call);
            g_object_unref(bus);
        },
        call);
}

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
    slot() = screen ? std::move(screen) : std::make_unique<LogindScreenBrightness>();
}

}  // namespace velmora
