#include "platform/image_fetch.h"

#include <libsoup/soup.h>

#include <cstring>
#include <memory>

namespace velmora {

namespace {

bool hasScheme(const std::string& address, const char* scheme) {
    const size_t n = std::strlen(scheme);
    return address.size() > n && g_ascii_strncasecmp(address.c_str(), scheme, n) == 0 && address[n] == ':';
}

}  // namespace

http::RequestHandle fetchImageBytes(const std::string& address, ImageBytesAnswer done) {
    auto answer = std::make_shared<ImageBytesAnswer>(std::move(done));
    if (hasScheme(address, "http") || hasScheme(address, "https")) {
        return http::get(address, [answer](const http::Response& response) {
            if (!response.isSuccess()) (*answer)(std::nullopt, response.describe());
            else (*answer)(response.body, "");
        });
    }
    http::Response local;
    std::optional<std::string> bytes;
    if (hasScheme(address, "data")) {
        GBytes* decoded = soup_uri_decode_data_uri(address.c_str(), nullptr);
        if (decoded) {
            gsize size = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(decoded, &size));
            bytes = std::string(data ? data : "", size);
            g_bytes_unref(decoded);
        }
    }
    if (bytes) {
        local.status = 200;
        local.body = std::move(*bytes);
    } else {
        local.error = "not an http, https or data: address (or not decodable): \"" + address.substr(0, 80) + "\"";
    }
    // Answered on a later loop turn like every fetch.
    return http::answerLater(std::move(local), [answer](const http::Response& response) {
        if (!response.error.empty()) (*answer)(std::nullopt, response.error);
        else (*answer)(response.body, "");
    });
}

}  // namespace velmora
