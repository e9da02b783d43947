/*
 * Drives one private GeoClue client through an asynchronous chain. didStart makes a Manager proxy,
 * then calls CreateClient, then makes a Client proxy that gets its desktop id, accuracy, distance
 * threshold and location-updated handler before Start. Each location-updated signal opens a
 * Location proxy whose coordinates go to reportPosition. Every step shares one State owned by the
 * service through a heap-boxed weak pointer, so a callback that runs after the service is gone
 * only cleans up. wantRunning holds the latest start or stop and is checked at each step.
 */
#include "plugin/geoclue_location_service.h"

#include "app/app_schemes.h"

#include "platform/gobject_ptr.h"
#include "plugin/location_record.h"

#include <gio/gio.h>

#include <geoclue.h>
#include <string>

namespace velmora {

namespace {

// A call nobody waits for still gets a callback: its pending task holds the
// proxy, and with it the bus connection, until GeoClue answers. Without one a
// service going away could drop the connection's last reference with the call
// still unwritten, and GeoClue would keep our client.
void noteUnanswered(GObject* source, GAsyncResult* result, gpointer what) {
    // Only logs the outcome. The reply is dropped, and `what` is the step name passed by
    // stopClient or deleteClient.
    GError* error = nullptr;
    GVariant* reply = g_dbus_proxy_call_finish(G_DBUS_PROXY(source), result, &error);
    if (reply) g_variant_unref(reply);
    if (error) {
        g_warning("location: GeoClue %s failed: %s", static_cast<const char*>(what), error->message);
        g_error_free(error);
    }
}

void stopClient(GClueClient* client) {
    gclue_client_call_stop(client, nullptr, noteUnanswered, const_cast<char*>("Stop"));
}

void deleteClient(GClueManager* manager, const char* path) {
    gclue_manager_call_delete_client(manager, path, nullptr, noteUnanswered, const_cast<char*>("DeleteClient"));
}

}  // namespace

// Shared with the asynchronous GeoClue callbacks, which hold it weakly
// through a heap box, so an answer that arrives after the service is gone
// does nothing.
struct GeoClueLocationService::State {
    GeoClueLocationService* owner = nullptr;
    GObjectPtr<GClueManager> manager;
    GObjectPtr<GClueClient> client;
    std::string clientPath;
    // Every pending call of this State uses this cancellable. Cancelling it in the destructor
    // makes their callbacks end with G_IO_ERROR_CANCELLED, which they do not log.
    GCancellable* cancellable = g_cancellable_new();
    // True while the Manager-to-Client chain is in flight, so a second didStart does not begin
    // another. It is reset on any failure so a later didStart can retry.
    bool creating = false;
    // wantRunning is the page's latest request. clientActive is true only from GeoClue's
    // acceptance of Start until a Stop is sent.
    bool wantRunning = false;
    bool clientActive = false;
    gulong locationHandler = 0;

    // Runs when the service releases the last strong reference. Pending calls are cancelled and
    // the signal handler is disconnected, which frees its weak box. Stop and DeleteClient then go
    // out unanswered.
    ~State() {
        g_cancellable_cancel(cancellable);
        if (client && locationHandler) g_signal_handler_disconnect(client.get(), locationHandler);
        if (client && clientActive) {
            // Nobody waits for the answer: the client is ours alone.
            stopClient(client.get());
        }
        if (manager && !clientPath.empty()) {
            deleteClient(manager.get(), clientPath.c_str());
        }
        g_object_unref(cancellable);
    }
};

namespace {

using WeakState = std::weak_ptr<GeoClueLocationService::State>;

std::string errorText(const GError* error) { return error ? error->message : "unknown error"; }

bool isAccessDenied(const GError* error) {
    if (!error) return false;
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) return true;
    gchar* remote = g_dbus_error_get_remote_error(error);
    const bool denied = remote && g_str_equal(remote, "org.freedesktop.DBus.Error.AccessDenied");
    g_free(remote);
    return denied;
}

bool isNotReachable(const GError* error) {
    return error && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
                     g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_FILE_NOT_FOUND) ||
                     g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_DISCONNECTED));
}

// A denial is recorded as a refused start. Every other error, reachable or not, is recorded as not
// reachable; only the log text differs.
void noteFailure(const char* step, const GError* error) {
    if (isAccessDenied(error)) {
        g_warning("location: GeoClue refused to locate this app (%s): %s", step, errorText(error).c_str());
        LocationRecord::shared().noteStartRefused();
    } else if (isNotReachable(error)) {
        g_warning("location: GeoClue is not reachable (%s): %s", step, errorText(error).c_str());
        LocationRecord::shared().noteNotReachable();
    } else {
        g_warning("location: GeoClue failed (%s): %s", step, errorText(error).c_str());
        LocationRecord::shared().noteNotReachable();
    }
}

// Each box is handed to exactly one call or signal connection. One-shot callbacks free it through
// unique_ptr, and the signal frees it through its destroy notify.
WeakState* boxed(const std::shared_ptr<GeoClueLocationService::State>& state) { return new WeakState(state); }

void onLocationRead(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
    GError* error = nullptr;
    GClueLocation* location = gclue_location_proxy_new_finish(result, &error);
    auto state = weak->lock();
    if (!location) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            g_warning("location: cannot read GeoClue's position: %s", errorText(error).c_str());
        }
        g_clear_error(&error);
        return;
    }
    // Takes the proxy's reference so it is released on every return below. A position arriving
    // after a stop, or after the service is gone, is dropped.
    GObjectPtr<GClueLocation> held(location);
    if (!state || !state->owner || !state->wantRunning) return;
    state->owner->reportPositionFromGeoClue(gclue_location_get_latitude(location),
                                            gclue_location_get_longitude(location),
                                            gclue_location_get_heading(location));
}

void onLocationUpdated(GClueClient* client, const gchar*, const gchar* newPath, gpointer data) {
    auto* weak = static_cast<WeakState*>(data);
    auto state = weak->lock();
    if (!state || !state->wantRunning || !newPath || g_str_equal(newPath, "/")) return;
    GDBusProxy* proxy = G_DBUS_PROXY(client);
    // The Location object is read on the client's own connection and bus name, and its read is
    // cancellable with the rest of the State.
    gclue_location_proxy_new(g_dbus_proxy_get_connection(proxy), G_DBUS_PROXY_FLAGS_NONE,
                             g_dbus_proxy_get_name(proxy), newPath, state->cancellable, onLocationRead,
                             boxed(state));
}

void onStarted(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
    GError* error = nullptr;
    const gboolean ok = gclue_client_call_start_finish(GCLUE_CLIENT(source), result, &error);
    auto state = weak->lock();
    if (!ok) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) noteFailure("Start", error);
        g_clear_error(&error);
        return;
    }
    // The acceptance is recorded even when the service is already gone.
    LocationRecord::shared().noteStartAccepted();
    if (!state) return;
    state->clientActive = true;
    // A stop that came while Start was on its way.
    if (!state->wantRunning) {
        state->clientActive = false;
        stopClient(state->client.get());
    }
}

void startClient(const std::shared_ptr<GeoClueLocationService::State>& state) {
    gclue_client_call_start(state->client.get(), state->cancellable, onStarted, boxed(state));
}

void onClientProxy(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
    GError* error = nullptr;
    GClueClient* client = gclue_client_proxy_new_finish(result, &error);
    auto state = weak->lock();
    if (!client) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) noteFailure("client", error);
        g_clear_error(&error);
        // Lets the next didStart rebuild the chain from the Manager.
        if (state) state->creating = false;
        return;
    }
    if (!state) {
        // The service is gone; the State destructor has already asked GeoClue to delete this
        // client by its path.
        g_object_unref(client);
        return;
    }
    state->creating = false;
    state->client.reset(client);
    // Property writes go out in order before Start on the same connection.
    // The running app's own id: each app built on the shell has its own
    // desktop entry, and with it its own location permission.
    gclue_client_set_desktop_id(client, runningApplicationId().c_str());
    gclue_client_set_requested_accuracy_level(client, GCLUE_ACCURACY_LEVEL_EXACT);
    gclue_client_set_distance_threshold(client,
                                        static_cast<guint>(sdk::UserLocationService::kDistanceFilterMetres));
    // The handler id lets the State destructor disconnect the handler, which frees the handler's
    // box.
    state->locationHandler = g_signal_connect_data(client, "location-updated", G_CALLBACK(onLocationUpdated),
                                                   boxed(state),
                                                   [](gpointer box, GClosure*) { delete static_cast<WeakState*>(box); },
                                                   GConnectFlags(0));
    // If a didStop came during the chain, the client stays unstarted until the next didStart finds
    // it.
    if (state->wantRunning) startClient(state);
}

void onClientCreated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
    GError* error = nullptr;
    gchar* path = nullptr;
    const gboolean ok = gclue_manager_call_create_client_finish(GCLUE_MANAGER(source), &path, result, &error);
    auto state = weak->lock();
    if (!ok) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) noteFailure("CreateClient", error);
        g_clear_error(&error);
        if (state) state->creating = false;
        return;
    }
    if (!state) {
        // Ours alone and never used: GeoClue can drop it.
        deleteClient(GCLUE_MANAGER(source), path);
        g_free(path);
        return;
    }
    state->clientPath = path;
    g_free(path);
    GDBusProxy* manager = G_DBUS_PROXY(source);
    gclue_client_proxy_new(g_dbus_proxy_get_connection(manager), G_DBUS_PROXY_FLAGS_NONE,
                           g_dbus_proxy_get_name(manager), state->clientPath.c_str(), state->cancellable,
                           onClientProxy, boxed(state));
}

void onManager(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<WeakState> weak(static_cast<WeakState*>(data));
    GError* error = nullptr;
    GClueManager* manager = gclue_manager_proxy_new_for_bus_finish(result, &error);
    auto state = weak->lock();
    if (!manager) {
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) noteFailure("Manager", error);
        g_clear_error(&error);
        if (state) state->creating = false;
        return;
    }
    if (!state) {
        g_object_unref(manager);
        return;
    }
    state->manager.reset(manager);
    // Our own client: a client got with GetClient is shared by every caller on
    // this connection, so one page's stop would stop every page.
    gclue_manager_call_create_client(manager, state->cancellable, onClientCreated, boxed(state));
}

}  // namespace

GeoClueLocationService::GeoClueLocationService() : state_(std::make_shared<State>()) { state_->owner = this; }

GeoClueLocationService::~GeoClueLocationService() {
    // Cleared before state_ is released, so no callback reports to an object being destroyed.
    state_->owner = nullptr;
    state_->wantRunning = false;
}

void GeoClueLocationService::reportPositionFromGeoClue(double latitude, double longitude, double heading) {
    reportPosition(latitude, longitude, heading);
}

// If the client exists, Start is sent again. Otherwise the chain begins unless one is already
// running, and onClientProxy starts the client when it arrives.
void GeoClueLocationService::didStart() {
    state_->wantRunning = true;
    if (state_->client) {
        startClient(state_);
        return;
    }
    if (state_->creating) return;
    state_->creating = true;
    gclue_manager_proxy_new_for_bus(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE, "org.freedesktop.GeoClue2",
                                    "/org/freedesktop/GeoClue2/Manager", state_->cancellable, onManager,
                                    boxed(state_));
}

// Stop goes only to an active client. A Start still in flight is stopped by onStarted, and a
// client still being created is not started because wantRunning is now false.
void GeoClueLocationService::didStop() {
    state_->wantRunning = false;
    if (state_->client && state_->clientActive) {
        state_->clientActive = false;
        stopClient(state_->client.get());
    }
}

}  // namespace velmora
