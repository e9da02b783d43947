// ClearCache clears the web engine's caches too: a real page's CacheStorage
// entry is gone afterwards (and the HSTS store with the memory and disk
// caches), cookies and local storage stay, and the size reported afterwards
// measures what remains.
#include "platform/app_folders.h"
#include "services/hw_cache_service.h"
#include "support/main_loop.h"
#include "support/page_world.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace velmora;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The page sets a cookie and a local storage item, then stores a 3 MiB response in cache 'v1'.
// window.state tells the test when the store has finished or failed. listKeys writes the cache
// names to window.keys asynchronously.
const char* kCachePage = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>cache<script>
window.state = 'pending';
document.cookie = 'keep=1; max-age=3600; path=/';
localStorage.setItem('keep', 'local');
caches.open('v1')
  .then(function(c) { return c.put('/big', new Response('a'.repeat(3 * 1024 * 1024))); })
  .then(function() { window.state = 'stored'; })
  .catch(function(e) { window.state = 'error: ' + e; });
function listKeys() {
  window.keys = 'pending';
  caches.keys().then(function(k) { window.keys = JSON.stringify(k); }, function(e) { window.keys = 'error: ' + e; });
}
</script></body></html>)";

// Skips when openWorld cannot get a display; TearDown still calls closeWorld.
class ServiceFaultsCache : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        if (!openWorld()) GTEST_SKIP() << "no display";
    }
    void TearDown() override { closeWorld(); }

    // Starts listKeys and polls window.keys until it leaves 'pending', for up to 20 seconds. On
    // timeout, the last value read is returned and the caller's comparison fails.
    std::string keys(WebKitWebView* view) {
        test::runJs(view, "listKeys(); 1");
        std::string got;
        test::runUntil([&] { return (got = test::runJs(view, "String(window.keys)")) != "pending"; }, 20s);
        return got;
    }
    // -1 marks that no answer has come yet; the wait ends on any non-negative size.
    float size(CacheService& service) {
        float megabytes = -1;
        service.getCacheSizeCompletion([&](float mb) { megabytes = mb; });
        EXPECT_TRUE(test::runUntil([&] { return megabytes >= 0; }, 20s));
        return megabytes;
    }
};

}  // namespace

TEST_F(ServiceFaultsCache, ClearCacheEmptiesThePagesCacheStorageAndKeepsCookiesAndLocalStorage) {
    server.reply("/cache.html", test::CannedReply::html(kCachePage));
    auto page = showPage(server.url("/cache.html"));
    ASSERT_TRUE(waitLoaded(*page, server.url("/cache.html")));
    WebKitWebView* view = page->activeWebView();
    std::string state;
    // Waits for the page's promise chain to settle before checking which way it went.
    ASSERT_TRUE(test::runUntil([&] { return (state = test::runJs(view, "String(window.state)")) != "pending"; }, 30s));
    ASSERT_EQ(state, "stored");
    ASSERT_EQ(keys(view), R"(["v1"])");

    std::vector<std::string> messages;
    auto service = HwCacheService::forApp([&](const std::string& text) { messages.push_back(text); });
    // Measured before clearing so the drop can be compared afterwards.
    const float before = size(*service);
    EXPECT_GE(before, 2.5f) << "the 3 MiB entry is kept in the caches folder";

    bool cleared = false;
    service->clearCache([&] { cleared = true; });
    ASSERT_TRUE(test::runUntil([&] { return cleared; }, 30s));
    // clearCache reports exactly one message, clearSuc, before its completion.
    EXPECT_EQ(messages, std::vector<std::string>{"clearSuc"});

    // The cache entry is gone, while local storage and the cookie survive the clear.
    EXPECT_EQ(keys(view), "[]") << "the page's CacheStorage is empty";
    EXPECT_EQ(test::runJs(view, "String(localStorage.getItem('keep'))"), "local");
    EXPECT_NE(test::runJs(view, "document.cookie").find("keep=1"), std::string::npos);
    // What the drawer shows next: what is left, not the cleared entry.
    const float after = size(*service);
    // After clearing, the size must measure what remains, well under the 3 MiB entry.
    EXPECT_LT(after, 0.5f) << "before " << before;
}
