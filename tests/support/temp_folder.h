#pragma once
// A fresh temporary folder per test, removed afterwards, with the app's
// folders and user defaults pointed into it.
#include "platform/app_folders.h"
#include "platform/user_defaults.h"

#include <filesystem>
#include <string>

namespace velmora::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return root_; }
    // Writes a file below the folder (creating parents) and returns its path.
    std::filesystem::path write(const std::string& relative, const std::string& bytes) const;

private:
    std::filesystem::path root_;
};

// A TempFolder that is also the app's world: bundle at <root>/bundle, the
// writable folders below <root>, and the standard user defaults in
// <root>/defaults.json.
//
// The web engine's data and cache folders outlive the sandbox: the shared
// network process may still hold files in them after the test (its session
// ends later, on its own time), and removing them under it made it crash.
// They are moved into the process's temporary folder instead, which goes at
// exit once every process below has ended.
class AppSandbox : public TempFolder {
public:
    AppSandbox();
    ~AppSandbox();
    std::filesystem::path bundle() const { return path() / "bundle"; }
    std::filesystem::path documents() const { return path() / "Documents"; }
    std::filesystem::path writeBundleFile(const std::string& name, const std::string& bytes) const {
        return write("bundle/" + name, bytes);
    }
    std::filesystem::path writeDocumentsFile(const std::string& name, const std::string& bytes) const {
        return write("Documents/" + name, bytes);
    }
};

}  // namespace velmora::test
