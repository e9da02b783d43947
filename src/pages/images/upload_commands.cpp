/*
 * Runs the UploadImage command: the handler reads the order and shows a source sheet, the chosen
 * source opens the media picker, and uploadPickedMedia classifies, prepares and posts the file as
 * a multipart request whose reply text goes to the page's reply function. Images are decoded, made
 * upright, optionally scaled and re-encoded as JPEG in memory; videos are streamed from their
 * file. A temporary pick is tied to a shared TemporaryPick, so the file is removed once nothing
 * holds it. Callbacks capture the page's weak handle and give up if the page is gone.
 */
#include "pages/images/upload_commands.h"

#include "app/app_delegate.h"
#include "bridge/bridge_commands.h"
#include "bridge/bridge_reply.h"
#include "components/choice_alert.h"
#include "components/image_helpers.h"
#include "pages/images/page_images.h"
#include "pages/page_features.h"
#include "platform/gobject_ptr.h"
#include "platform/log_excerpt.h"
#include "platform/media_picker.h"
#include "platform/text_values.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <cmath>

namespace velmora {

std::optional<std::string> uploadMediaKind(const std::filesystem::path& file) {
    // The kind comes from GIO's content type for the file, turned into a MIME type, not from the
    // file name.
    GObjectPtr<GFile> gfile(g_file_new_for_path(file.c_str()));
    GError* error = nullptr;
    GObjectPtr<GFileInfo> info(g_file_query_info(gfile.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE,
                                                 G_FILE_QUERY_INFO_NONE, nullptr, &error));
    if (!info) {
        g_message("upload: cannot read %s: %s", file.c_str(), error ? error->message : "unknown");
        g_clear_error(&error);
        return std::nullopt;
    }
    const char* type = g_file_info_get_content_type(info.get());
    std::unique_ptr<char, GFreeDeleter> mime(type ? g_content_type_get_mime_type(type) : nullptr);
    std::string_view mimeText = mime ? mime.get() : "";
    if (mimeText.starts_with("image/")) return "public.image";
    if (mimeText.starts_with("video/")) return "public.movie";
    g_message("upload: %s is neither an image nor a video (%s); not sent", file.c_str(),
              mime ? mime.get() : "unknown type");
    return std::nullopt;
}

std::optional<std::string> prepareUploadImage(const std::filesystem::path& file, const UploadOrder& order) {
    GError* error = nullptr;
    GObjectPtr<GdkPixbuf> picked(gdk_pixbuf_new_from_file(file.c_str(), &error));
    if (!picked) {
        g_message("upload: %s does not decode: %s", file.c_str(), error ? error->message : "unknown");
        g_clear_error(&error);
        return std::nullopt;
    }
    GObjectPtr<GdkPixbuf> upright(fixOrientation(picked.get()));
    GObjectPtr<GdkPixbuf> result = upright;
    // Quality 10 applies only when no scaling is asked for; a scale order raises it to 100, even
    // when the size turns out unusable.
    const char* quality = "10";
    if (order.scaleToTarget) {
        quality = "100";
        // Target sizes are rounded to whole pixels: 99.5 x 0.4 becomes 100 x 0, which fails the
        // check below and keeps the image's own size.
        const int width = static_cast<int>(std::lround(order.targetWidth));
        const int height = static_cast<int>(std::lround(order.targetHeight));
        if (width >= 1 && height >= 1) {
            result.reset(scaleToSize(upright.get(), width, height));
        } else {
            g_message("upload: no usable target size (%s x %s); sending the image at its own size",
                      numberText(order.targetWidth).c_str(), numberText(order.targetHeight).c_str());
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    // A failed scale leaves result null and ends here as a failure.
    if (!result || !gdk_pixbuf_save_to_buffer(result.get(), &buffer, &size, "jpeg", &error, "quality", quality,
                                              nullptr)) {
        g_message("upload: JPEG encoding failed: %s", error ? error->message : "unknown");
        g_clear_error(&error);
        return std::nullopt;
    }
    // The glib buffer is copied into the string and freed at once.
    std::string bytes(buffer, size);
    g_free(buffer);
    return bytes;
}

namespace {

// A picked file made for the pick (a camera's photo or recording): removed
// when the last one holding it lets go, whatever became of the upload.
class TemporaryPick {
public:
    explicit TemporaryPick(std::filesystem::path file) : file_(std::move(file)) {}
    ~TemporaryPick() {
        std::error_code ec;
        // A file that is already gone returns false without an error code and is not logged; only
        // real removal errors are.
        if (!std::filesystem::remove(file_, ec) && ec) {
            g_message("upload: cannot remove %s: %s", file_.c_str(), ec.message().c_str());
        }
    }
    TemporaryPick(const TemporaryPick&) = delete;
    TemporaryPick& operator=(const TemporaryPick&) = delete;

private:
    std::filesystem::path file_;
};

std::shared_ptr<TemporaryPick> holdTemporary(const PickedMedia& picked) {
    // Null for a file the user already had, so only files made for the pick are ever deleted.
    return picked.temporary ? std::make_shared<TemporaryPick>(picked.file) : nullptr;
}

}  // namespace

void PageImages::uploadPickedMedia(const UploadOrder& order, const PickedMedia& picked) {
    const std::filesystem::path& file = picked.file;
    // An image is read before it is sent; a video is streamed from the file
    // until the request ends.
    std::shared_ptr<TemporaryPick> temporary = holdTemporary(picked);
    std::optional<std::string> kind = uploadMediaKind(file);
    if (!kind) return;
    http::FilePart part;
    part.fieldName = "file";
    part.contentType = "application/octet-stream";
    if (*kind == "public.image") {
        std::optional<std::string> jpeg = prepareUploadImage(file, order);
        if (!jpeg) return;
        part.fileName = "qex.jpg";
        part.bytes = std::move(*jpeg);
        // The image bytes are in memory now, so the temporary file can go before the request.
        temporary.reset();
    } else {
        part.fileName = "qex.mov";
        // A video's file must outlive the request, which is why the response callback captures
        // temporary.
        part.file = file;
    }
    page_.showVqkClock();
    // Counted only once the request is about to be posted; earlier failures leave both counters
    // unchanged.
    ++uploadsSent;
    ++uploadsUnderWay;
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    const std::string reply = order.replyFunction;
    http::postMultipart(order.address, order.extraFields, {std::move(part)}, http::Options{},
                        [weak, reply, temporary](const http::Response& response) {
                            auto page = weak.lock();
                            if (!page) return;
                            // Decremented on every answer, success or failure, while the page
                            // lives.
                            --page->images().uploadsUnderWay;
                            if (!response.isSuccess()) {
                                g_message("pic----fai---%s", logExcerpt(response.describe()).c_str());
                                // A failed request hides the indicator but sends nothing to the
                                // reply function.
                                page->hideVqkClock();
                                return;
                            }
                            g_message("pic----suc---%u----%s", response.status, logExcerpt(response.contentType).c_str());
                            // The reply takes the text as it is (a NUL included); bytes
                            // that are not UTF-8 reach the page as absent.
                            const bool printable = g_utf8_validate(
                                response.body.data(), static_cast<gssize>(response.body.size()), nullptr);
                            g_message("pic----succ---%s", printable ? logExcerpt(response.body).c_str() : "(null)");
                            replyText(*page, reply, std::string_view(response.body));
                            page->hideVqkClock();
                        });
}

void PageImages::addImgBtnClick(const UploadOrder& order) {
    g_message("addImgBtnClick");
    ChoiceAlert::Texts texts;
    texts.title = std::string(kUploadSheetTitle);
    texts.cancelButton = std::string(kUploadCancelButton);
    texts.otherButtons = order.sourceButtons;
    std::weak_ptr<PageFeatures> weak = page_.weakFeatures();
    uploadSourceSheet = ChoiceAlert::show(AppDelegate::shared().windowOverlay, std::move(texts),
                                          [weak, order](int choice) {
        auto page = weak.lock();
        // Any index outside the order's buttons ends here without picking.
        if (!page || choice < 0 || static_cast<size_t>(choice) >= order.sourceButtons.size()) return;
        MediaPicker& picker = mediaPicker();
        MediaSource source = MediaSource::Library;
        // The camera is used only when the camera button was chosen and a camera exists; otherwise
        // the library opens.
        if (order.sourceButtons[static_cast<size_t>(choice)] == kUploadCameraButton && picker.hasCamera()) {
            source = MediaSource::Camera;
        }
        GtkWindow* parent = nullptr;
        if (GtkWidget* view = page->pageView()) parent = GTK_WINDOW(gtk_widget_get_root(view));
        picker.pick(source, parent, [weak, order](std::optional<PickedMedia> picked) {
            if (!picked) return;  // cancelled: the page gets no answer
            auto page = weak.lock();
            if (!page) {
                // The page is gone: holding and at once dropping the pick removes a temporary
                // file.
                holdTemporary(*picked);  // nobody to send it for
                return;
            }
            page->images().uploadPickedMedia(order, *picked);
        });
    });
}

void registerUploadCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("UploadImage",
                        onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
                            std::optional<UploadOrder> order = readUploadOrder(args.fields);
                            // Fewer than seven fields give no order, and the command is ignored
                            // without a reply.
                            if (!order) return;
                            PageImages& images = page.images();
                            images.imageUploadPluginArray = args.fields;
                            images.addImgBtnClick(*order);
                        }));
}

}  // namespace velmora
