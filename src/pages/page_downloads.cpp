#include "pages/page_downloads.h"

#include "app/app_delegate.h"
#include "components/toast.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "platform/text_values.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace velmora {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 200;

DownloadObserver& observerSlot() {
    static DownloadObserver observer;
    return observer;
}

// One download's state, held by the download.
struct DownloadState {
    std::string name;     // the file name it will get
    fs::path folder;      // where it goes
    fs::path scratch;     // where the engine writes it
    bool failed = false;
};

DownloadState* stateOf(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), "velmora-download"));
}

void announce(const std::optional<fs::path>& saved, const std::string& name) {
    const std::string text = saved ? localizedString("downloadSaved") + saved->filename().string()
                                   : localizedString("downloadFailed") + name;
    showToast(AppDelegate::shared().windowOverlay, text);
    if (observerSlot()) observerSlot()(saved, name);
}

gboolean onDecideDestination(WebKitDownload* download, const gchar* suggested, gpointer) {
    auto* state = new DownloadState();
    g_object_set_data_full(G_OBJECT(download), "velmora-download", state,
                           [](gpointer data) { delete static_cast<DownloadState*>(data); });
    state->name = downloadFileName(suggested ? suggested : "");
    state->folder = appFolders().downloads;
    std::error_code ec;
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
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, state->scratch.c_str());
    return TRUE;
}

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
    if (!state->scratch.empty()) ::unlink(state->scratch.c_str());
    if (saved) g_message("download saved to %s", saved->c_str());
    announce(saved, state->name);
}

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onFinished), nullptr);
}

}  // namespace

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

std::string downloadNameCandidate(const std::string& name, int n) {
    if (n <= 1) return name;
    const std::size_t dot = name.rfind('.');
    const bool hasExt = dot != std::string::npos && dot > 0;
    const std::string stem = hasExt ? name.substr(0, dot) : name;
    const std::string ext = hasExt ? name.substr(dot) : std::string();
    return stem + " (" + std::to_string(n) + ")" + ext;
}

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

bool isPageContentAddress(std::string_view address) {
    return textStartsWithIgnoringAsciiCase(address, "blob:") || textStartsWithIgnoringAsciiCase(address, "data:");
}

bool isPageContentDownload(WebKitNavigationAction* action) {
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri && isPageContentAddress(uri);
}

void handleDownloads(WebKitNetworkSession* session) {
    if (!session || g_object_get_data(G_OBJECT(session), "velmora-downloads")) return;
    g_object_set_data(G_OBJECT(session), "velmora-downloads", GINT_TO_POINTER(1));
    g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

void setDownloadObserverForTests(DownloadObserver observer) { observerSlot() = std::move(observer); }

}  // namespace velmora
