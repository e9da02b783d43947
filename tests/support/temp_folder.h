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

protected:
    // The folder stays where it is when this goes; the process's temporary
    // folder, which holds it, goes at exit.
    void keepUntilExit() { kept_ = true; }

private:
    std::filesystem::path root_;
    bool kept_ = false;
};

// A TempFolder that is also the app's world: bundle at <root>/bundle, the
// writable folders below <root>, and the standard user defaults in
// <root>/defaults.json.
//
// The sandbox stays in place until the process's temporary folder goes at
// exit, once every process below has ended: the engine's processes outlive
// the test on their own time. The shared network process may still hold
// files in its data and cache folders (removing them under it made it
// crash), and a web process whose launch was under way as the test ended
// binds those folders into its sandbox (moving them away made the launch
// fail, which WebKit answers by aborting the test process).
class AppSandbox : public TempFolder {
public:
    AppSandbox();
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
