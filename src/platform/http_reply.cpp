// The text side of HTTP, apart from sending: form and query encoding and
// reading a reply. It needs no session and no main loop, so the readers of
// server replies can be exercised on their own.
#include "platform/http_client.h"

#include "platform/address_text.h"
#include "platform/outside_json.h"
#include "platform/text_values.h"

#include <glib.h>

#include <algorithm>

namespace velmora::http {

// Scans the fields in the order received and returns the first whose name matches without case, so
// a repeated field yields only its first value; an absent field and an empty value both give "".
std::string Response::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (textEqualsIgnoringAsciiCase(n, name)) return v;
    }
    return {};
}

// A transport failure replaces everything else; otherwise status 404, type "text/html" and body
// "gone" give "HTTP 404 (text/html): gone", with the body appended whole.
std::string Response::describe() const {
    if (!error.empty()) return error;
    std::string text = "HTTP " + std::to_string(status);
    if (!contentType.empty()) text += " (" + contentType + ")";
    if (!body.empty()) text += ": " + body;
    return text;
}

std::string percentEncode(std::string_view text) {
    return percentEscapeBytes(text, [](unsigned char c) {
        return g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
    });
}

// The map iterates in ascending name order, so {b:"2", a:"1"} encodes as "a=1&b=2"; names are
// escaped like values, and an empty map gives "".
std::string encodeForm(const Fields& fields) {
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += percentEncode(name);
        out += '=';
        out += percentEncode(value);
    }
    return out;
}

const std::vector<std::string>& defaultJsonContentTypes() {
    static const std::vector<std::string> types = {"application/json", "text/json", "text/javascript"};
    return types;
}

// Checks run in the order error, status, content type, body, and only the first that fails fills
// `failure`; the type is compared whole and without case against contentType, which holds no
// parameters.
JsonReply readJsonReply(const Response& response, const std::vector<std::string>& acceptedContentTypes) {
    JsonReply reply;
    if (!response.error.empty()) {
        reply.failure = response.error;
        return reply;
    }
    if (response.status < 200 || response.status > 299) {
        reply.failure = "unacceptable status " + std::to_string(response.status);
        return reply;
    }
    bool typeAccepted = std::any_of(acceptedContentTypes.begin(), acceptedContentTypes.end(),
                                    [&](const std::string& t) { return textEqualsIgnoringAsciiCase(t, response.contentType); });
    if (!typeAccepted) {
        reply.failure = "unacceptable content type \"" + response.contentType + "\"";
        return reply;
    }
    std::optional<nlohmann::json> parsed = parseOutsideJson(response.body, "server reply");
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        reply.failure = "reply is not a JSON object or array";
        return reply;
    }
    reply.ok = true;
    reply.value = std::move(*parsed);
    return reply;
}

}  // namespace velmora::http
