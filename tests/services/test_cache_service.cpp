// The cache service on real trees in a temporary folder: sizes by lstat,
// clearing that never follows a link out of the caches folder, refusal of
// roots that are not the app's own, answers on a later main-loop turn, and
// the web engine's cache emptied through its data manager.
#include "services/cache_files.h"
#include "services/hw_cache_service.h"
#include "services/hw_tools.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::runUntil;
using test::TempFolder;

std::int64_t lstatSize(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_size;
}

// A caches folder and, beside it, an "outside" folder full of files that no
// clear may ever touch.
struct CacheTree {
    TempFolder temp;
    fs::path root = temp.path() / "Caches";
    fs::path outside = temp.path() / "outside";

    CacheTree() {
        fs::create_directories(root);
        temp.write("outside/keep1.txt", std::string(4096, 'k'));
        temp.write("outside/deeper/keep2.txt", "kept");
    }
    void write(const std::string& relative, std::size_t bytes) const {
        temp.write("Caches/" + relative, std::string(bytes, 'x'));
    }
    bool outsideIntact() const {
        return fs::exists(outside / "keep1.txt") && fs::exists(outside / "deeper" / "keep2.txt");
    }
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            names.push_back(fs::relative(e.path(), root).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    HwCacheService::Options options() const {
        HwCacheService::Options o;
        o.root = root;
        o.home = "/nonexistent-home-for-tests";
        o.userCache = "/nonexistent-cache-for-tests";
        return o;
    }
};

// Shown success messages and completions, in the order they came.
struct Recorder {
    std::vector<std::string> events;
    HwCacheService::Options wire(HwCacheService::Options o) {
        o.showSuccess = [this](const std::string& text) { events.push_back("message:" + text); };
        return o;
    }
};

TEST(CacheServiceSize, MeasuresEveryEntryByLstatWithoutFollowingLinks) {
    CacheTree tree;
    EXPECT_EQ(folderSizeAtPath(tree.root), 0.0f) << "an empty folder measures 0";
    EXPECT_EQ(folderSizeAtPath(tree.temp.path() / "missing"), 0.0f);
    EXPECT_EQ(fileSizeAtPath(tree.temp.path() / "missing"), 0);

    tree.write("sub/one-mebibyte.bin", 1048576);
    const double expected =
        (1048576.0 + static_cast<double>(lstatSize(tree.root / "sub"))) / 1048576.0;
    EXPECT_FLOAT_EQ(folderSizeAtPath(tree.root), static_cast<float>(expected));

    // A link to a folder full of files counts as the link itself.
    fs::create_directory_symlink(tree.outside, tree.root / "link");
    const double withLink = expected + static_cast<double>(lstatSize(tree.root / "link")) / 1048576.0;
    EXPECT_FLOAT_EQ(folderSizeAtPath(tree.root), static_cast<float>(withLink));
    EXPECT_EQ(fileSizeAtPath(tree.root / "sub" / "one-mebibyte.bin"), 1048576);
    EXPECT_EQ(HwTools::fileSizeAtPath((tree.root / "link").string()), lstatSize(tree.root / "link"));
}

TEST(CacheServiceClear, RemovesLinksNotTheirTargetsAndKeepsTheRoot) {
    CacheTree tree;
    tree.write("a.txt", 10);
    tree.write("sub/deeper/b.txt", 10);
    fs::create_directory_symlink(tree.outside, tree.root / "to-outside");
    fs::create_directory_symlink(tree.outside, tree.root / "sub" / "to-outside-too");
    fs::create_symlink(tree.temp.path() / "nothing-here", tree.root / "dangling");
    fs::create_symlink(tree.outside / "keep1.txt", tree.root / "file-link");

    EXPECT_EQ(clearFolderContents(tree.root), 0);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(tree.root)));
    EXPECT_TRUE(tree.left().empty());
    EXPECT_TRUE(tree.outsideIntact());
}

TEST(CacheServiceClear, ARemovalFailureLeavesTheOtherEntriesRemoved) {
    CacheTree tree;
    tree.write("a.txt", 10);
    tree.write("stuck/locked.txt", 10);
    tree.write("stuck/free.txt", 10);
    tree.write("z/c.txt", 10);
    CacheClearOptions options;
    options.unlinkAt = [](int dirFd, const char* name, int flags) {
        if (std::string(name) == "locked.txt") {
            errno = EBUSY;
            return -1;
        }
        return ::unlinkat(dirFd, name, flags);
    };
    EXPECT_GE(clearFolderContents(tree.root, options), 1);
    EXPECT_EQ(tree.left(), (std::vector<std::string>{"stuck", "stuck/locked.txt"}));
}

TEST(CacheServiceClear, KeptEntriesAreLeftToTheirOwner) {
    CacheTree tree;
    tree.write("webkit/record", 10);
    tree.write("other/record", 10);
    CacheClearOptions options;
    options.keep = {"webkit"};
    clearFolderContents(tree.root, options);
    EXPECT_EQ(tree.left(), (std::vector<std::string>{"webkit", "webkit/record"}));
}

TEST(CacheServiceRoot, RootsThatAreNotTheAppsOwnAreRefused) {
    TempFolder temp;
    const fs::path home = temp.path() / "home" / "user";
    const fs::path userCache = home / ".cache";
    fs::create_directories(userCache / "app");
    fs::create_directory_symlink(userCache / "app", temp.path() / "link-root");
    struct Row {
        fs::path root;
        bool safe;
    };
    const std::vector<Row> rows = {
        {"", false},
        {"relative/Caches", false},
        {"/", false},
        {home, false},
        {home.string() + "/", false},
        {temp.path() / "home", false},
        {userCache, false},
        {userCache.string() + "/.", false},
        {temp.path() / "link-root", false},
        {userCache / "app", true},
        {userCache / "not-made-yet", true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(isSafeCacheRoot(row.root, home, userCache), row.safe) << row.root;
    }
}

TEST(CacheServiceRoot, ARefusedRootRemovesNothingAndShowsNoMessage) {
    TempFolder temp;
    const fs::path home = temp.path() / "home";
    temp.write("home/precious.txt", "do not delete");
    Recorder recorder;
    HwCacheService::Options options;
    options.root = home;
    options.home = home;
    options.userCache = temp.path() / "cache";
    HwCacheService service(recorder.wire(options));
    bool cleared = false;
    float size = -1;
    service.clearCache([&] { cleared = true; });
    service.getCacheSizeCompletion([&](float mb) { size = mb; });
    EXPECT_FALSE(cleared) << "answers on a later turn";
    ASSERT_TRUE(runUntil([&] { return cleared && size >= 0; }));
    test::drainPending();
    EXPECT_TRUE(fs::exists(home / "precious.txt"));
    EXPECT_EQ(size, 0.0f);
    EXPECT_TRUE(recorder.events.empty());
}

TEST(CacheServiceAnswers, ClearingCallsBackThenShowsTheMessageOnALaterTurn) {
    CacheTree tree;
    Recorder recorder;
    HwCacheService service(recorder.wire(tree.options()));
    service.clearCache([&] { recorder.events.push_back("completion"); });
    EXPECT_TRUE(recorder.events.empty());
    ASSERT_TRUE(runUntil([&] { return recorder.events.size() == 2; }));
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"completion", "message:clearSuc"}));

    float size = -1;
    service.getCacheSizeCompletion([&](float mb) { size = mb; });
    EXPECT_EQ(size, -1.0f);
    ASSERT_TRUE(runUntil([&] { return size >= 0; }));
    EXPECT_EQ(size, 0.0f);
}

TEST(CacheServiceAnswers, ClearsAndSizesAtOnceAllAnswer) {
    CacheTree tree;
    for (int i = 0; i < 40; ++i) tree.write("f" + std::to_string(i / 8) + "/file" + std::to_string(i), 2048);
    Recorder recorder;
    HwCacheService service(recorder.wire(tree.options()));
    int completions = 0, sizes = 0;
    service.getCacheSizeCompletion([&](float) { ++sizes; });
    service.clearCache([&] { ++completions; });
    service.getCacheSizeCompletion([&](float) { ++sizes; });
    service.clearCache([&] { ++completions; });
    ASSERT_TRUE(runUntil([&] { return completions == 2 && sizes == 2; }));
    EXPECT_TRUE(tree.left().empty());
    EXPECT_TRUE(tree.outsideIntact());
}

// The engine's disk cache under <caches>/webkit is emptied through its data
// manager: the next load asks the server again for a cacheable resource.
class CacheServiceWebCache : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        if (!openWorld()) GTEST_SKIP() << "no display";
    }
    void TearDown() override { closeWorld(); }
};

// Bytes of the regular files the engine keeps in its disk cache.
std::int64_t cachedBytes(const fs::path& folder) {
    std::int64_t bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder / "WebKitCache", ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().filename() != "salt") bytes += static_cast<std::int64_t>(it->file_size(ec));
    }
    return bytes;
}

TEST_F(CacheServiceWebCache, ClearEmptiesTheEnginesDiskCacheSoTheServerIsAskedAgain) {
    test::CannedReply script = test::CannedReply::with(std::string(20000, ' ') + "window.loaded = 1;",
                                                       "application/javascript");
    script.headers.push_back({"Cache-Control", "max-age=86400"});
    server.reply("/cached.js", script);
    server.reply("/page.html",
                 test::CannedReply::html("<html><body>cached<script src='/cached.js'></script></body></html>"));

    // Each fresh page runs in a web process of its own, so only the disk
    // cache can spare it the request.
    auto loadInFreshPage = [&] {
        auto page = showPage(server.url("/page.html"));
        return waitLoaded(*page, server.url("/page.html"));
    };
    const fs::path webCache = appFolders().caches / "webkit";
    ASSERT_TRUE(loadInFreshPage());
    ASSERT_EQ(server.requestsTo("/cached.js").size(), 1u);
    ASSERT_TRUE(runUntil([&] { return cachedBytes(webCache) >= 20000; })) << "the engine wrote its disk cache";
    ASSERT_TRUE(loadInFreshPage());
    ASSERT_EQ(server.requestsTo("/cached.js").size(), 1u) << "served from the disk cache";

    std::vector<std::string> messages;
    auto service = HwCacheService::forApp([&](const std::string& text) { messages.push_back(text); });
    bool cleared = false;
    service->clearCache([&] { cleared = true; });
    ASSERT_TRUE(runUntil([&] { return cleared; }));
    EXPECT_LT(cachedBytes(webCache), 20000);
    EXPECT_EQ(messages, std::vector<std::string>{"clearSuc"});

    ASSERT_TRUE(loadInFreshPage());
    EXPECT_EQ(server.requestsTo("/cached.js").size(), 2u);
}

}  // namespace
}  // namespace velmora
