/*
 * Decides which of the web engine's downloads may be saved and saves them. noteNavigationStart
 * records, for each navigation, whether a user gesture and a frame of the site started it, in one
 * app-wide list of notes (DownloadStarts). decidePageContentNavigation, decideServedFile and
 * onDownloadStarted read that note when a navigation, a response or a download would become a
 * file; handleDownloads connects onDownloadStarted to a network session. An allowed download is
 * written to a hidden scratch file in the downloads folder, hard-linked under a free name when it
 * finishes, and announced by a toast and the observer. A note must be written before it is looked
 * up: without one the verdict is NoNavigation and nothing is saved.
 */
#include "pages/page_downloads.h"

#include "app/app_delegate.h"
#include "components/toast.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/text_values.h"

#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

namespace {

// A byte cap on names from downloadFileName, with the extension counted.
constexpr std::size_t kMaxNameBytes = 200;

// One process-wide observer, empty until setDownloadObserverForTests sets it; announce calls it
// after the toast.
DownloadObserver& observerSlot() {
    static DownloadObserver observer;
    return observer;
}

// One download's state, held by the download.
struct DownloadState {
    // Attached to the download under "velmora-download" and deleted with it through
    // g_object_set_data_full.
    std::string name;     // the file name it will get
    fs::path folder;      // where it goes
    fs::path scratch;     // where the engine writes it
    // Set by onFailed, by a failed scratch file or by a short reply; onFinished then saves nothing
    // and announces a failure.
    bool failed = false;
};

// Null when decide-destination never ran for this download.
DownloadState* stateOf(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "velmora-download"));
}

// A saved file is named by its final path, which may carry a " (n)" suffix; a failure uses the
// intended name.
void announce(const std::optional<fs::path>& saved, const std::string& name) {
    // A long name is cut in the middle to one line of the toast: its start
    // and its extension stay readable.
    const std::string text =
        saved ? localizedString("downloadSaved") + ellipsizeMiddle(saved->filename().string(), kToastNameColumns)
              : localizedString("downloadFailed") + ellipsizeMiddle(name, kToastNameColumns);
    showToast(AppDelegate::shared().windowOverlay, text);
    if (observerSlot()) observerSlot()(saved, name);
}

// Returning TRUE tells the engine the destination is decided. g_mkstemp_full creates the file
// exclusively after replacing the six X's, so the scratch name cannot clash with another download.
gboolean onDecideDestination(WebKitDownload* download, const gchar* suggested, gpointer) {
    auto* state = new DownloadState();
    g_object_set_data_full(G_OBJECT(download), "velmora-download", state,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
    state->name = downloadFileName(suggested ? suggested : "");
    state->folder = appFolders().downloads;
    std::error_code ec;
    // A failure here is not checked; the mkstemp below fails in turn and reports it.
    fs::create_directories(state->folder, ec);
    // A hidden scratch file of our own making: the engine writes over it.
    std::string tmpl = (state->folder / ("." + state->name + ".XXXXXX")).string();
    const int fd = g_mkstemp_full(tmpl.data(), O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) {
        g_warning("download: cannot write in %s: %s", state->folder.c_str(), g_strerror(errno));
        state->failed = true;
        webkit_download_cancel(download);
        return TRUE;
    }
    ::close(fd);
    state->scratch = tmpl;
    // Needed because the scratch file already exists.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, state->scratch.c_str());
    return TRUE;
}

// Without state the download failed before a destination was given, so it is announced here, named
// from its address; with state it is only marked, and onFinished announces it.
void onFailed(WebKitDownload* download, GError* error, gpointer) {
    DownloadState* state = stateOf(download);
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    g_warning("download of %.200s failed: %s", uri ? uri : "(no address)", error ? error->message : "unknown error");
    if (!state) {
        announce(std::nullopt, downloadFileName(uri ? uri : ""));
        return;
    }
    state->failed = true;
}

// Example: a reply that announced 1000 bytes and brought 800 fails; an announced length of 0
// (unknown) skips the check.
void onFinished(WebKitDownload* download, gpointer) {
    DownloadState* state = stateOf(download);
    if (!state) return;  // failed before it had a destination: announced
    // A reply that announced its length must have brought all of it.
    if (WebKitURIResponse* response = webkit_download_get_response(download)) {
        const guint64 announced = webkit_uri_response_get_content_length(response);
        const guint64 received = webkit_download_get_received_data_length(download);
        if (announced > 0 && received != announced) {
            g_warning("download of %s ended after %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT " bytes",
                      state->name.c_str(), received, announced);
            state->failed = true;
        }
    }
    std::optional<fs::path> saved;
    if (!state->failed && !state->scratch.empty()) saved = linkInDownload(state->scratch, state->folder, state->name);
    // The scratch name is always removed; a saved file keeps its data through the hard link.
    if (!state->scratch.empty()) ::unlink(state->scratch.c_str());
    if (saved) g_message("download saved to %s", saved->c_str());
    announce(saved, state->name);
}

// The key a note is kept under: the address without its fragment, which
// never reaches a server and which responses and downloads leave out; a long
// address (a page's data: address may be megabytes) by its digest.
std::string noteKey(std::string_view address) {
    if (auto hash = address.find('#'); hash != std::string_view::npos) address = address.substr(0, hash);
    if (address.size() <= 1024) return std::string(address);
    gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(address.data()),
                                                address.size());
    std::string key = std::string("sha256:") + digest + ":" + std::to_string(address.size());
    g_free(digest);
    return key;
}

// The pages' navigations, one list for the app: a page that opens another
// for a link (a new window) hands its navigation on to the new page's load.
DownloadStarts& pageStarts() {
    static DownloadStarts starts;
    return starts;
}

// The address is cut to 200 bytes for the log.
void logRefusal(std::string_view what, std::string_view address, DownloadStart why) {
    g_warning("download: %.*s %s refused (%s); nothing is saved", static_cast<int>(what.size()), what.data(),
              logExcerpt(address, 200).c_str(), describeDownloadStart(why));
}

// A refused download writes nothing: it gets no destination of ours, and
// the engine's own (the desktop's Download folder) is never asked for.
gboolean refuseDestination(WebKitDownload* download, const gchar*, gpointer) {
    webkit_download_cancel(download);
    return TRUE;
}

// The lookup forgets the note, so one navigation's note serves at most one download.
void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    // A page's download (one with a web view; the app's own have none) is
    // saved only when the navigation behind it may save a file.
    if (webkit_download_get_web_view(download)) {
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        const DownloadStart start = pageStarts().lookUp(uri ? uri : "", true);
        if (start != DownloadStart::Allowed) {
            logRefusal("the page's download of", uri ? uri : "", start);
            // Connected before the cancel, so a destination asked for after it still gets none.
            g_signal_connect(download, "decide-destination", G_CALLBACK(refuseDestination), nullptr);
            webkit_download_cancel(download);
            return;
        }
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), nullptr);
}

}  // namespace

// Example: "C:\dir\..report .pdf. " keeps "..report .pdf. ", loses its leading dots and spaces and
// its trailing dot and space, and gives "report .pdf". Control characters are dropped; a name left
// empty becomes "download".
std::string downloadFileName(std::string_view suggested) {
    // The last path element, of either separator.
    if (auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (char c : suggested) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        name += c;
    }
    if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
        gchar* valid = g_utf8_make_valid(name.data(), static_cast<gssize>(name.size()));
        name = valid;
        g_free(valid);
    }
    const std::size_t start = name.find_first_not_of(". ");
    name = start == std::string::npos ? std::string() : name.substr(start);
    while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
    // An extension is kept only when its last dot is within 16 bytes of the end. Example: a
    // 250-byte name ending ".pdf" keeps a 196-byte stem plus ".pdf", 200 bytes; the stem loses any
    // partly cut UTF-8 character.
    if (name.size() > kMaxNameBytes) {
        const std::size_t dot = name.rfind('.');
        std::string ext = dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : std::string();
        std::string stem = name.substr(0, kMaxNameBytes - ext.size());
        // Cut at a character boundary.
        const gchar* end = nullptr;
        g_utf8_validate(stem.data(), static_cast<gssize>(stem.size()), &end);
        stem.resize(static_cast<std::size_t>(end - stem.data()));
        name = stem + ext;
    }
    return name.empty() ? "download" : name;
}

// Example: "a.tar.gz" with n 3 gives "a.tar (3).gz"; ".bashrc", whose only dot is first, gives
// ".bashrc (3)"; n 1 or less returns the name unchanged.
std::string downloadNameCandidate(const std::string& name, int n) {
    if (n <= 1) return name;
    const std::size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(n) + ")" + ext;
}

// The scratch data is synced before the file gets its final name. link fails with EEXIST instead
// of replacing a file, so no existing file is overwritten; numbers 1 to 9999 are tried, and any
// other error stops the search.
std::optional<fs::path> linkInDownload(const fs::path& scratch, const fs::path& folder, const std::string& name) {
    const int fd = ::open(scratch.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        g_warning("download: cannot sync %s: %s", scratch.c_str(), g_strerror(errno));
        if (fd >= 0) ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    for (int n = 1; n < 10000; ++n) {
        const fs::path candidate = folder / downloadNameCandidate(name, n);
        if (::link(scratch.c_str(), candidate.c_str()) == 0) {
            // Syncs the folder so the new directory entry is on disk too; a failure here still
            // returns the saved path.
            if (int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dirfd >= 0) {
                ::fsync(dirfd);
                ::close(dirfd);
            }
            return candidate;
        }
        if (errno != EEXIST) {
            g_warning("download: cannot save %s: %s", candidate.c_str(), g_strerror(errno));
            return std::nullopt;
        }
    }
    g_warning("download: no free name for %s in %s", name.c_str(), folder.c_str());
    return std::nullopt;
}

// Case-insensitive: "DATA:text/plain,x" counts.
bool isPageContentAddress(std::string_view address) {
    return textStartsWithIgnoringAsciiCase(address, "blob:") || textStartsWithIgnoringAsciiCase(address, "data:");
}

// A blob: address carries its creator's origin after the prefix, and that origin is judged against
// the page's. Otherwise a referrer from outside the site refuses at once, and without one the
// frames' trust decides.
bool navigationStartedBySite(std::string_view address, std::string_view referrer, std::string_view pageAddress,
                             const PageFrameTrust& frames) {
    const std::string pageOrigin = addressOrigin(pageAddress);
    if (textStartsWithIgnoringAsciiCase(address, "blob:")) {
        return isSiteFrame(FrameStamp{false, addressOrigin(address.substr(5)), pageOrigin});
    }
    if (!referrer.empty() && !isSiteFrame(FrameStamp{false, addressOrigin(referrer), pageOrigin})) return false;
    return frames.onlySiteFrames();
}

// Example: a main-frame data: address of a supported type is a file, but in a subframe it is
// shown; an attachment is a file anywhere, saved only when the navigation may download and refused
// otherwise.
ServedResponse decideServedResponse(bool mainFrame, bool mimeTypeSupported, bool attachment, bool pageContent,
                                    bool mayDownload) {
    const bool isFile = attachment || !mimeTypeSupported || (pageContent && mainFrame);
    if (!isFile) return ServedResponse::Show;
    return mayDownload ? ServedResponse::Save : ServedResponse::Refuse;
}

bool isAttachmentResponse(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (!headers) return false;
    char* disposition = nullptr;
    if (!soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
        // A header the parser cannot read still says "attachment" when it
        // starts so: a server that means a file is not shown as a page.
        const char* raw = soup_message_headers_get_one(headers, "Content-Disposition");
        std::string_view text = raw ? raw : "";
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
        return textStartsWithIgnoringAsciiCase(text, "attachment");
    }
    // An exact, case-insensitive match: "inline" or no disposition is not an attachment.
    const bool attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

// Text for the refusal logs.
const char* describeDownloadStart(DownloadStart start) {
    switch (start) {
    case DownloadStart::Allowed: return "a user action in a frame of the site";
    case DownloadStart::NoUserAction: return "no user action";
    case DownloadStart::NotTheSite: return "not started by a frame of the site";
    case DownloadStart::NoNavigation: return "no navigation of the page asked for it";
    }
    return "unknown";
}

// A note by the app for an address already noted keeps the earlier verdict and only moves it to
// the newest place. Otherwise any earlier note for the key is replaced, and when kKept notes are
// held the oldest is dropped first.
void DownloadStarts::note(std::string_view address, bool userAction, bool startedBySite, bool byApp) {
    std::string key = noteKey(address);
    auto earlier = std::find_if(starts_.begin(), starts_.end(), [&key](const Start& s) { return s.key == key; });
    if (byApp && earlier != starts_.end()) {
        Start kept = *earlier;
        starts_.erase(earlier);
        starts_.push_back(std::move(kept));
        return;
    }
    // A missing user action takes precedence: a site frame's navigation without a gesture is
    // NoUserAction.
    const DownloadStart verdict = !userAction      ? DownloadStart::NoUserAction
                                  : !startedBySite ? DownloadStart::NotTheSite
                                                   : DownloadStart::Allowed;
    if (earlier != starts_.end()) starts_.erase(earlier);
    if (starts_.size() == kKept) starts_.pop_front();
    starts_.push_back({std::move(key), verdict});
}

// An absent key gives NoNavigation; with forget the note is erased, so a second lookup gives
// NoNavigation too.
DownloadStart DownloadStarts::lookUp(std::string_view address, bool forget) {
    const std::string key = noteKey(address);
    auto found = std::find_if(starts_.begin(), starts_.end(), [&key](const Start& s) { return s.key == key; });
    if (found == starts_.end()) return DownloadStart::NoNavigation;
    const DownloadStart verdict = found->verdict;
    if (forget) starts_.erase(found);
    return verdict;
}

// Returns the site verdict it noted; an action without an address notes nothing and returns false.
bool noteNavigationStart(WebKitNavigationAction* action, WebKitWebView* view, const PageFrameTrust& frames,
                         bool byApp, std::optional<bool> continuedBySite) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (!uri) return false;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
    const char* page = view ? webkit_web_view_get_uri(view) : nullptr;
    // The main frame's redirect: the page already shows its address.
    const bool pageRedirect = webkit_navigation_action_is_redirect(action) && page && std::string_view(uri) == page;
    // For the main frame's redirect to the address it already shows, a given continuedBySite
    // replaces the judgement; without one the referrer is ignored.
    const bool bySite = pageRedirect && continuedBySite
                            ? *continuedBySite
                            : navigationStartedBySite(uri, pageRedirect || !referrer ? "" : referrer, page ? page : "",
                                                      frames);
    pageStarts().note(uri, webkit_navigation_action_is_user_gesture(action), bySite, byApp);
    return bySite;
}

// Returns false for any address that is neither blob: nor data:, leaving the decision to the
// caller.
bool decidePageContentNavigation(WebKitPolicyDecision* decision, bool newWindow) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (!isPageContentDownload(action)) return false;
    if (!newWindow) {
        // A frame shows it; a download attribute makes it a download (its
        // start checks the note); the main frame's response decides the rest.
        webkit_policy_decision_use(decision);
        return true;
    }
    // A new window for the page's own content is the download itself.
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Not forgotten here: the download's start reads the same note again.
    const DownloadStart start = pageStarts().lookUp(uri, false);
    if (start == DownloadStart::Allowed) {
        webkit_policy_decision_download(decision);
    } else {
        logRefusal("a new window for", uri, start);
        webkit_policy_decision_ignore(decision);
    }
    return true;
}

// Returns false only when the response is to be shown, leaving it to the caller; a saved response
// keeps its note for onDownloadStarted, and a shown or refused one drops it.
bool decideServedFile(WebKitResponsePolicyDecision* decision) {
    WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
    WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
    const char* requestUri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const char* responseUri = response ? webkit_uri_response_get_uri(response) : nullptr;
    // The request's address is preferred, since the note was written under it; the response's is
    // the fallback.
    const std::string address = requestUri ? requestUri : responseUri ? responseUri : "";
    const bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(decision);
    const bool supported = webkit_response_policy_decision_is_mime_type_supported(decision);
    const bool attachment = isAttachmentResponse(response);
    const bool pageContent = isPageContentAddress(address);
    const DownloadStart start = pageStarts().lookUp(address, false);
    switch (decideServedResponse(mainFrame, supported, attachment, pageContent, start == DownloadStart::Allowed)) {
    case ServedResponse::Show:
        // Shown: its navigation is over as far as downloads go.
        pageStarts().lookUp(address, true);
        return false;
    case ServedResponse::Save:
        // The download's start reads the note once more, and drops it.
        webkit_policy_decision_download(WEBKIT_POLICY_DECISION(decision));
        return true;
    case ServedResponse::Refuse:
        break;
    }
    pageStarts().lookUp(address, true);
    const char* mime = response ? webkit_uri_response_get_mime_type(response) : nullptr;
    g_warning("download: the %s's file %s (%s%s) refused (%s): neither shown nor saved", mainFrame ? "page" : "frame",
              logExcerpt(address, 200).c_str(), attachment ? "attachment, " : "",
              logExcerpt(mime ? mime : "no type", 100).c_str(), describeDownloadStart(start));
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

bool isPageContentDownload(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri && isPageContentAddress(uri);
}

void handleDownloads(WebKitNetworkSession* session) {
    // Marks the session, so repeated calls connect its handler only once; a null session is
    // ignored.
    if (!session || g_object_get_data(G_OBJECT(session), "velmora-downloads")) return;
    g_object_set_data(G_OBJECT(session), "velmora-downloads", GINT_TO_POINTER(1));
    g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

// Replaces any earlier observer; an empty one stops the calls.
void setDownloadObserverForTests(DownloadObserver observer) { observerSlot() = std::move(observer); }

}  // namespace velmora
