#include "services/launch_image_refresh.h"

#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/image_fetch.h"
#include "platform/log_excerpt.h"
#include "platform/user_defaults.h"
#include "platform/worker_thread.h"
#include "services/service_replies.h"

#include <memory>
#include <utility>

namespace velmora {

std::filesystem::path launchImageFile(const std::string& appsid) {
    return appFolders().documents / (appsid + "launchImage");
}

std::string launchImageLinkKey(const std::string& appsid) { return appsid + "iconlink"; }

std::string launchImageQueryUrl(const std::string& serverBase, const std::string& appsid) {
    return serverBase + "type=image&apps_id=" + http::percentEncode(appsid) + "&icontype_id=12&page=1&pagesize=1";
}

namespace {

// The served bytes as a PNG, or nothing when they are not a whole image. A
// PNG is kept as served (it decodes, so it is the image); other formats are
// encoded. Safe off the main loop: GDK textures are immutable.
std::optional<std::string> asPng(const std::string& bytes) {
    std::string failure;
    GdkTexture* texture = decodeImageBytes(bytes, &failure);
    if (!texture) {
        g_message("launch advertisement: the image does not decode: %s", failure.c_str());
        return std::nullopt;
    }
    if (hasPngSignature(bytes)) {
        g_object_unref(texture);
        return bytes;
    }
    GBytes* png = gdk_texture_save_to_png_bytes(texture);
    g_object_unref(texture);
    if (!png) return std::nullopt;
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(png, &size));
    std::string out(raw, size);
    g_bytes_unref(png);
    return out;
}

// Decodes (and where needed encodes) on a worker thread, answering on the
// main loop: an advertisement picture can be large, and this runs while the
// first page loads, which needs the main loop.
void asPngOffTheMainLoop(std::string bytes, std::function<void(std::optional<std::string>)> then) {
    computeOnWorker<std::optional<std::string>>(
        "launch advertisement image", [bytes = std::move(bytes)] { return asPng(bytes); },
        [then = std::move(then)](std::optional<std::optional<std::string>> png) {
            then(png ? std::move(*png) : std::nullopt);
        });
}

void storeLink(const std::string& appsid, const std::optional<std::string>& link) {
    UserDefaults& defaults = UserDefaults::standard();
    if (link) {
        defaults.setString(launchImageLinkKey(appsid), *link);
    } else {
        defaults.removeObject(launchImageLinkKey(appsid));
    }
}

}  // namespace

bool storeLaunchImage(const std::string& appsid, const std::string& png, const std::optional<std::string>& link) {
    // The image and its link live in two files. The old link goes first and
    // the new one comes after the image, so a stop at any moment leaves an
    // image with its own link or with none, never with another image's link.
    UserDefaults& defaults = UserDefaults::standard();
    const std::optional<std::string> oldLink = defaults.stringForKey(launchImageLinkKey(appsid));
    // The service mostly serves the same picture launch after launch: a file
    // that already holds it is not written again.
    std::string stored;
    if (readWholeFile(launchImageFile(appsid), stored) && stored == png) {
        storeLink(appsid, link);
        return true;
    }
    const bool linkChanges = oldLink && oldLink != link;
    if (linkChanges) {
        // Defaults are saved off the main loop: the old link must be off the
        // disk before the new image is on it.
        defaults.removeObject(launchImageLinkKey(appsid));
        if (!defaults.flush()) {
            g_warning("launch advertisement: the old link could not be removed; the old image stays");
            defaults.setString(launchImageLinkKey(appsid), *oldLink);
            return false;
        }
    }
    if (!writeFileAtomically(launchImageFile(appsid), png)) {
        g_warning("launch advertisement: cannot write %s", launchImageFile(appsid).c_str());
        // The old image stays: so does its link.
        if (linkChanges) defaults.setString(launchImageLinkKey(appsid), *oldLink);
        return false;
    }
    storeLink(appsid, link);
    return true;
}

void loadLaunchImageFromServer(std::function<void()> done) {
    auto finish = std::make_shared<std::function<void()>>(std::move(done));
    auto finished = [finish] {
        if (*finish) (*finish)();
    };
    const StringsXmlBase config = StringsXML::getStringXmlBase();
    const std::string appsid = config.appsid().value_or("");
    if (!config.serveripaddress() || config.serveripaddress()->empty()) {
        g_message("launch advertisement: no serveripaddress configured; not queried");
        http::answerLater({}, [finished](const http::Response&) { finished(); });
        return;
    }
    const std::string url = launchImageQueryUrl(*config.serveripaddress(), appsid);
    http::get(url, [appsid, finished](const http::Response& response) {
        const LaunchImageReply advertisement = readLaunchImageReply(response);
        if (!advertisement.reply) {
            g_message("launch advertisement query failed: %s", logExcerpt(advertisement.reply.failure).c_str());
            finished();
            return;
        }
        const LaunchImageTable* record = advertisement.record ? &*advertisement.record : nullptr;
        if (!record || !record->iconurl() || record->iconurl()->empty()) {
            // No advertisement: the next launch shows none. "remark" and the
            // link stay as they were.
            if (!writeFileAtomically(launchImageFile(appsid), "")) {
                g_warning("launch advertisement: cannot write %s", launchImageFile(appsid).c_str());
            }
            finished();
            return;
        }
        if (record->remark() && !record->remark()->empty()) UserDefaults::standard().setString("remark", *record->remark());
        const std::optional<std::string> link = record->iconlink();
        http::Options imageOptions;
        imageOptions.maxReplyBytes = http::kImageMaxReplyBytes;
        http::get(*record->iconurl(), imageOptions, [appsid, link, finished](const http::Response& image) {
            // Only a whole image that decodes is kept, and its link only with
            // it: a cut-off download leaves the last good picture and link.
            if (!image.isSuccess()) {
                g_message("launch advertisement image not loaded: %s", logExcerpt(image.describe()).c_str());
                finished();
                return;
            }
            asPngOffTheMainLoop(image.body, [appsid, link, finished](std::optional<std::string> png) {
                if (png) storeLaunchImage(appsid, *png, link);
                finished();
            });
        });
    });
}

}  // namespace velmora
