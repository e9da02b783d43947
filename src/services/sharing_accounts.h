// The sharing accounts' record ("authListCache.plist"): its records, and the
// file read and written as an XML property list. Kept apart from the share
// sheet so the file's reader needs no toolkit.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velmora {

struct SharingAccount {
    std::string title;
    long long type = 0;
    std::string username;
    bool operator==(const SharingAccount&) const = default;
};

// "authListCache.plist" in the temporary folder.
std::filesystem::path sharingAccountsFile();
// The records of the file; an empty list when it is missing or unreadable.
std::vector<SharingAccount> readSharingAccounts(const std::filesystem::path& file);
// The XML property-list array of the records.
std::string sharingAccountsPlist(const std::vector<SharingAccount>& accounts);

}  // namespace velmora
