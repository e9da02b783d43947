#pragma once
// Folders a test or benchmark process owns for its life: its temporary
// folder, and a short one for its sockets. Each holds an "owner" file naming
// the process (its id and start time), so that a later run can tell a folder
// whose process crashed (or was killed) from one still in use, and remove it.
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::test {

// Makes a new folder `base`/`prefix`XXXXXX owned by this process; nothing
// when it cannot be made.
std::optional<std::filesystem::path> makeOwnedFolder(const std::filesystem::path& base, const std::string& prefix);

// Removes the folders `base`/`prefix`* whose owning process is gone. Folders
// without an owner file (or not yet given one) are left alone. Returns how
// many were removed.
int removeAbandonedFolders(const std::filesystem::path& base, const std::string& prefix);

// Whether the process that made `folder` with makeOwnedFolder still runs.
bool folderOwnerAlive(const std::filesystem::path& folder);

// The base of this process's socket folder: short whatever TMPDIR is, since a
// socket's path must fit in 108 bytes.
std::filesystem::path socketBase();
// This process's socket folder (set up before main); socketBase() until then.
std::filesystem::path socketFolder();
void setSocketFolder(const std::filesystem::path& folder);

}  // namespace velmora::test
