/*
 * Checks the shared service slots. With nothing installed, CacheService answers both calls on a
 * later main-loop turn with a size of 0 and accepts null completions. An installed ShareService
 * receives calls until setShared(nullptr) removes it again.
 */
#include "services/cache_service.h"
#include "services/share_service.h"

#include "support/main_loop.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(CacheServiceStandIn, AnswersLaterOnTheMainLoop) {
    // Clearing the slot makes shared() hand out the default service.
    CacheService::setShared(nullptr);
    std::optional<float> size;
    bool cleared = false;
    CacheService::shared().getCacheSizeCompletion([&](float mb) { size = mb; });
    CacheService::shared().clearCache([&] { cleared = true; });
    // Never inside the call.
    EXPECT_FALSE(size);
    EXPECT_FALSE(cleared);
    EXPECT_TRUE(test::runUntil([&] { return size && cleared; }));
    EXPECT_EQ(*size, 0.0f);
    // No completion is fine too.
    CacheService::shared().getCacheSizeCompletion(nullptr);
    CacheService::shared().clearCache(nullptr);
    test::drainPending();  // their later turns run without a completion
}

TEST(ServiceSlots, InstalledServiceIsUsedUntilRemoved) {
    // The recording fills an empty title the way the sheet does and keeps a copy of each model.
    struct Recording : ShareService {
        std::vector<ShareModel> shared;
        void shareAllButtonClickHandler(GtkWidget*, ShareModel& model) override {
            if (model.sTitle.empty()) model.sTitle = "App";
            shared.push_back(model);
        }
    };
    auto recording = std::make_shared<Recording>();
    ShareService::setShared(recording);
    ShareModel model{"", "text", "http://a.example/", ""};
    ShareService::shared().shareAllButtonClickHandler(nullptr, model);
    ASSERT_EQ(recording->shared.size(), 1u);
    EXPECT_EQ(model.sTitle, "App");  // the sheet changes the model it is given

    ShareService::setShared(nullptr);
    // With the slot cleared, the default service only logs and the recording sees no second call.
    ShareService::shared().shareAllButtonClickHandler(nullptr, model);  // stand-in: logs only
    EXPECT_EQ(recording->shared.size(), 1u);
}
