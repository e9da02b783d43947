#include "platform/ble_bus_stand_in.h"

#include "platform/later_turn.h"

#include <gio/gio.h>

#include <utility>

namespace velmora {
namespace {

// Builds a new, owned a{sv} dictionary from name/value pairs, in the map's sorted key order; the
// "{sv}" format boxes each value in a variant. The caller unrefs the result.
GVariant* dictionaryOf(const std::map<std::string, GVariant*>& properties) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : properties) g_variant_builder_add(&builder, "{sv}", name.c_str(), value);
    return g_variant_ref_sink(g_variant_builder_end(&builder));
}

}  // namespace

BleBusStandIn::World::~World() {
    for (auto& [path, interfaces] : objects) {
        for (auto& [interface, properties] : interfaces) {
            for (auto& [name, value] : properties) g_variant_unref(value);
        }
    }
    for (auto& [method, reply] : replies) g_variant_unref(reply);
}

// Merges `properties` into the interface's entry, creating the path and interface as needed; names
// already there and not passed are kept. interfaceAdded therefore carries the merged set: adding
// {"Name"} to an interface holding {"RSSI"} announces both.
void BleBusStandIn::World::addObject(const std::string& path, const std::string& interface,
                                     std::map<std::string, GVariant*> properties) {
    auto& slot = objects[path][interface];
    for (auto& [name, value] : properties) {
        // The sink takes a floating reference or adds one; when the name already exists, the new
        // value replaces the old, whose reference is dropped.
        auto [it, fresh] = slot.emplace(name, g_variant_ref_sink(value));
        if (!fresh) {
            g_variant_unref(it->second);
            it->second = value;
        }
    }
    if (live && live->events_.interfaceAdded) {
        GVariant* all = dictionaryOf(slot);
        live->events_.interfaceAdded(path, interface, all);
        g_variant_unref(all);
    }
}

// An unknown path does nothing and sends no event. The interfaces are moved out and the object
// erased before any event, so a handler that queries the tree already finds the object gone; one
// interfaceRemoved follows per interface, in name order.
void BleBusStandIn::World::removeObject(const std::string& path) {
    auto found = objects.find(path);
    if (found == objects.end()) return;
    auto interfaces = std::move(found->second);
    objects.erase(found);
    for (auto& [interface, properties] : interfaces) {
        for (auto& [name, value] : properties) g_variant_unref(value);
        if (live && live->events_.interfaceRemoved) live->events_.interfaceRemoved(path, interface);
    }
}

void BleBusStandIn::World::setProperty(const std::string& path, const std::string& interface,
                                       const std::string& name, GVariant* value) {
    // The sink takes a floating value; path, interface and name are created if absent, and the
    // change event carries only this one property.
    g_variant_ref_sink(value);
    GVariant*& slot = objects[path][interface][name];
    if (slot) g_variant_unref(slot);
    slot = value;
    if (live && live->events_.propertiesChanged) {
        GVariant* changed = dictionaryOf({{name, value}});
        live->events_.propertiesChanged(path, interface, changed);
        g_variant_unref(changed);
    }
}

// `owned` also gates objectsWith and property: while false they report nothing, though the tree is
// kept for when ownership returns.
void BleBusStandIn::World::setOwned(bool isOwned) {
    owned = isOwned;
    if (live && live->events_.ownerChanged) live->events_.ownerChanged(isOwned);
}

size_t BleBusStandIn::World::callCount(const std::string& method) const {
    size_t count = 0;
    // The comparison adds 0 or 1, so this counts the recorded calls whose method matches exactly.
    for (const Call& c : calls) count += c.method == method;
    return count;
}

BleBusStandIn::BleBusStandIn(std::shared_ptr<World> world) : world_(std::move(world)) { world_->live = this; }

BleBusStandIn::~BleBusStandIn() {
    *alive_ = false;
    if (world_->live == this) world_->live = nullptr;
}

BleBusFactory BleBusStandIn::factory(std::shared_ptr<World> world) {
    return [world] { return std::make_unique<BleBusStandIn>(world); };
}

void BleBusStandIn::start(Events events) {
    events_ = std::move(events);
    // Deferred like the real bus's readiness; accessDenied is read when the turn runs, not when
    // start was called, and `this` is used only after the liveness check.
    onLaterTurn([alive = std::weak_ptr<bool>(alive_), this] {
        if (alive.expired() || !*alive.lock()) return;
        if (events_.ready) events_.ready(world_->accessDenied);
    });
}

bool BleBusStandIn::serviceOwned() const { return world_->owned; }

std::vector<std::string> BleBusStandIn::objectsWith(const std::string& interface) const {
    std::vector<std::string> paths;
    if (!world_->owned) return paths;
    for (const auto& [path, interfaces] : world_->objects) {
        if (interfaces.count(interface)) paths.push_back(path);
    }
    return paths;
}

GVariant* BleBusStandIn::property(const std::string& path, const std::string& interface,
                                  const std::string& name) const {
    if (!world_->owned) return nullptr;
    auto object = world_->objects.find(path);
    if (object == world_->objects.end()) return nullptr;
    auto properties = object->second.find(interface);
    if (properties == object->second.end()) return nullptr;
    auto value = properties->second.find(name);
    // A new reference the caller must unref.
    return value == properties->second.end() ? nullptr : g_variant_ref(value->second);
}

void BleBusStandIn::call(const std::string& path, const std::string& interface, const std::string& method,
                         GVariant* parameters, Reply done) {
    std::string printed;
    // Sinking then unrefing consumes a floating parameter while leaving an owned one's reference
    // with the caller. Null parameters are recorded as empty text.
    if (parameters) {
        g_variant_ref_sink(parameters);
        gchar* text = g_variant_print(parameters, FALSE);
        printed = text;
        g_free(text);
        g_variant_unref(parameters);
    }
    world_->calls.push_back({path, interface, method, printed});
    // With no `done`, the call is only recorded and no later-turn work is queued.
    if (!done) return;
    std::string failure;
    // A scripted failure wins over a scripted reply for the same method. Both are looked up now,
    // so changing the scripts after the call does not alter its outcome.
    if (auto f = world_->failures.find(method); f != world_->failures.end()) failure = f->second;
    GVariant* reply = nullptr;
    if (auto r = world_->replies.find(method); r != world_->replies.end()) reply = g_variant_ref(r->second);
    // The lambda holds its own reference on the scripted reply and releases it after running,
    // whether or not the bus still lives.
    onLaterTurn([alive = std::weak_ptr<bool>(alive_), done = std::move(done), failure, reply] {
        std::shared_ptr<bool> still = alive.lock();
        if (still && *still) {
            if (!failure.empty()) {
                GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, failure.c_str());
                done(nullptr, error);
                g_error_free(error);
            } else {
                // With nothing scripted, success is an empty "()" tuple. The reference is dropped
                // once `done` returns.
                GVariant* result = reply ? g_variant_ref(reply) : g_variant_ref_sink(g_variant_new("()"));
                done(result, nullptr);
                g_variant_unref(result);
            }
        }
        if (reply) g_variant_unref(reply);
    });
}

}  // namespace velmora
