/*
 * Turns the text of an image list into title-and-address entries, picks the entry a preview opens
 * on, and escapes image addresses so they can be loaded. readImagePreviewList parses the text with
 * readImageListText, then builds a JWImgBrowserBase, which builds one JWImgBrowserRoot per
 * dictionary under "root". imageStartIndex then matches the tapped address against those entries,
 * and loadableImageAddress escapes one address.
 */
#include "pages/images/image_browser_model.h"

#include "bridge/bridge_arguments.h"
#include "config/model_values.h"
#include "platform/http_client.h"
#include "platform/log_excerpt.h"
#include "platform/outside_json.h"

#include <glib.h>

namespace velmora {

JWImgBrowserRoot JWImgBrowserRoot::modelObjectWithDictionary(const nlohmann::json& dictionary) {
    JWImgBrowserRoot entry;
    entry.initWithDictionary(dictionary);
    return entry;
}

// A non-object dictionary leaves both fields at their defaults.
void JWImgBrowserRoot::initWithDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return;
    title_ = model::textValue(model::objectOrNil(dictionary, "title"));
    url_ = model::textValue(model::objectOrNil(dictionary, "url"));
}

nlohmann::json JWImgBrowserRoot::dictionaryRepresentation() const {
    nlohmann::json out = nlohmann::json::object();
    model::putText(out, "title", title_);
    model::putText(out, "url", url_);
    return out;
}

JWImgBrowserBase JWImgBrowserBase::modelObjectWithDictionary(const nlohmann::json& dictionary) {
    JWImgBrowserBase base;
    base.initWithDictionary(dictionary);
    return base;
}

// A non-object dictionary leaves root_ unset, while an object with no usable "root" list sets it
// to an empty list. dictionaryRepresentation keeps that difference: it writes no "root" key in the
// first case and an empty array in the second.
void JWImgBrowserBase::initWithDictionary(const nlohmann::json& dictionary) {
    if (!dictionary.is_object()) return;
    std::vector<JWImgBrowserRoot> entries;
    for (const nlohmann::json* d : model::dictionaryList(dictionary, "root")) {
        entries.push_back(JWImgBrowserRoot::modelObjectWithDictionary(*d));
    }
    root_ = std::move(entries);
}

nlohmann::json JWImgBrowserBase::dictionaryRepresentation() const {
    nlohmann::json out = nlohmann::json::object();
    if (root_) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& entry : *root_) list.push_back(entry.dictionaryRepresentation());
        out["root"] = std::move(list);
    }
    return out;
}

// The text is tried as JSON first, then once more after percent-decoding. Text that parses neither
// way gives JSON null, and that builds a base with no root.
nlohmann::json readImageListText(std::string_view text) {
    if (std::optional<nlohmann::json> parsed = parseOutsideJson(text, "image list")) return std::move(*parsed);
    std::optional<std::string> decoded = percentDecode(text);
    // Nothing decoded: the same text would be refused again.
    if (!decoded || *decoded == text) return nullptr;
    std::optional<nlohmann::json> parsed = parseOutsideJson(*decoded, "image list");
    return parsed ? std::move(*parsed) : nlohmann::json(nullptr);
}

JWImgBrowserBase readImagePreviewList(std::string_view imageList, std::string_view current) {
    g_message("js调用*********%s----%s", logExcerpt(imageList).c_str(), logExcerpt(current).c_str());
    const nlohmann::json parsed = readImageListText(imageList);
    g_message("====%s", logExcerpt(parsed).c_str());
    return JWImgBrowserBase::modelObjectWithDictionary(parsed);
}

// An exact match wins first. Failing that, "a%20b.png" tapped still finds the entry "a b.png",
// because both decode to "a b.png". Entries without an address, or whose address does not decode,
// are skipped. With no match, or an empty list, the result is 0.
size_t imageStartIndex(const std::vector<JWImgBrowserRoot>& entries, std::string_view tapped) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].url() && *entries[i].url() == tapped) return i;
    }
    std::optional<std::string> tappedDecoded = percentDecode(tapped);
    if (!tappedDecoded) return 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].url()) continue;
        std::optional<std::string> decoded = percentDecode(*entries[i].url());
        if (decoded && *decoded == *tappedDecoded) return i;
    }
    return 0;
}

// Characters already legal in an address are kept, and existing escapes are not escaped twice.
std::string loadableImageAddress(std::string_view address) {
    static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
    std::string out;
    out.reserve(address.size());
    for (size_t i = 0; i < address.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(address[i]);
        // Only the '%' of a valid escape is copied here; its two hex digits then pass through as
        // alphanumerics.
        if (c == '%' && i + 2 < address.size() && g_ascii_isxdigit(address[i + 1]) && g_ascii_isxdigit(address[i + 2])) {
            out += '%';
        } else if (g_ascii_isalnum(c) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            // Each byte goes to percentEncode on its own, so every byte of a multi-byte UTF-8
            // character is escaped separately.
            out += http::percentEncode(address.substr(i, 1));
        }
    }
    return out;
}

}  // namespace velmora
