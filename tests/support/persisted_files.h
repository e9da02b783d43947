#pragma once
// Every file the app keeps between runs, written and read back through the
// app's own writers and loaders, for the crash and disk-full tests. A file's
// "state" is a number n: state n is what the n-th write of a test leaves, and
// each write's value is checkable byte for byte, so a torn file or a mix of
// two writes never passes for a state.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

enum class PersistedFile {
    UserDefaults,  // the defaults store (a growing value beside keys left alone)
    RecordList,    // the push-message record list
    AccountRecord, // the sharing accounts list
    ContactMap,    // the contact-number map
    LaunchImage,   // the launch advertisement image with its link
    SavedPicture,  // pictures saved under new names (never over a file)
};

const std::vector<PersistedFile>& allPersistedFiles();
const char* persistedFileName(PersistedFile file);
std::optional<PersistedFile> persistedFileNamed(const std::string& name);

// The value of write n: "n=<n>;" and a filler that grows with n up to `cap`
// bytes.
constexpr size_t kValueCap = 300000;
std::string persistedValue(long n, size_t cap = kValueCap);
// The n of a value persistedValue(n, cap) made, or nothing for anything else
// (a cut or altered value included).
std::optional<long> persistedValueNumber(const std::string& value, size_t cap = kValueCap);

// Points the app's folders and user defaults at `root` (nothing written).
void usePersistedFilesRoot(const std::filesystem::path& root);
// Writes what the later writes must leave alone (state 0).
void writePersistedBaseline(PersistedFile file);
// Write n through the app's own writer; false when the writer said it failed.
bool writePersistedState(PersistedFile file, long n);

// The state found on disk, read with the app's own loader; nothing with
// `problem` set when the file is missing, unreadable, torn, or lost what the
// baseline put there. For SavedPicture: the number of pictures, each of
// which must be whole.
std::optional<long> readPersistedState(PersistedFile file, std::string& problem);

// Stores a text of the test's choosing where the writes above put their
// values (for the launch image: as its link); false when the writer refused
// it. Not for SavedPicture.
bool writePersistedText(PersistedFile file, const std::string& text);
// That text as the app's loader reads it back; nothing with `problem` set
// when the file does not load or lost its baseline.
std::optional<std::string> readPersistedText(PersistedFile file, std::string& problem);

// The files a write of `file` touches (for clean-up and listing).
std::vector<std::filesystem::path> persistedFolders();

}  // namespace velmora::test
