// fuzz max_len: 1048576 (a 1 MiB file)
// The sharing accounts' record ("authListCache.plist"): any bytes as the
// stored file, read, written back as a property list and read again.
#include "services/sharing_accounts.h"
#include "support/fuzz_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<SharingAccount> accounts = readSharingAccounts(fuzz::scratchFile("authListCache.plist", bytes));
    const std::string written = sharingAccountsPlist(accounts);
    const std::vector<SharingAccount> again = readSharingAccounts(fuzz::scratchFile("authListCache.plist", written));
    if (again.size() != accounts.size()) {
        fuzz::finding("sharing accounts: %zu records written, %zu read back", accounts.size(), again.size());
    }
    return 0;
}
