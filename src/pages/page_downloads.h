#pragma once
// What pages download (links with a download attribute, blob: and data:
// addresses, answers the engine cannot show): saved whole into the user's
// Download folder under a name that never replaces an existing file, and a
// toast on the window says the file's name once it is saved, or that the
// download failed.
//
// The engine writes into a hidden scratch file beside the target; once the
// download has finished, the file is fsynced and linked in under its name
// (link() never replaces a file: a taken name moves on to "name (2).ext"),
// so a crash or a full disk never leaves a half file under the real name.
#include <webkit/webkit.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A file name from what the page or the server suggests: its last path
// element, without control characters and leading dots, at most 200 bytes
// (cut at a character boundary, keeping the extension); "download" when
// nothing is left.
std::string downloadFileName(std::string_view suggested);

// The n-th name tried for `name` (n ≥ 1): "name.ext", "name (2).ext", ...
std::string downloadNameCandidate(const std::string& name, int n);

// Links the finished `scratch` file into `folder` under the first free
// candidate of `name` and removes the scratch name; the file's path, or
// nothing (logged) when it could not be linked in.
std::optional<std::filesystem::path> linkInDownload(const std::filesystem::path& scratch,
                                                    const std::filesystem::path& folder, const std::string& name);

// Whether a navigation goes to content the page made itself (a blob: or
// data: address): never shown as a page, it is downloaded.
bool isPageContentDownload(WebKitNavigationAction* action);
bool isPageContentAddress(std::string_view address);

// Saves every download of `session` as above (once per session).
void handleDownloads(WebKitNetworkSession* session);

// Tests: called with the saved file (or nothing, and the suggested name, on
// failure) after the toast is shown.
using DownloadObserver = std::function<void(const std::optional<std::filesystem::path>& saved, const std::string& name)>;
void setDownloadObserverForTests(DownloadObserver observer);

}  // namespace velmora
