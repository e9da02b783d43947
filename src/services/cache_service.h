#pragma once
// Measuring and emptying the app's caches folder, as the drawer menu and the
// page's clear-cache command reach it. Both operations run off the main loop
// and answer on it, on a later loop turn, never inside the call. The real
// service plugs in through setShared(); until then a stand-in logs and
// answers a size of 0 and an immediate (but still later) completion.
#include <functional>
#include <memory>

namespace velmora {

class CacheService {
public:
    // Size of the caches folder in megabytes (bytes / 2^20).
    using SizeCompletion = std::function<void(float megabytes)>;
    using ClearCompletion = std::function<void()>;

    virtual ~CacheService() = default;

    // Measures the caches folder; `completion` runs on the main loop.
    virtual void getCacheSizeCompletion(SizeCompletion completion) = 0;
    // Empties the caches folder (the folder itself stays); `completion` runs
    // on the main loop once the folder has been emptied.
    virtual void clearCache(ClearCompletion completion) = 0;

    // The process's cache service: the one installed last, else the stand-in.
    static CacheService& shared();
    // Installs the real service (or a recording one in tests); null puts the
    // stand-in back.
    static void setShared(std::shared_ptr<CacheService> service);
};

}  // namespace velmora
