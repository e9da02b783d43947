#pragma once
// Where the app's web-process extension (the module WebKit loads into each of
// its web processes) is: beside the running program in the build tree, or
// where `cmake --install` puts it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The module's file name inside its folder.
inline constexpr const char* kWebExtensionFileName = "libvelmora-web-extension.so";

// The folders looked in, first match wins: "web-extension" beside the program
// (the build tree), "../lib/velmora/web-extension" from the program's folder
// (an installed tree, wherever it was moved), and the configured install
// prefix's "lib/velmora/web-extension".
std::vector<std::filesystem::path> webExtensionCandidateFolders();

// The first candidate folder holding the module, or nothing.
std::optional<std::filesystem::path> findWebExtensionFolder();

// Tests: look only in `folder` (nothing: back to the candidates).
void overrideWebExtensionFolder(std::optional<std::filesystem::path> folder);

}  // namespace velmora
