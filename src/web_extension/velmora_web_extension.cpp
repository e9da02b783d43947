// The app's web-process extension: code that runs inside WebKit's web process,
// where the frame behind a script call is known. The UI process of WebKitGTK
// does not say which frame posted a script message, so the bridge does not
// register its handlers there at all: this extension gives every frame of a
// page its own `window.webkit.messageHandlers.NAME.postMessage` functions and
// sends each call to the page's web view stamped with the frame it came from
// (main frame or not, the frame's origin, the main frame's origin). The page
// decides from the stamp; a frame that is not the site's runs nothing.
//
// It also keeps the UI process told which frames of another origin a page
// holds (for the legacy engine, whose bridge calls are navigations that carry
// no frame). Its messages go out before any script of such a frame runs, on
// the same connection as that frame's navigations, so the page always knows
// of a frame before anything that frame starts.
//
// The origins are read in a script world of our own, which page scripts
// cannot reach or change. Nothing of the app's own code is linked in: the
// handler names come from the app as initialisation data, and what the two
// sides say to each other is written once in extension_contract.h.
#include "extension_contract.h"

#include <webkit/webkit-web-process-extension.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

namespace contract = velmora::extension_contract;

WebKitWebProcessExtension* gExtension = nullptr;
std::vector<std::string> gHandlerNames;

// The world in which the extension reads origins; page scripts never run there.
WebKitScriptWorld* checkWorld() {
    static WebKitScriptWorld* world = webkit_script_world_new_with_name("velmora-frame-check");
    return world;
}

struct Stamp {
    bool isMainFrame = false;
    // A sub-frame's origin, as `self.origin` serialises it ("null" when
    // opaque); the main frame's address.
    std::string origin;
    std::string mainOrigin;  // the main frame's, when the frame may read it; empty otherwise
};

std::string valueText(JSCValue* value) {
    if (!value || !jsc_value_is_string(value)) return {};
    char* text = jsc_value_to_string(value);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

Stamp stampOf(WebKitFrame* frame) {
    Stamp stamp;
    stamp.isMainFrame = webkit_frame_is_main_frame(frame);
    // The main frame's stamp carries its address instead of an origin: the
    // app tells the site's origins from others by it. Reading the origin
    // would cost a script evaluation on every call.
    if (stamp.isMainFrame) {
        const char* uri = webkit_frame_get_uri(frame);
        stamp.origin = uri ? uri : "";
        return stamp;
    }
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, checkWorld());
    if (!context) return stamp;
    // A frame of another origin may not read the main frame's origin: the
    // read throws and the main origin stays empty.
    JSCValue* value = jsc_context_evaluate(context,
                                           "(function() { var own = '', top_ = '';"
                                           " try { own = String(self.origin); } catch (e) {}"
                                           " try { top_ = String(window.top.origin); } catch (e) {}"
                                           " return [own, top_]; })()",
                                           -1);
    if (value && jsc_value_is_array(value)) {
        JSCValue* own = jsc_value_object_get_property_at_index(value, 0);
        JSCValue* top = jsc_value_object_get_property_at_index(value, 1);
        stamp.origin = valueText(own);
        stamp.mainOrigin = valueText(top);
        g_clear_object(&own);
        g_clear_object(&top);
    }
    g_clear_object(&value);
    jsc_context_clear_exception(context);
    g_object_unref(context);
    return stamp;
}

bool isSiteFrame(const Stamp& stamp) {
    return contract::isSiteFrame(stamp.isMainFrame, stamp.origin, stamp.mainOrigin);
}

std::string validUtf8(const std::string& text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    char* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = valid;
    g_free(valid);
    return out;
}

GVariant* validText(const std::string& text) { return g_variant_new_string(validUtf8(text).c_str()); }

void sendToView(guint64 pageId, const char* name, GVariant* parameters) {
    WebKitWebPage* page = gExtension ? webkit_web_process_extension_get_page(gExtension, pageId) : nullptr;
    if (!page) {
        g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    webkit_web_page_send_message_to_view(page, webkit_user_message_new(name, parameters), nullptr, nullptr, nullptr);
}

// ---- Bridge calls ----------------------------------------------------------

struct HandlerCall {
    std::string name;
    guint64 pageId;
    GWeakRef frame;
};

void freeHandlerCall(gpointer data) {
    auto* call = static_cast<HandlerCall*>(data);
    g_weak_ref_clear(&call->frame);
    delete call;
}

// The message body as the bridge reads it: text, number, true/false; any
// other value is passed on as "none" (the page drops it).
GVariant* bodyOf(JSCValue* body) {
    if (body && jsc_value_is_string(body)) {
        char* text = jsc_value_to_string(body);
        GVariant* out = validText(text ? text : "");
        g_free(text);
        return out;
    }
    if (body && jsc_value_is_number(body)) return g_variant_new_double(jsc_value_to_double(body));
    if (body && jsc_value_is_boolean(body)) return g_variant_new_boolean(jsc_value_to_boolean(body));
    return g_variant_new_tuple(nullptr, 0);
}

void postMessage(JSCValue* body, gpointer data) {
    auto* call = static_cast<HandlerCall*>(data);
    auto* frame = static_cast<WebKitFrame*>(g_weak_ref_get(&call->frame));
    if (!frame) return;  // the frame is gone: nobody to stamp the call with
    const Stamp stamp = stampOf(frame);
    g_object_unref(frame);
    GVariant* parameters = g_variant_new(contract::kBridgeCallType, call->name.c_str(), bodyOf(body),
                                         stamp.isMainFrame, stamp.origin.c_str(), stamp.mainOrigin.c_str());
    sendToView(call->pageId, contract::kBridgeCallMessage, parameters);
}

// Whether the page is one of the modern engine's: those register one handler,
// the marker, in the page world (the legacy engine's pages have none there and
// keep a page world without `window.webkit`). Read before any page script runs.
bool isBridgePage(JSCContext* context) {
    static const std::string script =
        std::string("(function() { try { return !!(window.webkit && window.webkit.messageHandlers"
                    " && window.webkit.messageHandlers.") +
        contract::kMarkerHandler + "); } catch (e) { return false; } })()";
    JSCValue* marker = jsc_context_evaluate(context, script.c_str(), -1);
    const bool found = marker && jsc_value_to_boolean(marker);
    g_clear_object(&marker);
    jsc_context_clear_exception(context);
    return found;
}

// Gives the frame's page world `window.webkit.messageHandlers`, one object per
// handler name with a `postMessage` function, before any page script runs.
void installHandlers(WebKitWebPage* page, WebKitFrame* frame) {
    if (gHandlerNames.empty()) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default());
    if (!context) return;
    if (!isBridgePage(context)) {
        g_object_unref(context);
        return;
    }
    JSCValue* handlers = jsc_value_new_object(context, nullptr, nullptr);
    for (const std::string& name : gHandlerNames) {
        auto* call = new HandlerCall{name, webkit_web_page_get_id(page), {}};
        g_weak_ref_init(&call->frame, frame);
        JSCValue* function = jsc_value_new_function(context, "postMessage", G_CALLBACK(postMessage), call,
                                                    freeHandlerCall, G_TYPE_NONE, 1, JSC_TYPE_VALUE);
        JSCValue* handler = jsc_value_new_object(context, nullptr, nullptr);
        jsc_value_object_set_property(handler, "postMessage", function);
        jsc_value_object_set_property(handlers, name.c_str(), handler);
        g_object_unref(handler);
        g_object_unref(function);
    }
    // The engine's own `window.webkit` stays (it cannot be replaced); its
    // `messageHandlers` is shadowed by ours. The engine's own list behind it
    // holds only the marker, which answers nothing.
    JSCValue* global = jsc_context_get_global_object(context);
    JSCValue* webkit = jsc_value_object_get_property(global, "webkit");
    if (webkit && jsc_value_is_object(webkit)) {
        jsc_value_object_define_property_data(webkit, "messageHandlers",
                                              JSCValuePropertyFlags(JSC_VALUE_PROPERTY_CONFIGURABLE | JSC_VALUE_PROPERTY_ENUMERABLE),
                                              handlers);
        // The engine's object is a wrapper it may collect and make anew,
        // without our property: the frame holds it for its document's life.
        g_object_set_data_full(G_OBJECT(frame), "velmora-webkit-namespace", g_object_ref(webkit), g_object_unref);
    }
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("velmora web extension: no bridge in a frame: %s", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
    g_object_unref(global);
    g_clear_object(&webkit);
    g_object_unref(handlers);
    g_object_unref(context);
}

// ---- Frames of other origins -------------------------------------------------

struct FrameEntry {
    WebKitFrame* frame;  // weak: removed when the frame goes
    std::string origin;
    bool siteFrame;
};

struct PageFrames {
    std::vector<FrameEntry> frames;
    std::vector<std::string> lastSent;
    std::string mainAddress;  // the main frame's document, as of its last window object
    std::string lastMainAddress;
    bool sentOnce = false;
};

std::map<guint64, PageFrames>& pageFrames() {
    static std::map<guint64, PageFrames> pages;
    return pages;
}

void sendOtherOrigins(guint64 pageId, PageFrames& entry) {
    std::vector<std::string> origins;
    for (const FrameEntry& f : entry.frames) {
        if (!f.siteFrame && std::find(origins.begin(), origins.end(), f.origin) == origins.end()) {
            origins.push_back(f.origin);
        }
    }
    // The main frame's address goes with the list: the legacy engine's
    // calls name no frame, and run only while the main frame shows the site.
    const std::string& mainAddress = entry.mainAddress;
    if (entry.sentOnce && origins == entry.lastSent && mainAddress == entry.lastMainAddress) return;
    entry.sentOnce = true;
    entry.lastSent = origins;
    entry.lastMainAddress = mainAddress;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_STRING_ARRAY);
    for (const std::string& origin : origins) g_variant_builder_add_value(&builder, validText(origin));
    sendToView(pageId, contract::kFramesMessage,
               g_variant_new(contract::kFramesType, validUtf8(mainAddress).c_str(), &builder));
}

void frameGone(gpointer data, GObject* where) {
    const guint64 pageId = GPOINTER_TO_SIZE(data);
    auto found = pageFrames().find(pageId);
    if (found == pageFrames().end()) return;
    auto& frames = found->second.frames;
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [where](const FrameEntry& f) { return G_OBJECT(f.frame) == where; }),
                 frames.end());
    sendOtherOrigins(pageId, found->second);
}

void forgetFrames(PageFrames& entry, guint64 pageId) {
    for (const FrameEntry& f : entry.frames) g_object_weak_unref(G_OBJECT(f.frame), frameGone, GSIZE_TO_POINTER(pageId));
    entry.frames.clear();
}

void noteFrame(WebKitWebPage* page, WebKitFrame* frame) {
    const guint64 pageId = webkit_web_page_get_id(page);
    PageFrames& entry = pageFrames()[pageId];
    if (webkit_frame_is_main_frame(frame)) {
        // A new document in the main frame: the frames of the old one are gone.
        forgetFrames(entry, pageId);
        const char* uri = webkit_frame_get_uri(frame);
        entry.mainAddress = uri ? uri : "";
        entry.sentOnce = false;
        sendOtherOrigins(pageId, entry);
        return;
    }
    const Stamp stamp = stampOf(frame);
    auto known = std::find_if(entry.frames.begin(), entry.frames.end(),
                              [frame](const FrameEntry& f) { return f.frame == frame; });
    if (known == entry.frames.end()) {
        g_object_weak_ref(G_OBJECT(frame), frameGone, GSIZE_TO_POINTER(pageId));
        entry.frames.push_back({frame, stamp.origin, isSiteFrame(stamp)});
    } else {
        known->origin = stamp.origin;
        known->siteFrame = isSiteFrame(stamp);
    }
    sendOtherOrigins(pageId, entry);
}

void windowObjectCleared(WebKitScriptWorld*, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    noteFrame(page, frame);
    installHandlers(page, frame);
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
    g_object_weak_ref(G_OBJECT(page), [](gpointer data, GObject*) {
        const guint64 pageId = GPOINTER_TO_SIZE(data);
        auto found = pageFrames().find(pageId);
        if (found == pageFrames().end()) return;
        forgetFrames(found->second, pageId);
        pageFrames().erase(found);
    }, GSIZE_TO_POINTER(webkit_web_page_get_id(page)));
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, GVariant* userData) {
    gExtension = extension;
    gHandlerNames.clear();
    if (userData && g_variant_is_of_type(userData, G_VARIANT_TYPE(contract::kHandlerNamesType))) {
        GVariantIter iter;
        const char* name = nullptr;
        g_variant_iter_init(&iter, userData);
        while (g_variant_iter_next(&iter, "&s", &name)) gHandlerNames.emplace_back(name);
    }
    if (gHandlerNames.empty()) g_warning("velmora web extension: no bridge handler names given");
    checkWorld();
    g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(windowObjectCleared),
                     nullptr);
}
