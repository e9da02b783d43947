// A page's device, media and sharing features: the push binding, the share
// sheets, cache clearing, speech recognition, Touch ID, the step count, and
// video playback.
#include "pages/media/page_media.h"

#include "app/app_delegate.h"
#include "app/share_model.h"
#include "bridge/bridge_answers.h"
#include "bridge/bridge_arguments.h"
#include "bridge/bridge_reply.h"
#include "components/alert_msg.h"
#include "components/choice_alert.h"
#include "components/movie_player.h"
#include "components/progress_hud.h"
#include "components/system_share_sheet.h"
#include "config/strings_xml.h"
#include "pages/page_features.h"
#include "platform/app_folders.h"
#include "platform/biometric_authenticator.h"
#include "platform/image_fetch.h"
#include "platform/later_turn.h"
#include "platform/localized_strings.h"
#include "platform/log_excerpt.h"
#include "platform/sdk/sdks.h"
#include "platform/worker_thread.h"
#include "services/cache_service.h"
#include "services/hw_tools.h"
#include "services/share_service.h"
#include "services/share_sheet.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>

namespace velmora {

// ---------------------------------------------------------------------------
// Pure rules

std::string recognizedText(const std::vector<sdk::RecognitionResult>& results) {
    std::string text;
    if (results.empty()) return text;
    for (const auto& [piece, confidence] : results.front()) text += piece;
    return text;
}

std::string videoAddress(std::string_view text) {
    static constexpr std::string_view kAllowed = "!$&'()*+,-./:;=?@_~";
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ') continue;
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += text.substr(i, 3);
            i += 2;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) || kAllowed.find(c) != std::string_view::npos) {
            out += c;
            continue;
        }
        static constexpr char kDigits[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

std::string shareImageFileName(const std::optional<std::string>& appsid) {
    return appsid.value_or("(null)") + "shareImage";
}

TouchIdStep touchIdStep(int code, const std::string& fallbackAddress) {
    if (code == BiometricAuthenticator::kSuccess) return TouchIdStep::AnswerYes;
    if (code == BiometricAuthenticator::kUserFallback) {
        return fallbackAddress.empty() ? TouchIdStep::Nothing : TouchIdStep::LoadFallback;
    }
    if (code == BiometricAuthenticator::kUserCancel) return TouchIdStep::Nothing;
    return TouchIdStep::AnswerNo;
}

// ---------------------------------------------------------------------------
// State

namespace {

// The page's recogniser delegate: answers the page once per recognition.
class SpeechDelegate final : public sdk::RecognizerViewDelegate {
public:
    explicit SpeechDelegate(std::weak_ptr<PageFeatures> page) : page_(std::move(page)) {}
    void begin() { listening_ = true; }

    void onResults(const std::vector<sdk::RecognitionResult>& results, bool) override {
        auto page = page_.lock();
        // Later results of an answered recognition are dropped.
        if (!page || !listening_) return;
        listening_ = false;
        std::string text = recognizedText(results);
        replyText(*page, page->laterReplyFunction(), text);
        g_message("====语音识别成功----->%s", logExcerpt(text).c_str());
        page->media().iflyRecognizerView().cancel();
    }
    void onError(int code) override {
        listening_ = false;
        g_message("errorCode----->%d", code);
        g_debug("speech recognition: failed with error code %d", code);
    }

private:
    std::weak_ptr<PageFeatures> page_;
    bool listening_ = false;
};

// The share image file is written and removed by one worker, in the order
// the shares' outcomes are known, and only for the newest share: an older
// share that ends later (a large image still downloading, decoding or being
// written) leaves the file to the newest one, whose outcome decides it.
std::atomic<std::uint64_t> gNewestShare{0};

void onShareFileWorker(std::uint64_t share, std::function<void()> work, std::function<void(bool ran)> done) {
    struct Job {
        std::uint64_t share;
        std::function<void()> work;
        std::function<void(bool)> done;
        bool ran = false;
    };
    static GThreadPool* worker = g_thread_pool_new(
        [](gpointer data, gpointer) {
            auto* job = static_cast<Job*>(data);
            // Checked as the work starts: a newer share's own work comes after.
            job->ran = job->share == gNewestShare.load();
            if (job->ran) job->work();
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer finished) -> gboolean {
                    std::unique_ptr<Job> j(static_cast<Job*>(finished));
                    if (j->done) j->done(j->ran);
                    return G_SOURCE_REMOVE;
                },
                job, nullptr);
        },
        nullptr, 1, FALSE, nullptr);
    g_thread_pool_push(worker, new Job{share, std::move(work), std::move(done)}, nullptr);
}

// Decodes downloaded image bytes (any thread): GDK's readers, then
// gdk-pixbuf's (which would take a cut-off PNG as far as it goes).
GdkTexture* decodeImage(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    const std::string_view view(data ? data : "", size);
    std::string failure;
    GdkTexture* texture = decodeImageBytes(view, &failure);
    if (texture) return texture;
    GdkPixbuf* pixbuf = nullptr;
    GError* error = nullptr;
    if (!isCutOffPng(view)) {
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        pixbuf = gdk_pixbuf_new_from_stream(stream, nullptr, &error);
        g_object_unref(stream);
        if (!pixbuf) failure = error ? error->message : "";
        g_clear_error(&error);
    }
    if (!pixbuf) {
        g_message("share: the image does not decode: %s", failure.c_str());
        return nullptr;
    }
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    texture = gdk_texture_new_for_pixbuf(pixbuf);
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(pixbuf);
    return texture;
}

bool isHttpAddress(const std::string& address) {
    return address.rfind("http://", 0) == 0 || address.rfind("https://", 0) == 0;
}

// A link the sheet may offer: a valid absolute address.
bool isAbsoluteAddress(const std::string& link) {
    return !link.empty() && g_uri_is_valid(link.c_str(), G_URI_FLAGS_NONE, nullptr);
}

}  // namespace

BiometricPrompt fingerprintPrompt() {
    return [](const std::string& reason, const std::string& fallbackTitle,
              std::function<void(BiometricPromptChoice)> choose) -> std::function<void()> {
        ChoiceAlert::Texts texts{reason, "", localizedString("cancel"), {fallbackTitle}};
        auto alert = ChoiceAlert::show(AppDelegate::shared().windowOverlay, std::move(texts), [choose](int choice) {
            choose(choice == ChoiceAlert::kCancelled ? BiometricPromptChoice::Cancel : BiometricPromptChoice::Fallback);
        });
        std::weak_ptr<ChoiceAlert> weak = alert;
        return [weak] {
            // Taking the prompt away answers nothing more: the check has ended.
            if (auto a = weak.lock(); a && a->isShown()) a->choose(ChoiceAlert::kCancelled);
        };
    };
}

namespace {

std::shared_ptr<BiometricAuthenticator> pageAuthenticator() {
    if (!BiometricAuthenticator::shared()) {
        BiometricAuthenticator::setShared(
            FprintdAuthenticator::make(nullptr, fingerprintPrompt(), localizedString("touchIdFallback")));
    }
    return BiometricAuthenticator::shared();
}

}  // namespace

void installShareSheetUi() {
    ShareSheetUi& ui = shareSheetUi();
    ui.showTargets = [](const std::string& title, const std::vector<std::string>& labels,
                        std::function<void(int)> chosen) {
        ChoiceAlert::Texts texts{title, "", localizedString("cancel"), labels};
        ChoiceAlert::show(AppDelegate::shared().windowOverlay, std::move(texts),
                          [chosen = std::move(chosen)](int choice) { chosen(choice); });
    };
    ui.showSuccess = [](const std::string& text) { ProgressHud::showSuccess(text); };
    ui.showError = [](const std::string& text) { ProgressHud::showError(text); };
    ui.copyText = [](const std::string& text) {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return false;
        gdk_clipboard_set_text(gdk_display_get_clipboard(display), text.c_str());
        return true;
    };
}

PageMedia::PageMedia(PageFeatures& page) : page_(page) {}
PageMedia::~PageMedia() = default;

void PageMedia::pageDidAppear() {
    // The recogniser view: cancelled, and this page hears it again.
    if (!recognizer_) return;
    recognizer_->cancel();
    recognizer_->setDelegate(speechDelegate_.get());
}

void PageMedia::pageWillDisappear() {
    if (recognizer_) recognizer_->setDelegate(nullptr);
}

// ---------------------------------------------------------------------------
// Page operations

void PageMedia::alert(const std::string& title, const std::string& msg) {
    alertMsg(title, msg);
}

void PageMedia::PushMsgConfig(const std::string& userName) {
    g_message("%s", logExcerpt(userName).c_str());
    std::optional<std::string> clientId = storedPushClientId();
    // Characters, not bytes: a client id of four Chinese characters is too short.
    if (!clientId || g_utf8_strlen(clientId->c_str(), static_cast<gssize>(clientId->size())) <= 4) return;
    HwTools::sendPushBinding(*clientId, userName, [](const http::JsonReply& reply) {
        if (reply) g_message("JSON--success: %s", logExcerpt(reply.value).c_str());
        else g_message("JSON--error: %s", logExcerpt(reply.failure).c_str());
    });
}

void PageMedia::shareToShare(const std::shared_ptr<ShareModel>& model) {
    if (!model) return;
    ShareService::shared().shareAllButtonClickHandler(page_.pageView(), *model);
}

void PageMedia::systemShare(const std::string& text, const std::string& imageAddress, const std::string& link) {
    const std::filesystem::path file =
        appFolders().documents / shareImageFileName(StringsXML::getStringXmlBase().appsid());
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    const std::uint64_t share = ++gNewestShare;

    // Shows the sheet with the image this share downloaded (or none).
    auto showSheet = [weak, text, link](GdkTexture* image) {
        auto page = weak.lock();
        if (!page) return;
        SystemShareItems items;
        if (auto decoded = percentDecode(text); decoded && !decoded->empty()) items.text = *decoded;
        items.image = image;
        if (isAbsoluteAddress(link)) items.link = link;
        g_message("--(%s, %s, %s)--", items.text ? items.text->c_str() : "", image ? "image" : "",
                  items.link ? items.link->c_str() : "");
        page->media().systemShareSheet_ = SystemShareSheet::show(AppDelegate::shared().windowOverlay, items);
    };
    // A failed download shares no picture, and never an earlier share's.
    auto failed = [showSheet, file, share](const std::string& why) {
        g_message("share: the image was not downloaded (%s)", why.c_str());
        // The sheet comes once the earlier image is gone.
        onShareFileWorker(
            share, [file] { g_unlink(file.c_str()); },
            [showSheet](bool ran) {
                if (ran) g_message("share: no share image is kept");
                else g_message("share: a newer share decides the share image");
                showSheet(nullptr);
            });
    };

    if (!isHttpAddress(imageAddress)) {
        failed("not an http(s) address");
        return;
    }
    auto& downloads = shareImageDownloads_;
    downloads.erase(std::remove_if(downloads.begin(), downloads.end(),
                                   [](const http::ScopedRequest& r) { return !r.isPending(); }),
                    downloads.end());
    http::Options options;
    options.maxReplyBytes = http::kImageMaxReplyBytes;
    downloads.emplace_back(http::get(imageAddress, options, [file, share, showSheet, failed](const http::Response& response) {
        if (!response.isSuccess()) {
            failed(response.describe());
            return;
        }
        struct Decoded {
            GBytes* bytes = nullptr;
            GdkTexture* texture = nullptr;
            ~Decoded() {
                if (bytes) g_bytes_unref(bytes);
                if (texture) g_object_unref(texture);
            }
        };
        auto decoded = std::make_shared<Decoded>();
        decoded->bytes = g_bytes_new(response.body.data(), response.body.size());
        runOnWorker("share image decoding", [decoded] { decoded->texture = decodeImage(decoded->bytes); },
                    [decoded, file, share, showSheet, failed](bool) {
                        if (!decoded->texture) {
                            failed("the image does not decode");
                            return;
                        }
                        // The file is written off the main loop; the sheet does not wait for it.
                        GdkTexture* texture = GDK_TEXTURE(g_object_ref(decoded->texture));
                        onShareFileWorker(
                            share,
                            [texture, file] {
                                GBytes* png = gdk_texture_save_to_png_bytes(texture);
                                gsize size = 0;
                                const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
                                std::error_code ignored;
                                std::filesystem::create_directories(file.parent_path(), ignored);
                                writeFileAtomically(file, std::string(data, size));
                                g_bytes_unref(png);
                            },
                            [texture](bool ran) {
                                if (ran) g_message("下载完成");
                                if (ran) g_debug("share: the share image is downloaded and saved");
                                else g_message("share: a newer share decides the share image");
                                g_object_unref(texture);
                            });
                        showSheet(decoded->texture);
                    });
    }));
}

void PageMedia::clearCache() {
    CacheService::shared().clearCache([] {});
}

sdk::RecognizerView& PageMedia::iflyRecognizerView() {
    if (!recognizer_) {
        GtkWidget* view = page_.pageView();
        double x = view ? gtk_widget_get_width(view) / 2.0 : 0;
        double y = view ? gtk_widget_get_height(view) / 2.0 : 0;
        speechDelegate_ = std::make_unique<SpeechDelegate>(page_.weakFeatures());
        recognizer_ = sdk::sdks().speech->createRecognizerView(view, x, y);
        recognizer_->setDelegate(speechDelegate_.get());
        recognizer_->setFinishButtonTitle("说完了");
        recognizer_->setFinishButtonFontSize(18);
        recognizer_->setParameter("iat", sdk::RecognizerView::kDomainKey);
        recognizer_->setParameter("plain", sdk::RecognizerView::kResultTypeKey);
    }
    return *recognizer_;
}

void PageMedia::mscVoice() {
    sdk::RecognizerView& view = iflyRecognizerView();
    static_cast<SpeechDelegate*>(speechDelegate_.get())->begin();
    view.start();
}

void PageMedia::setzhiwen(const std::vector<std::string>& fields) {
    if (fields.size() < 3) return;
    const std::string reason = fields[2];
    const std::optional<std::string> fallbackTitle =
        fields.size() >= 4 ? std::optional<std::string>(fields[3]) : std::nullopt;
    std::shared_ptr<BiometricAuthenticator> authenticator = pageAuthenticator();
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    authenticator->canEvaluate([weak, authenticator, reason, fallbackTitle, fields](bool can) {
        auto page = weak.lock();
        if (!page) return;
        if (!can) {
            page->media().alert("提示", "不支持指纹识别");
            return;
        }
        authenticator->evaluate(reason, fallbackTitle, [weak, fields](int code) {
            // May run on any thread: only the log line here, the rest on a later
            // main-loop turn. Never g_main_context_invoke: it runs the call right
            // on this thread whenever the main thread is outside its loop.
            g_message("%d,%s", code, code == 0 ? "(null)" : "authentication error");
            onLaterTurn(
                [weak, fields, code] {
                    auto p = weak.lock();
                    if (!p) return;
                    switch (touchIdStep(code, fields[1])) {
                    case TouchIdStep::AnswerYes: replyInteger(*p, fields[0], 1); break;
                    case TouchIdStep::LoadFallback:
                        g_message("User tapped Enter Password");
                        p->loadAddress(fields[1]);
                        break;
                    case TouchIdStep::Nothing:
                        g_message(code == BiometricAuthenticator::kUserCancel ? "User tapped Cancel"
                                                                              : "User tapped Enter Password");
                        break;
                    case TouchIdStep::AnswerNo:
                        g_message("Authenticated failed.");
                        replyInteger(*p, fields[0], 0);
                        break;
                    }
                },
                "touch id outcome");
        });
    });
}

void PageMedia::queryHealthStepCount() { g_debug("step count asked (%s): not available", jsstr.c_str()); }

void PageMedia::openVideo(const std::string& text) {
    std::string spaceless;
    for (char c : text) {
        if (c != ' ') spaceless += c;
    }
    g_message("%s", logExcerpt(spaceless).c_str());
    const std::string address = videoAddress(spaceless);
    // The previous player stops and its view goes before the new one comes.
    if (moviePlayer_) {
        moviePlayer_->stop();
        moviePlayer_.reset();
    }
    moviePlayer_ = MoviePlayer::make(address);
    if (!moviePlayer_) return;
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    moviePlayer_->onExitFullScreen = [weak] {
        if (auto page = weak.lock()) page->media().playbackDidFinish();
    };
    GtkOverlay* overlay = AppDelegate::shared().windowOverlay;
    GtkWidget* pageView = page_.pageView();
    if (!overlay && pageView && GTK_IS_OVERLAY(pageView)) overlay = GTK_OVERLAY(pageView);
    moviePlayer_->presentFullScreen(overlay);
}

void PageMedia::playbackDidFinish() {
    if (!moviePlayer_) return;
    // Stop observing and take the view off; the player goes on a later turn
    // (this may run from inside its own Done button).
    MoviePlayer* player = moviePlayer_.release();
    player->onExitFullScreen = nullptr;
    player->stop();
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, player,
                    [](gpointer data) { delete static_cast<MoviePlayer*>(data); });
}

}  // namespace velmora
