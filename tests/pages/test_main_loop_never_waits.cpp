// The main loop never waits on another process or on the disk: the Wi-Fi
// reading against a NetworkManager that never answers, a picture saved into
// a folder of many earlier saves, and work handed to a worker thread that
// throws.
#include "bridge/bridge_answers.h"
#include "components/system_share_sheet.h"
#include "platform/app_folders.h"
#include "platform/device_readings.h"
#include "platform/image_fetch.h"
#include "platform/worker_thread.h"

#include "support/log_capture.h"
#include "support/main_loop.h"
#include "support/network_faults.h"
#include "support/private_system_bus.h"
#include "support/recording_bridge_context.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

using namespace velmora;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// The private system bus comes up before anything in the process opens the
// system bus, and goes with the process (its daemon and every mock started
// here are tied to it, however the test ends).
class PrivateBusEnvironment : public ::testing::Environment {
public:
    // Runs once before any test, so every mock and SilentService in this file lands on the shared
    // private bus. A failure to bring the bus up is recorded as a non-fatal failure, with its
    // reason taken from error.
    void SetUp() override {
        if (!test::PrivateSystemBus::shared(&error)) ADD_FAILURE() << error;
    }
    // Filled by PrivateSystemBus::shared with the reason the bus could not be started.
    std::string error;
};
// Registering during static initialisation hands the environment to gtest, which owns it from then
// on; kBus is never read and exists only to force the registration.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new PrivateBusEnvironment);

// Turns of the probe the loop must make while an answer is pending. A
// NetworkManager that never answers holds the reading for its whole bound
// (300 ms, sixty probe periods): a loop that keeps turning meanwhile makes
// far more than these; one that waits inside the call makes none.
constexpr int kTurnsWhilePending = 3;

// A NetworkManager stand-in on the private bus that answers with one active
// connection of the given type and name.
std::unique_ptr<test::DbusMock> networkManagerWith(const char* type, const char* id) {
    // The mock is returned even if it did not start or a setup call failed, so the caller can
    // check running() and error itself.
    auto mock = std::make_unique<test::DbusMock>(
        test::DbusMock::plainObject("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager",
                                    "org.freedesktop.NetworkManager"),
        "org.freedesktop.NetworkManager");
    // A mock that never started cannot take the setup calls below.
    if (!mock->running()) return mock;
    const char* activePath = "/org/freedesktop/NetworkManager/ActiveConnection/1";
    // The manager gets a PrimaryConnection property naming activePath, where the active connection
    // added below lives; the reading under test follows that path to the connection's Type and Id.
    GVariantBuilder manager;
    g_variant_builder_init(&manager, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&manager, "{sv}", "PrimaryConnection", g_variant_new_object_path(activePath));
    g_variant_builder_add(&manager, "{sv}", "State", g_variant_new_uint32(70));
    // If AddProperties fails, returning here skips adding the connection object.
    if (!mock->call("/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Mock", "AddProperties",
                    g_variant_new("(sa{sv})", "org.freedesktop.NetworkManager", &manager))) {
        return mock;
    }
    GVariantBuilder active;
    g_variant_builder_init(&active, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&active, "{sv}", "Type", g_variant_new_string(type));
    g_variant_builder_add(&active, "{sv}", "Id", g_variant_new_string(id));
    // The active connection carries only Type and Id, which are the two values the test cases
    // vary.
    mock->call("/org/freedesktop/NetworkManager", "org.freedesktop.DBus.Mock", "AddObject",
               g_variant_new("(ssa{sv}a(ssss))", activePath, "org.freedesktop.NetworkManager.Connection.Active",
                             &active, nullptr));
    return mock;
}

// Reads the Wi-Fi name as the app does; asserts that the answer does not come
// inside the call, and counts the probe's turns while it is pending.
struct WifiReading {
    // The outer optional stays empty until the callback runs, and the inner one is the name
    // itself. This keeps "no answer yet" apart from "answered with no name".
    std::optional<std::optional<std::string>> answer;
    // The probe's turns at the moment the answer arrived, which is how often the loop turned while
    // the reading was pending.
    int turnsWhilePending = 0;
    // Built along with the reading, so it counts turns from before read() is called.
    test::LoopProbe probe;

    void read() {
        // The callback captures this, so the WifiReading must outlive the wait below; runUntil
        // turns the loop for up to 20 s until answer is set.
        readCurrentWifiNetworkName([this](std::optional<std::string> name) {
            turnsWhilePending = static_cast<int>(probe.turns());
            answer = std::move(name);
        });
        // Had the callback run synchronously, answer would already hold a value at this point.
        EXPECT_FALSE(answer) << "answered inside the call";
        EXPECT_TRUE(test::runUntil([&] { return answer.has_value(); }, 20s)) << "no answer";
    }
};

// Bytes this process has handed to write() and the like so far.
long long bytesWrittenByThisProcess() {
    // wchar counts bytes passed to write-like calls, whether or not they have reached the disk
    // yet. That makes it a measure of how much the code asked to write.
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    // Each pass reads a key token and then a number. The loop ends at the wchar line or when
    // extraction fails, and -1 then tells the caller the count is unavailable.
    while (io >> key >> value) {
        if (key == "wchar:") return value;
    }
    return -1;
}

// A noisy picture whose PNG is about a megabyte.
GdkTexture* noisyTexture() {
    // 512×512 RGBA is 1 MiB of raw pixels, and random bytes hardly compress, so the PNG stays
    // close to that size.
    constexpr int side = 512;
    std::string pixels(static_cast<std::size_t>(side) * side * 4, '\0');
    // A fixed seed makes the picture, and so its PNG, identical on every run.
    GRand* rand = g_rand_new_with_seed(36);
    for (char& c : pixels) c = static_cast<char>(g_rand_int(rand) & 0xff);
    g_rand_free(rand);
    GBytes* bytes = g_bytes_new(pixels.data(), pixels.size());
    GdkTexture* texture = gdk_memory_texture_new(side, side, GDK_MEMORY_R8G8B8A8, bytes, side * 4);
    // The texture holds its own reference to bytes, so dropping this one does not free the pixels.
    g_bytes_unref(bytes);
    return texture;
}

// The caller keeps ownership of texture. The PNG comes back as a string so it can be compared byte
// for byte with a saved file.
std::string pngOf(GdkTexture* texture) {
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
    std::string out(data, size);
    g_bytes_unref(png);
    return out;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Sorted so that comparisons do not depend on the order the directory lists its entries.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(MainLoopNeverWaits, WifiReadingAgainstANetworkManagerThatNeverAnswers) {
    // SilentService takes NetworkManager's name but never replies, so the reading can only end at
    // its own bound. It must then answer with no name rather than stay silent.
    test::SilentService networkManager("org.freedesktop.NetworkManager");
    ASSERT_TRUE(networkManager.running()) << networkManager.error();
    WifiReading reading;
    reading.read();
    // value_or("no answer") turns a callback that never ran into a non-null string, which then
    // fails against nullopt.
    EXPECT_EQ(reading.answer.value_or("no answer"), std::nullopt);
    EXPECT_GE(reading.turnsWhilePending, kTurnsWhilePending);
}

TEST(MainLoopNeverWaits, GetWifiSsidAnswersThePageLaterWhileTheLoopTurns) {
    test::SilentService networkManager("org.freedesktop.NetworkManager");
    ASSERT_TRUE(networkManager.running()) << networkManager.error();
    BridgeCommandRegistry registry;
    ImmediateAnswerSources sources;
    sources.wifiNetworkName = readCurrentWifiNetworkName;
    installImmediateAnswerHandlers(registry, sources);

    // Both engines get a fresh page and probe. Each must receive exactly one script calling the
    // named callback with '(null)', the page form of an empty name.
    for (WebEngine engine : {WebEngine::Modern, WebEngine::Legacy}) {
        auto page = std::make_shared<test::RecordingContext>(engine);
        test::LoopProbe probe;
        EXPECT_EQ(registry.dispatch(*page, "GetWifiSsid", "got"), DispatchOutcome::Ran);
        EXPECT_TRUE(page->scripts.empty()) << "answered inside the call";
        int turnsBeforeAnswer = -1;
        ASSERT_TRUE(test::runUntil(
            [&] {
                // Sampled on every check while the page has no script, so afterwards it holds the
                // turn count from the last check before the answer.
                if (page->scripts.empty()) turnsBeforeAnswer = static_cast<int>(probe.turns());
                return !page->scripts.empty();
            },
            20s));
        EXPECT_EQ(page->scripts, std::vector<std::string>{"got('(null)')"});
        EXPECT_GE(turnsBeforeAnswer, kTurnsWhilePending);
    }

    // A page that goes before the answer gets nothing, and nothing breaks.
    test::LogCapture log;
    auto page = std::make_shared<test::RecordingContext>();
    EXPECT_EQ(registry.dispatch(*page, "GetWifiSsid", "got"), DispatchOutcome::Ran);
    // The page is released before its reading ends. The handler must then drop the answer and log
    // it, not call into a page that is gone.
    page.reset();
    // The reading of a second page, asked after, is the fence.
    auto fence = std::make_shared<test::RecordingContext>();
    // Waiting for this later request gives the earlier one time to finish before the log is
    // examined.
    registry.dispatch(*fence, "GetWifiSsid", "fence");
    ASSERT_TRUE(test::runUntil([&] { return !fence->scripts.empty(); }, 20s));
    EXPECT_EQ(fence->scripts, std::vector<std::string>{"fence('(null)')"});
    EXPECT_TRUE(log.contains("GetWifiSsid answered after its page had gone; dropped"));
}

// A fresh mock serves each case. Only a wireless primary connection yields a name, and the Id
// passes through unchanged even with non-ASCII text and quotes. A vpn connection with a Wi-Fi-like
// name still yields none.
TEST(WifiNetworkReading, NameOfAWirelessPrimaryConnectionOnly) {
    struct Case {
        const char* type;
        const char* id;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"802-11-wireless", "Office WLAN", "Office WLAN"},
        {"802-11-wireless", "咖啡馆 'Wi-Fi'", "咖啡馆 'Wi-Fi'"},
        {"802-3-ethernet", "Wired connection 1", std::nullopt},
        {"vpn", "Office WLAN", std::nullopt},
    };
    for (const Case& c : cases) {
        auto networkManager = networkManagerWith(c.type, c.id);
        // An ASSERT inside the loop stops the whole test at the first case whose mock did not come
        // up.
        ASSERT_TRUE(networkManager->running()) << networkManager->error;
        ASSERT_TRUE(networkManager->error.empty()) << networkManager->error;
        WifiReading reading;
        reading.read();
        EXPECT_EQ(reading.answer.value_or("no answer"), c.expected) << c.type << " " << c.id;
    }
}

TEST(WifiNetworkReading, WithoutNetworkManagerThereIsNoName) {
    // No mock owns NetworkManager's name here, yet the reading must still answer, with no name.
    WifiReading reading;
    reading.read();
    EXPECT_EQ(reading.answer.value_or("no answer"), std::nullopt);
}

// A thousand earlier files take the numbers 1 to 1000, so the free name is number 1001. The bytes
// written must show the picture was written once, not once per name tried.
TEST(MainLoopNeverWaits, ASaveAmongAThousandTakenNamesWritesThePictureOnce) {
    test::TempFolder folder;
    GdkTexture* texture = noisyTexture();
    const std::string png = pngOf(texture);
    ASSERT_GT(png.size(), 500'000u);

    struct Case {
        const char* label;
        std::function<std::string(int)> takenName;
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> save;
        const char* expectedName;
    };
    // The share sheet's first name carries no number, and later ones are numbered from 2.
    const Case cases[] = {
        {"long-press save", [](int n) { return "image-" + std::to_string(n) + ".png"; },
         [&](const std::filesystem::path& dir) { return saveUnderNewName(dir, "image", "png", png); },
         "image-1001.png"},
        {"share sheet save",
         [](int n) { return n == 1 ? std::string("shared-image.png") : "shared-image-" + std::to_string(n) + ".png"; },
         [&](const std::filesystem::path& dir) { return SystemShareSheet::saveImage(texture, dir); },
         "shared-image-1001.png"},
    };
    for (const Case& c : cases) {
        const std::filesystem::path dir = folder.path() / c.label;
        std::filesystem::create_directories(dir);
        // Each earlier file holds "earlier n", so any file that was replaced would show it.
        for (int n = 1; n <= 1000; ++n) std::ofstream(dir / c.takenName(n)) << "earlier " << n;

        const long long before = bytesWrittenByThisProcess();
        ASSERT_GE(before, 0) << "no /proc/self/io";
        const std::optional<std::filesystem::path> saved = c.save(dir);
        const long long written = bytesWrittenByThisProcess() - before;

        ASSERT_TRUE(saved) << c.label;
        EXPECT_EQ(saved->filename(), c.expectedName) << c.label;
        std::string content;
        ASSERT_TRUE(readWholeFile(*saved, content));
        EXPECT_EQ(content, png) << c.label;
        // At least one full PNG and less than two must have been written. For a PNG of about 1 MB,
        // anything from 1 MB up to just under 2 MB passes, and a second full copy fails.
        EXPECT_GE(written, static_cast<long long>(png.size())) << c.label;
        EXPECT_LT(written, 2 * static_cast<long long>(png.size())) << c.label << ": the picture was written "
                                                                    << written / png.size() << " times";
        // The earlier saves are as they were, and no scratch file is left.
        std::string earlier;
        ASSERT_TRUE(readWholeFile(dir / c.takenName(1000), earlier));
        EXPECT_EQ(earlier, "earlier 1000");
        // 1000 earlier files plus the new one; a scratch file left behind would make it 1002.
        EXPECT_EQ(namesIn(dir).size(), 1001u) << c.label;
    }
    g_object_unref(texture);
}

TEST(MainLoopNeverWaits, WhenEveryNameIsTakenNothingIsWrittenOrReplaced) {
    test::TempFolder folder;
    const std::filesystem::path dir = folder.path() / "Pictures";
    std::filesystem::create_directories(dir);
    // Every name the generator gives for 1 to 3 already exists, so the write must fail without
    // touching them.
    for (int n = 1; n <= 3; ++n) std::ofstream(dir / ("p-" + std::to_string(n))) << n;
    EXPECT_FALSE(writeNewFileUnderFreeName(dir, [](int n) { return "p-" + std::to_string(n); }, 3, "new"));
    EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"p-1", "p-2", "p-3"}));
    std::string kept;
    ASSERT_TRUE(readWholeFile(dir / "p-2", kept));
    EXPECT_EQ(kept, "2");
}

// Each case's work runs on a worker, and its answer must come later, on the main thread. ok must
// be false for any throw and true when nothing is thrown.
TEST(MainLoopNeverWaits, WorkThatThrowsAnswersFailureAndTheProcessLives) {
    const std::thread::id mainThread = std::this_thread::get_id();
    struct Outcome {
        bool answered = false;
        bool ok = true;
        bool onMainThread = false;
    };
    struct Case {
        const char* label;
        std::function<void()> work;
        bool ok;
    };
    const Case cases[] = {
        {"std::exception", [] { throw std::runtime_error("boom"); }, false},
        {"anything else", [] { throw 36; }, false},
        {"a failed allocation", [] { throw std::bad_alloc(); }, false},
        {"no exception", [] {}, true},
    };
    test::LogCapture log;
    for (const Case& c : cases) {
        Outcome outcome;
        // outcome is captured by reference and stays alive across runUntil, which waits for
        // answered.
        runOnWorker(c.label, c.work, [&](bool ok) {
            outcome = {true, ok, std::this_thread::get_id() == mainThread};
        });
        EXPECT_FALSE(outcome.answered) << c.label << ": answered inside the call";
        ASSERT_TRUE(test::runUntil([&] { return outcome.answered; }, 20s)) << c.label;
        EXPECT_EQ(outcome.ok, c.ok) << c.label;
        EXPECT_TRUE(outcome.onMainThread) << c.label;
    }
    // A thrown value that is no std::exception has no what(), so a fixed phrase stands in for its
    // message.
    EXPECT_TRUE(log.contains("std::exception failed on its worker thread: boom"));
    EXPECT_TRUE(log.contains("anything else failed on its worker thread: an exception that is not a std::exception"));

    // A work with a result answers nothing in its place.
    std::optional<std::optional<int>> result;
    // computeOnWorker answers nullopt when the work throws and the value otherwise.
    computeOnWorker<int>("a count", []() -> int { throw std::runtime_error("no count"); },
                         [&](std::optional<int> value) { result = value; });
    ASSERT_TRUE(test::runUntil([&] { return result.has_value(); }, 20s));
    EXPECT_EQ(*result, std::nullopt);
    // Cleared so the next wait sees only the fresh answer, not the one from the throwing case.
    result.reset();
    computeOnWorker<int>("a count", [] { return 36; }, [&](std::optional<int> value) { result = value; });
    ASSERT_TRUE(test::runUntil([&] { return result.has_value(); }, 20s));
    EXPECT_EQ(*result, 36);

    // An answer that throws is logged; the loop goes on to the next.
    bool next = false;
    runOnWorker("a throwing answer", [] {}, [](bool) { throw std::logic_error("answer failed"); });
    // Queued after the throwing answer; next being set shows that the earlier throw did not stop
    // later answers.
    runOnWorker("the next", [] {}, [&](bool) { next = true; });
    EXPECT_TRUE(test::runUntil([&] { return next; }, 20s));
    EXPECT_TRUE(log.contains("a throwing answer: the answer failed: answer failed"));
}

// Only leading bytes decide the extension. Headers cut short, a RIFF header of another form, and
// text that is not svg all give nullopt.
TEST(ImageSignatures, ExtensionFromTheFirstBytesOnly) {
    struct Case {
        std::string bytes;
        std::optional<std::string> extension;
    };
    const Case cases[] = {
        {"\x89PNG\r\n\x1a\n" "rest need not decode"s, "png"},
        {"\xff\xd8\xff\xe0" "JFIF"s, "jpg"},
        {"GIF89a..."s, "gif"},
        {"GIF87a"s, "gif"},
        {"RIFF\x10\0\0\0" "WEBPVP8 "s, "webp"},
        {"RIFF\x10\0\0\0" "WAVEfmt "s, std::nullopt},
        {"BM\x36\0\0\0"s, "bmp"},
        {"II*\0"s, "tiff"},
        {"MM\0*"s, "tiff"},
        {"\0\0\1\0\1\0"s, "ico"},
        {"\0\0\0\x1c" "ftypavif"s, "avif"},
        {"\xef\xbb\xbf" "  <?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"s, "svg"},
        {"<svg/>"s, "svg"},
        {"<html><body>not found</body></html>"s, std::nullopt},
        {"plain text"s, std::nullopt},
        {""s, std::nullopt},
        {"\x89PNG"s, std::nullopt},
        {"GIF8"s, std::nullopt},
        {"\xff\xd8"s, std::nullopt},
    };
    // PrintToString escapes zero and high bytes, so a failing case's input is readable in the
    // message.
    for (const Case& c : cases) EXPECT_EQ(imageExtensionOf(c.bytes), c.extension) << testing::PrintToString(c.bytes);
}
