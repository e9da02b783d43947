/*
 * Drives each kind of file the app keeps through the app's own writers and loaders, so crash and
 * disk-full tests can name a state by a number. usePersistedFilesRoot points the folders and
 * defaults at a test root. writePersistedBaseline lays down state 0 with content that later writes
 * must not disturb. writePersistedState(n) saves write n and runs the main loop until the
 * asynchronous save has ended. readPersistedState reloads from disk, checks that the baseline
 * survived and recovers n by regenerating the expected bytes, so a cut or mixed write shows as a
 * problem rather than a state.
 */
#include "support/persisted_files.h"

#include "platform/app_folders.h"
#include "platform/image_fetch.h"
#include "platform/kept_file.h"
#include "platform/sdk/sharing_sdk.h"
#include "platform/user_defaults.h"
#include "plugin/contact_id_map.h"
#include "services/ge_tui_tool.h"
#include "services/launch_image_refresh.h"
#include "services/share_sheet.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace velmora::test {
namespace fs = std::filesystem;

namespace {

// Used as the appsid for every launch-image store and lookup, so writes and reads meet on the same
// image file and link key.
constexpr const char* kAppsid = "7";
// The one defaults key that UserDefaults state and text writes change; while it is absent the
// state reads as 0.
constexpr const char* kGrowingKey = "growing";
// The readers look for this account type with username "stable" to prove the baseline survived;
// the growing type carries each write's value in its username.
constexpr int kStableAccountType = 6;
constexpr int kGrowingAccountType = 1;
// The baseline record plus at most 39 written ones; older written records are dropped from index
// 1.
constexpr size_t kRecordListCap = 40;
// Values in lists that are rewritten whole stay small, so that a few hundred
// writes stay quick.
constexpr size_t kListValueCap = 4000;
// The filler reaches this cap from n=2 on, since 64+2*97=258 exceeds 200.
constexpr size_t kContactValueCap = 200;

// The keys of the defaults file that no write of these tests touches.
const std::vector<std::pair<std::string, std::string>>& stableDefaults() {
    // The third value mixes non-ASCII text and quotes, so the baseline check fails unless the
    // writer's escaping round-trips.
    static const std::vector<std::pair<std::string, std::string>> keys = {
        {"stable-a", "left alone"}, {"myappsid", "7"}, {"stable-c", "中文 \"quoted\""}};
    return keys;
}

// Sits beside the defaults file, so it follows whatever root usePersistedFilesRoot set.
fs::path contactMapFile() { return appFolders().defaultsFile.parent_path() / "contact_ids.json"; }

// A picture whose pixels all follow from n; its first pixel holds n.
std::string pngFor(long n) {
    // The width runs from 16 to 271 with n%256, so consecutive pictures differ in size.
    const int width = 16 + static_cast<int>(n % 256), height = 48;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    // Fixed arithmetic seeded from n makes pngFor(n) deterministic, so pictureNumber can
    // regenerate it exactly.
    std::uint32_t noise = static_cast<std::uint32_t>(n) * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) {
            noise = noise * 1664525u + 1013904223u;
            pixels[y * stride + x] = static_cast<guchar>(noise >> 24);
        }
    }
    // Only the low 24 bits of n are kept, so pictureNumber recovers n only for 0..16777215.
    pixels[0] = static_cast<guchar>(n >> 16);
    pixels[1] = static_cast<guchar>(n >> 8);
    pixels[2] = static_cast<guchar>(n);
    gchar* buffer = nullptr;
    gsize size = 0;
    // The byte comparison in pictureNumber relies on this encoding giving the same bytes for the
    // same n; a failed save leaves buffer null and yields an empty string.
    gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    std::string out(buffer ? buffer : "", size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

// The n of a picture file pngFor(n) wrote, checked pixel for pixel.
std::optional<long> pictureNumber(const fs::path& file, std::string& problem) {
    GError* error = nullptr;
    // A missing, cut or non-image file fails here, and the GError text goes into problem.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(file.c_str(), &error);
    if (!pixbuf) {
        problem = file.filename().string() + " does not decode: " + (error ? error->message : "unknown");
        g_clear_error(&error);
        return std::nullopt;
    }
    const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    // n is rebuilt from the first pixel's three bytes; for example, RGB (0,1,44) gives 256+44=300.
    const long n = (long(pixels[0]) << 16) | (long(pixels[1]) << 8) | long(pixels[2]);
    g_object_unref(pixbuf);
    std::string bytes;
    // Decoding alone accepts any PNG, so the whole file is compared with a fresh pngFor(n). This
    // rejects a different or partly written picture whose first pixel happens to read as some n.
    if (!readWholeFile(file, bytes) || bytes != pngFor(n)) {
        problem = file.filename().string() + " is not the picture of write " + std::to_string(n);
        return std::nullopt;
    }
    return n;
}

// The cap must equal the one the value was written with, or every value fails the comparison in
// persistedValueNumber.
std::optional<long> numberOrProblem(const std::string& value, const std::string& what, std::string& problem,
                                    size_t cap = kValueCap) {
    auto n = persistedValueNumber(value, cap);
    if (!n) problem = what + " holds a value no write made (" + std::to_string(value.size()) + " bytes)";
    return n;
}

// The file a write of `file` saves off the main loop, if any.
std::optional<fs::path> keptPathOf(PersistedFile file) {
    // LaunchImage maps to the defaults file because its link is kept there under
    // launchImageLinkKey; SavedPicture has no kept file to wait on.
    switch (file) {
    case PersistedFile::UserDefaults:
    case PersistedFile::LaunchImage: return appFolders().defaultsFile;
    case PersistedFile::RecordList: return GeTuiTool::recordListPath();
    case PersistedFile::AccountRecord: return sharingAccountsFile();
    case PersistedFile::ContactMap: return contactMapFile();
    case PersistedFile::SavedPicture: return std::nullopt;
    }
    return std::nullopt;
}

// Runs the main loop until the asynchronous saves of `file` (and of the
// defaults, which every kind touches) have ended; false when one failed.
bool waitForSaves(PersistedFile file) {
    // The defaults file comes first for every kind; for UserDefaults and LaunchImage it is listed
    // twice.
    std::vector<fs::path> paths = {appFolders().defaultsFile};
    if (auto path = keptPathOf(file)) paths.push_back(*path);
    bool ok = true;
    // Each path blocks the default main context, dispatching whatever is ready, until that kept
    // file reports settled.
    for (const fs::path& path : paths) {
        while (!keptFileSettled(path)) g_main_context_iteration(nullptr, TRUE);
        // ok is combined after the wait, so a failure on one path still lets the later paths
        // finish saving before returning.
        ok = ok && !keptFileFailed(path);
    }
    return ok;
}

bool stableDefaultsKept(const UserDefaults& defaults, std::string& problem) {
    for (const auto& [key, value] : stableDefaults()) {
        // The first changed or missing key stops the check and is named in problem.
        if (defaults.stringForKey(key) != value) {
            problem = "the defaults lost \"" + key + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace

const std::vector<PersistedFile>& allPersistedFiles() {
    // The order in which tests iterate the kinds; persistedFileNamed searches it too.
    static const std::vector<PersistedFile> all = {PersistedFile::UserDefaults, PersistedFile::RecordList,
                                                   PersistedFile::AccountRecord, PersistedFile::ContactMap,
                                                   PersistedFile::LaunchImage, PersistedFile::SavedPicture};
    return all;
}

const char* persistedFileName(PersistedFile file) {
    switch (file) {
    case PersistedFile::UserDefaults: return "UserDefaults";
    case PersistedFile::RecordList: return "RecordList";
    case PersistedFile::AccountRecord: return "AccountRecord";
    case PersistedFile::ContactMap: return "ContactMap";
    case PersistedFile::LaunchImage: return "LaunchImage";
    case PersistedFile::SavedPicture: return "SavedPicture";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

std::optional<PersistedFile> persistedFileNamed(const std::string& name) {
    for (PersistedFile file : allPersistedFiles()) {
        // An exact, case-sensitive match against persistedFileName; unknown names give nothing.
        if (name == persistedFileName(file)) return file;
    }
    return std::nullopt;
}

std::string persistedValue(long n, size_t cap) {
    std::string value = "n=" + std::to_string(n) + ";";
    // For example, n=2 with the default cap fills "n=2;" out to 258 bytes, while the same n with
    // cap 200 stops at 200.
    const size_t filler = std::min<size_t>(64 + static_cast<size_t>(n) * 97, cap);
    // The 18 characters include quotes, a backslash, angle brackets, an ampersand, a newline and a
    // tab, so each store's escaping is exercised.
    static constexpr char kPattern[] = "abcdefghij\"'\\<>&\n\t";
    // Starting the pattern at offset n makes values of different n differ even once both reach the
    // cap; a prefix already as long as filler gets no filler.
    for (size_t i = 0; value.size() < filler; ++i) value += kPattern[(i + static_cast<size_t>(n)) % (sizeof kPattern - 1)];
    return value;
}

std::optional<long> persistedValueNumber(const std::string& value, size_t cap) {
    // Anything not starting with "n=" is rejected before parsing.
    if (value.rfind("n=", 0) != 0) return std::nullopt;
    long n = 0;
    const char* first = value.data() + 2;
    auto [end, ec] = std::from_chars(first, value.data() + value.size(), n);
    // Rejects values with no digits, values that overflow long, and negative numbers.
    if (ec != std::errc() || end == first || n < 0) return std::nullopt;
    // Rebuilding the full value and comparing it catches truncation, a tail from another write, or
    // any changed byte.
    if (value != persistedValue(n, cap)) return std::nullopt;
    return n;
}

void usePersistedFilesRoot(const fs::path& root) {
    // Both folder arguments lie under root, so no file outside root is used.
    AppFolders folders = AppFolders::underRoot(root, root / "bundle");
    folders.create();
    // Created here so SavedPicture writes have a folder and the scan in readPersistedState finds
    // one.
    fs::create_directories(folders.pictures);
    // setAppFolders comes before resetStandard, so the standard defaults and every later
    // appFolders() lookup use the new root.
    setAppFolders(folders);
    UserDefaults::resetStandard(folders.defaultsFile);
}

void writePersistedBaseline(PersistedFile file) {
    // Every kind gets the stable defaults, since both readers check them whatever the kind.
    for (const auto& [key, value] : stableDefaults()) UserDefaults::standard().setString(key, value);
    switch (file) {
    case PersistedFile::RecordList:
        // This record must stay first; the trim in writePersistedState erases from index 1 to keep
        // it.
        GeTuiTool::saveToFileArchiver(nlohmann::json::array({{{"stable", "kept"}}}), GeTuiTool::recordListPath());
        break;
    case PersistedFile::AccountRecord:
        // The readers require this account with username "stable" for every later state.
        userInfoUpdateHandler(sdk::SharingUserInfo{kStableAccountType, "stable"});
        break;
    case PersistedFile::ContactMap: {
        ContactIdMap map(contactMapFile());
        // The readers expect this pair at contact number 1.
        map.numberFor("book", "stable");
        map.save();
        break;
    }
    default: break;
    }
    // Waits so that state 0 is on disk before the first numbered write.
    waitForSaves(file);
}

bool writePersistedState(PersistedFile file, long n) {
    // Each writer saves off the main loop: the write counts once its save
    // has ended (a kill may land at any moment of it).
    switch (file) {
    case PersistedFile::UserDefaults: {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setString(kGrowingKey, persistedValue(n));
        if (!waitForSaves(file)) return false;
        // The value is read back through a fresh UserDefaults on the same file, so the comparison
        // sees what the disk holds rather than the in-memory store.
        return UserDefaults(defaults.file()).stringForKey(kGrowingKey) == persistedValue(n);
    }
    case PersistedFile::RecordList: {
        nlohmann::json list = GeTuiTool::loadFromFileUnarchiver(GeTuiTool::recordListPath());
        // The key is title<n>, for example title5, and the value caps at 4000 bytes, reached from
        // n=41 on (64+41*97=4041). The trim below then takes 41 entries back to 40 by erasing
        // index 1.
        list.push_back({{"title" + std::to_string(n), persistedValue(n, kListValueCap)}});
        while (list.size() > kRecordListCap) list.erase(list.begin() + 1);
        // queued is taken first, but the wait still runs, so no save is left in flight when false
        // comes back.
        const bool queued = GeTuiTool::saveToFileArchiver(list, GeTuiTool::recordListPath());
        return waitForSaves(file) && queued;
    }
    case PersistedFile::AccountRecord: {
        userInfoUpdateHandler(sdk::SharingUserInfo{kGrowingAccountType, persistedValue(n)});
        if (!waitForSaves(file)) return false;
        for (const SharingAccount& account : readSharingAccounts(sharingAccountsFile())) {
            // The first account of the growing type decides; if there is none, the write counts as
            // failed.
            if (account.type == kGrowingAccountType) return account.username == persistedValue(n);
        }
        return false;
    }
    case PersistedFile::ContactMap: {
        ContactIdMap map(contactMapFile());
        // Each call adds the next contact number. With the baseline at 1, write n is expected at
        // n+1 (write 3 at number 4), which holds only when writes run 1, 2, 3 and so on against
        // one map.
        map.numberFor("book", persistedValue(n, kContactValueCap));
        map.save();
        if (!waitForSaves(file)) return false;
        return ContactIdMap(contactMapFile()).placeOf(n + 1).has_value();
    }
    case PersistedFile::LaunchImage: {
        // The link carries n, so readPersistedState can check that it belongs to the image whose
        // first pixel holds n.
        const bool stored = storeLaunchImage(kAppsid, pngFor(n), "http://127.0.0.1/ad?" + std::to_string(n));
        return waitForSaves(file) && stored;
    }
    case PersistedFile::SavedPicture:
        // Succeeds only when saveUnderNewName returns a path; there is no kept file for pictures
        // to wait on.
        return saveUnderNewName(appFolders().pictures, "image", "png", pngFor(n)).has_value();
    }
    return false;
}

std::optional<long> readPersistedState(PersistedFile file, std::string& problem) {
    const UserDefaults defaults(appFolders().defaultsFile);
    std::error_code ec;
    // The error_code overload reports a missing file or folder as a problem instead of throwing.
    if (!fs::exists(appFolders().defaultsFile, ec)) {
        problem = "the defaults file is gone";
        return std::nullopt;
    }
    // Every kind fails first on a lost baseline default.
    if (!stableDefaultsKept(defaults, problem)) return std::nullopt;
    switch (file) {
    case PersistedFile::UserDefaults: {
        auto value = defaults.stringForKey(kGrowingKey);
        // No growing key means no write has landed yet: state 0.
        if (!value) return 0;
        return numberOrProblem(*value, "the growing default", problem);
    }
    case PersistedFile::RecordList: {
        const nlohmann::json list = GeTuiTool::loadFromFileUnarchiver(GeTuiTool::recordListPath());
        // The baseline record must still be first, whatever was trimmed after it.
        if (list.empty() || list.front() != nlohmann::json({{"stable", "kept"}})) {
            problem = "the record list lost its first record";
            return std::nullopt;
        }
        long last = 0;
        for (size_t i = 1; i < list.size(); ++i) {
            // Each written record is a one-key object; only its first key and value are read.
            const auto record = list[i].begin();
            auto n = record.value().is_string()
                         ? numberOrProblem(record.value().get<std::string>(), "a record", problem, kListValueCap)
                         : std::nullopt;
            // last == 0 lets the first written record carry any n, since trimming drops older
            // ones. After that each n must be one more than the one before, so 7, 8, 9 passes and
            // 7, 9 fails.
            if (!n || record.key() != "title" + std::to_string(*n) || (last != 0 && *n != last + 1)) {
                // Keeps numberOrProblem's more specific message when it already set one.
                if (problem.empty()) problem = "the record list is out of order";
                return std::nullopt;
            }
            last = *n;
        }
        // Returns 0 when the list holds only the baseline record.
        return last;
    }
    case PersistedFile::AccountRecord: {
        const auto accounts = readSharingAccounts(sharingAccountsFile());
        bool stable = false;
        // With no growing account this stays 0; if several accounts have that type, the last one
        // decides.
        std::optional<long> growing = 0;
        for (const SharingAccount& account : accounts) {
            // The last account of the stable type decides whether the baseline counts as kept.
            if (account.type == kStableAccountType) stable = account.username == "stable";
            if (account.type == kGrowingAccountType) growing = numberOrProblem(account.username, "the account", problem);
        }
        if (!stable) {
            problem = "the account record lost its first account";
            return std::nullopt;
        }
        return growing;
    }
    case PersistedFile::ContactMap: {
        const ContactIdMap map(contactMapFile());
        // Number 1 must still hold the baseline pair.
        if (map.placeOf(1) != std::make_pair(std::string("book"), std::string("stable"))) {
            problem = "the contact map lost its first contact";
            return std::nullopt;
        }
        long last = 0;
        // Walks numbers 2, 3 and on until one is missing; number k must hold the value of write
        // k-1.
        while (auto place = map.placeOf(last + 2)) {
            auto n = numberOrProblem(place->second, "a contact", problem, kContactValueCap);
            if (!n || *n != last + 1) {
                if (problem.empty()) problem = "the contact map is out of order";
                return std::nullopt;
            }
            last = *n;
        }
        return last;
    }
    case PersistedFile::LaunchImage: {
        const fs::path image = launchImageFile(kAppsid);
        const auto link = defaults.stringForKey(launchImageLinkKey(kAppsid));
        if (!fs::exists(image, ec)) {
            if (link) problem = "a link without its image";
            // No image and no link together mean state 0.
            return link ? std::nullopt : std::optional<long>(0);
        }
        auto n = pictureNumber(image, problem);
        if (!n) return std::nullopt;
        // The image's own link, or none while it was being changed: never
        // another image's link.
        if (link && *link != "http://127.0.0.1/ad?" + std::to_string(*n)) {
            problem = "the link " + link.value_or("(none)") + " does not go with image " + std::to_string(*n);
            return std::nullopt;
        }
        return n;
    }
    case PersistedFile::SavedPicture: {
        long count = 0;
        // With the error_code overload, an unreadable or missing folder yields no entries, so it
        // counts 0 pictures.
        for (const auto& entry : fs::directory_iterator(appFolders().pictures, ec)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind('.', 0) == 0) continue;  // unfinished scratch files are hidden
            // Any visible file that is not an exact pngFor picture fails the whole read.
            if (!pictureNumber(entry.path(), problem)) return std::nullopt;
            ++count;
        }
        return count;
    }
    }
    return std::nullopt;
}

bool writePersistedText(PersistedFile file, const std::string& text) {
    bool saved = false;
    switch (file) {
    case PersistedFile::UserDefaults:
        // Marked saved without checking; the wait below decides the result.
        UserDefaults::standard().setString(kGrowingKey, text);
        saved = true;
        break;
    case PersistedFile::RecordList: {
        nlohmann::json list = GeTuiTool::loadFromFileUnarchiver(GeTuiTool::recordListPath());
        // Appended under the plain key "title" without trimming; readPersistedText reads the last
        // record.
        list.push_back({{"title", text}});
        saved = GeTuiTool::saveToFileArchiver(list, GeTuiTool::recordListPath());
        break;
    }
    case PersistedFile::AccountRecord:
        userInfoUpdateHandler(sdk::SharingUserInfo{kGrowingAccountType, text});
        saved = true;
        break;
    case PersistedFile::ContactMap: {
        ContactIdMap map(contactMapFile());
        map.numberFor("book", text);
        map.save();
        saved = waitForSaves(file);
        break;
    }
    // A fixed picture, pngFor(1), with the text stored as its link.
    case PersistedFile::LaunchImage: saved = storeLaunchImage(kAppsid, pngFor(1), text); break;
    case PersistedFile::SavedPicture: return false;
    }
    // What is read back must come from the disk.
    return waitForSaves(file) && saved;
}

std::optional<std::string> readPersistedText(PersistedFile file, std::string& problem) {
    const UserDefaults defaults(appFolders().defaultsFile);
    if (!stableDefaultsKept(defaults, problem)) return std::nullopt;
    switch (file) {
    // An absent key reads as "(none)".
    case PersistedFile::UserDefaults: return defaults.stringForKey(kGrowingKey).value_or("(none)");
    case PersistedFile::RecordList: {
        const nlohmann::json list = GeTuiTool::loadFromFileUnarchiver(GeTuiTool::recordListPath());
        if (list.empty() || list.front() != nlohmann::json({{"stable", "kept"}})) {
            problem = "the record list lost its first record";
            return std::nullopt;
        }
        const nlohmann::json& last = list.back();
        // A last record without a string title, including the baseline record itself, reads as
        // "(none)".
        return last.contains("title") && last["title"].is_string() ? last["title"].get<std::string>() : "(none)";
    }
    case PersistedFile::AccountRecord: {
        std::optional<std::string> text = "(none)";
        bool stable = false;
        for (const SharingAccount& account : readSharingAccounts(sharingAccountsFile())) {
            if (account.type == kStableAccountType) stable = account.username == "stable";
            // The last account of the growing type supplies the text.
            if (account.type == kGrowingAccountType) text = account.username;
        }
        if (!stable) problem = "the account record lost its first account";
        return stable ? text : std::nullopt;
    }
    case PersistedFile::ContactMap: {
        const ContactIdMap map(contactMapFile());
        if (!map.placeOf(1)) {
            problem = "the contact map lost its first contact";
            return std::nullopt;
        }
        const auto place = map.placeOf(2);
        // Number 2 is the first contact added after the baseline, so it holds the text only when
        // that write was the map's first.
        return place ? place->second : "(none)";
    }
    case PersistedFile::LaunchImage:
        return defaults.stringForKey(launchImageLinkKey(kAppsid)).value_or("(none)");
    case PersistedFile::SavedPicture: return std::nullopt;
    }
    return std::nullopt;
}

std::vector<fs::path> persistedFolders() {
    const AppFolders& f = appFolders();
    // The folder holding the defaults file is listed rather than the file itself.
    return {f.defaultsFile.parent_path(), f.documents, f.caches, f.temporary, f.pictures};
}

}  // namespace velmora::test
