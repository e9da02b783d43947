#pragma once
// The cache service: measures and empties the app's caches folder on worker
// threads and answers on the main loop, on a later turn. The web engine's own
// cache folder inside it is left to the engine's data manager (its network
// process keeps files open there); everything else is removed as files.
#include "services/cache_files.h"
#include "services/cache_service.h"

#include <filesystem>
#include <functional>
#include <string>

namespace velmora {

class HwCacheService final : public CacheService {
public:
    struct Options {
        std::filesystem::path root;  // the caches folder
        // Empties what the web engine keeps in its cache folder; calls `done`
        // on the main loop. Absent: nothing of the engine is cleared.
        std::function<void(std::function<void()> done)> clearWebCache;
        // The progress overlay's success message; absent: only logged.
        std::function<void(const std::string& text)> showSuccess;
        // Entries below the root that the file clear leaves alone, and the
        // removal seam for tests.
        CacheClearOptions clearOptions;
        // The machine's home and XDG cache folders, which must never be
        // taken for the root (tests give their own).
        std::filesystem::path home, userCache;
    };

    explicit HwCacheService(Options options);

    // The service the app runs: the app's caches folder, the shared web
    // engine's data manager, and `showSuccess` for the success message.
    static std::shared_ptr<HwCacheService> forApp(std::function<void(const std::string&)> showSuccess);

    void getCacheSizeCompletion(SizeCompletion completion) override;
    void clearCache(ClearCompletion completion) override;

private:
    bool rootIsSafe() const;
    Options options_;
};

}  // namespace velmora
