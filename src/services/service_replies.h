// The Velmora services' replies read as the app reads them: the app record,
// the launch advertisement and the position upload. Plain functions, so the
// readers run without the toolkit or a main loop.
#pragma once

#include "config/reply_models.h"
#include "platform/http_client.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The app record: a JSON reply declared as text/html; the sign key of its
// first record (nothing when there is no record or it has no key), and the
// web addresses the record names (its page, site, package and list files).
struct AppRecordReply {
    http::JsonReply reply;
    std::optional<std::string> signKey;
    std::vector<std::string> addresses;
};
AppRecordReply readAppRecordReply(const http::Response& response);

// The launch advertisement: a JSON reply declared as text/html; its first
// record, when it has one.
struct LaunchImageReply {
    http::JsonReply reply;
    std::optional<LaunchImageTable> record;
};
LaunchImageReply readLaunchImageReply(const http::Response& response);

// The position upload's reply types: the JSON ones and text/html.
const std::vector<std::string>& uploadReplyTypes();

}  // namespace velmora
