// The cache service's stand-in until the real one is installed (it logs what
// was asked and answers as "nothing happened"), and the share sheet's slot.
#include "services/cache_service.h"
#include "services/share_service.h"
#include "services/share_sheet.h"

#include "platform/later_turn.h"

#include <glib.h>

#include <utility>

namespace velmora {
namespace {

// Every completion runs on a later loop turn, so the answer reaches the caller only after the
// request call has returned.
void later(std::function<void()> work) { onLaterTurn(std::move(work), "cache completion"); }

class StandInCacheService final : public CacheService {
public:
    void getCacheSizeCompletion(SizeCompletion completion) override {
        g_message("cache size asked, but no cache service is installed: answering 0");
        // The completion is moved into the deferred work. A null completion schedules nothing.
        if (completion) later([c = std::move(completion)] { c(0.0f); });
    }
    void clearCache(ClearCompletion completion) override {
        g_message("cache clearing asked, but no cache service is installed: nothing cleared");
        if (completion) later(std::move(completion));
    }
};

// A function-local static, so the slot is created on first use whichever caller reaches it first.
std::shared_ptr<CacheService>& cacheSlot() {
    static std::shared_ptr<CacheService> slot;
    return slot;
}

std::shared_ptr<ShareService>& shareSlot() {
    static std::shared_ptr<ShareService> slot;
    return slot;
}

}  // namespace

CacheService& CacheService::shared() {
    auto& slot = cacheSlot();
    // Nothing set, or setShared(nullptr), makes the next call build a new logging service.
    // Replacing the slot releases the old object if nothing else holds it, so a reference from an
    // earlier shared() call must not be kept across setShared.
    if (!slot) slot = std::make_shared<StandInCacheService>();
    return *slot;
}

void CacheService::setShared(std::shared_ptr<CacheService> service) { cacheSlot() = std::move(service); }

ShareService& ShareService::shared() {
    auto& slot = shareSlot();
    // Sharing uses the same lazy default: with no sheet installed, a new HwShareSheet is made on
    // demand.
    if (!slot) slot = std::make_shared<HwShareSheet>();
    return *slot;
}

void ShareService::setShared(std::shared_ptr<ShareService> service) { shareSlot() = std::move(service); }

}  // namespace velmora
