/*
 * Lists the folders where the web-process extension module may be and picks the first that holds
 * the module file. A test override, kept in a function-local static, replaces the whole list with
 * one folder. Otherwise the list is built from the running program's own path and the configured
 * install folder.
 */
#include "platform/web_extension_folder.h"

#include <system_error>

#ifndef VELMORA_INSTALL_EXTENSION_DIR
#define VELMORA_INSTALL_EXTENSION_DIR ""
#endif

namespace velmora {

namespace {

// A function-local static, so the override exists before its first use and lasts for the whole
// process.
std::optional<std::filesystem::path>& overridden() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

std::optional<std::filesystem::path> programFolder() {
    std::error_code error;
    // On Linux this link names the running executable. The error_code form reports failure through
    // `error` instead of throwing.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return std::nullopt;
    return program.parent_path();
}

}  // namespace

std::vector<std::filesystem::path> webExtensionCandidateFolders() {
    // With an override, that one folder is returned whether or not it holds the module.
    if (overridden()) return {*overridden()};
    std::vector<std::filesystem::path> out;
    if (auto folder = programFolder()) {
        out.push_back(*folder / "web-extension");
        // lexically_normal folds the "..": for example, /opt/v/bin becomes
        // /opt/v/lib/velmora/web-extension.
        out.push_back((*folder / ".." / "lib" / "velmora" / "web-extension").lexically_normal());
    }
    // The macro defaults to an empty text, and an empty install folder adds no candidate.
    if (const std::string installed = VELMORA_INSTALL_EXTENSION_DIR; !installed.empty()) out.emplace_back(installed);
    return out;
}

std::optional<std::filesystem::path> findWebExtensionFolder() {
    for (const std::filesystem::path& folder : webExtensionCandidateFolders()) {
        std::error_code error;
        // An unreadable path counts as no match and the search goes on, because the error_code
        // overload does not throw.
        if (std::filesystem::is_regular_file(folder / kWebExtensionFileName, error)) return folder;
    }
    return std::nullopt;
}

void overrideWebExtensionFolder(std::optional<std::filesystem::path> folder) { overridden() = std::move(folder); }

}  // namespace velmora
