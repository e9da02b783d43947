/*
 * Implements the cache service over a set of Options. forApp fills them with the app's caches
 * folder, the machine's home and cache folders, a keep list of "webkit", and a clear through the
 * web engine's data manager. Both operations first check the root with isSafeCacheRoot, and a
 * refused root still answers through later(). Measuring runs folderSizeAtPath on a worker.
 * Clearing runs clearFolderContents on a worker next to the engine clear, and a shared Pending
 * counter waits for both before it calls back.
 */
#include "services/hw_cache_service.h"

#include "app/app_delegate.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/worker_thread.h"

#include <gio/gio.h>
#include <webkit/webkit.h>

#include <memory>
#include <utility>

namespace velmora {

namespace {

// Moves the work to the heap so the idle source owns it. It runs once, because the callback
// returns G_SOURCE_REMOVE, and is then deleted by the destroy notify. The answer therefore always
// comes on a later loop turn.
void later(std::function<void()> work) {
    auto* heap = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

HwCacheService::HwCacheService(Options options) : options_(std::move(options)) {}

std::shared_ptr<HwCacheService> HwCacheService::forApp(std::function<void(const std::string&)> showSuccess) {
    Options options;
    options.root = appFolders().caches;
    options.home = g_get_home_dir();
    options.userCache = g_get_user_cache_dir();
    options.showSuccess = std::move(showSuccess);
    // The network session keeps its disk cache under <caches>/webkit.
    options.clearOptions.keep = {"webkit"};
    options.clearWebCache = [](std::function<void()> done) {
        // When there is no session or manager, `done` still runs, on a later turn, so the clear's
        // counter reaches zero.
        WebKitNetworkSession* session = AppDelegate::shared().wkPool().session.get();
        WebKitWebsiteDataManager* manager = session ? webkit_network_session_get_website_data_manager(session) : nullptr;
        if (!manager) {
            later(std::move(done));
            return;
        }
        // Ownership passes to the async callback, where the unique_ptr takes it back and frees it
        // after the call.
        auto* heap = new std::function<void()>(std::move(done));
        // Every cache the engine keeps (pages' CacheStorage and the HSTS
        // store included), never cookies or stored page data.
        constexpr auto kCaches = static_cast<WebKitWebsiteDataTypes>(
            WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_DOM_CACHE |
            WEBKIT_WEBSITE_DATA_HSTS_CACHE);
        // A timespan of 0 clears the data of every age, not just recent entries.
        webkit_website_data_manager_clear(
            manager, kCaches, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
                GError* error = nullptr;
                // A failure is only logged: `done` runs either way, so clearCache always
                // completes.
                if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result, &error)) {
                    g_warning("cache clearing: the web engine's cache was not cleared: %s",
                              error ? error->message : "unknown error");
                    g_clear_error(&error);
                }
                (*fn)();
            },
            heap);
    };
    return std::make_shared<HwCacheService>(std::move(options));
}

bool HwCacheService::rootIsSafe() const {
    // An unsafe root is logged on every call, and the caller answers without touching the file
    // system.
    if (isSafeCacheRoot(options_.root, options_.home, options_.userCache)) return true;
    g_warning("cache service: refusing the caches folder \"%s\": it is not a folder of the app's own",
              options_.root.c_str());
    return false;
}

void HwCacheService::getCacheSizeCompletion(SizeCompletion completion) {
    if (!rootIsSafe()) {
        // A refused root measures 0, delivered on a later turn like a real result.
        if (completion) later([c = std::move(completion)] { c(0.0f); });
        return;
    }
    // A size that cannot be measured counts as nothing.
    computeOnWorker<float>("cache size", [root = options_.root] { return folderSizeAtPath(root); },
                           [c = std::move(completion)](std::optional<float> megabytes) {
                               // A nullopt, a measurement that did not produce a value, is
                               // reported as 0.
                               if (c) c(megabytes.value_or(0.0f));
                           });
}

void HwCacheService::clearCache(ClearCompletion completion) {
    if (!rootIsSafe()) {
        if (completion) later(std::move(completion));
        return;
    }
    // The completion and the message wait for both the file clear and the
    // engine's own clear.
    struct Pending {
        // One count for the file clear and one for the engine clear, in whichever order they
        // finish.
        int left = 2;
        ClearCompletion completion;
        std::function<void(const std::string&)> showSuccess;
        void oneDone() {
            // Only the second call gets past this line. The completion runs before the success
            // text is shown or logged.
            if (--left > 0) return;
            if (completion) completion();
            const std::string text = localizedString("clearSuc");
            if (showSuccess) {
                showSuccess(text);
            } else {
                g_message("%s", logExcerpt(text).c_str());
            }
        }
    };
    // Shared because the worker's answer and the engine callback both hold it, and whichever
    // finishes last frees it.
    auto pending = std::make_shared<Pending>();
    pending->completion = std::move(completion);
    // Copied into Pending, and the clear options are copied into the worker's lambda, so neither
    // side reads options_ later.
    pending->showSuccess = options_.showSuccess;
    // A clear that fails part-way has still ended: the completion runs.
    runOnWorker("cache clear", [root = options_.root, clear = options_.clearOptions] { clearFolderContents(root, clear); },
                [pending](bool) { pending->oneDone(); });
    if (options_.clearWebCache) {
        options_.clearWebCache([pending] { pending->oneDone(); });
    } else {
        // Stands in for the engine half so that `left` still reaches 0 with no engine clear
        // configured.
        later([pending] { pending->oneDone(); });
    }
}

}  // namespace velmora
