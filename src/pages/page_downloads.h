#pragma once
// What pages download (links with a download attribute, blob: and data:
// addresses, answers the engine cannot show or that the server sends as an
// attachment): saved whole into the user's Download folder under a name that
// never replaces an existing file, and a toast on the window says the file's
// name once it is saved, or that the download failed.
//
// A download is saved only when the navigation that started it followed a
// user action in a frame of the site; any other is refused and logged, and
// nothing is written. The navigation-action decision is the only one that
// says whether a user action is behind a navigation, so it is noted there
// (by address) and read again when the engine starts the download or asks
// about the response. The engine carries the user action
// and the referrer of a navigation over its server redirects and asks again
// for every redirect, so the address the response or the download names is
// the one whose note counts.
//
// The engine writes into a hidden scratch file beside the target; once the
// download has finished, the file is fsynced and linked in under its name
// (link() never replaces a file: a taken name moves on to "name (2).ext"),
// so a crash or a full disk never leaves a half file under the real name.
#include "pages/frame_origin.h"

#include <webkit/webkit.h>

#include <cstddef>
#include <deque>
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

// Whether a navigation to `address` was started by a frame of the site, as
// far as the app can know it. The page cannot forge the answer:
// - a blob: address names the origin of the document that made it (a
//   document makes blob: addresses of its own origin only): that origin must
//   be a frame of the site's;
// - a referrer of another origin names a document of that origin as the one
//   that linked: not the site's (a document may withhold its referrer, never
//   make it name another origin, so a referrer only ever refuses);
// - otherwise only while the web-process extension has reported that every
//   frame on the page is the site's: then whichever frame started it is.
// While a frame of another origin (or an opaque one, such as a data: frame)
// is on the page, the app cannot tell which frame started a navigation.
// A redirect of the main frame's load is given no referrer: the page shows
// the redirect's own address by then, and the referrer was judged against
// the page at the navigation's first request.
bool navigationStartedBySite(std::string_view address, std::string_view referrer, std::string_view pageAddress,
                             const PageFrameTrust& frames);

// What the app does with a frame's response.
enum class ServedResponse {
    Show,    // the frame shows it
    Save,    // it is downloaded
    Refuse,  // neither: the load stops, and it is logged
};

// A response the server sends as an attachment or the web view cannot show
// is a file for the user to keep, never shown in place of the page; so is a
// blob: or data: address that the main frame navigates to. A sub-frame whose
// address is a blob: or data: one shows its content. A file is saved only
// when `mayDownload` (its navigation followed a user action in a frame of
// the site), else refused.
ServedResponse decideServedResponse(bool mainFrame, bool mimeTypeSupported, bool attachment, bool pageContent,
                                    bool mayDownload);

// Whether a response's Content-Disposition is "attachment".
bool isAttachmentResponse(WebKitURIResponse* response);

// Whether a navigation may save a file, and if not, why.
enum class DownloadStart {
    Allowed,         // a user action in a frame of the site
    NoUserAction,    // no user action behind it
    NotTheSite,      // a frame that is not the site's started it, or the app cannot tell
    NoNavigation,    // no navigation of the page asked for it
};

// The log's words for a refusal ("no user action", ...).
const char* describeDownloadStart(DownloadStart start);

// The pages' navigations that may end in a download: the newest few, by
// address (without its fragment). A newer navigation to the same
// address replaces the older note, so a note never outlives the navigation
// it was made for to let another through.
class DownloadStarts {
public:
    static constexpr std::size_t kKept = 16;
    // `byApp`: the app loads the address for a navigation of the page (a new
    // window loaded in place): it keeps that navigation's note when there is one.
    void note(std::string_view address, bool userAction, bool startedBySite, bool byApp = false);
    // The newest navigation to `address`; `forget` drops its note.
    DownloadStart lookUp(std::string_view address, bool forget);

private:
    struct Start {
        std::string key;  // the address without its fragment; a long one's digest
        DownloadStart verdict;
    };
    std::deque<Start> starts_;
};

// Notes a navigation action of the page in `view` (the address it requests,
// whether it follows a user action, whether navigationStartedBySite with the
// page's `frames`); `byApp` as for DownloadStarts::note. Called for every
// navigation, redirects included, before it is decided. A redirect of the
// main frame's own load under way (`continuedBySite` set) keeps the verdict
// of the navigation that started that load. Returns the verdict noted.
bool noteNavigationStart(WebKitNavigationAction* action, WebKitWebView* view, const PageFrameTrust& frames,
                         bool byApp, std::optional<bool> continuedBySite = std::nullopt);

// Decides a navigation action to a blob: or data: address (true; false for
// any other address, left to the caller). A new window for one is the
// download itself: saved when allowed, else refused. In the page the engine
// goes on: a download attribute makes it a download (checked when it
// starts), a frame shows it, and the main frame's response decides the rest.
bool decidePageContentNavigation(WebKitPolicyDecision* decision, bool newWindow);

// Decides a response that is a file to save rather than to show (true, the
// decision made: saved or refused); false when the frame is to show it and
// the caller's response rules go on.
bool decideServedFile(WebKitResponsePolicyDecision* decision);

// Saves every download of `session` as above (once per session).
void handleDownloads(WebKitNetworkSession* session);

// Tests: called with the saved file (or nothing, and the suggested name, on
// failure) after the toast is shown.
using DownloadObserver = std::function<void(const std::optional<std::filesystem::path>& saved, const std::string& name)>;
void setDownloadObserverForTests(DownloadObserver observer);

}  // namespace velmora
