// fuzz max_len: 1048832 (a 1 MiB reply after its content type line and status byte)
// The position upload's reply: read as the app reads it (any of the JSON
// types or text/html) and written back to the log; and with the default JSON
// types, as the device registration and push binding read theirs.
#include "platform/log_excerpt.h"
#include "platform/outside_json.h"
#include "services/service_replies.h"
#include "support/reply_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response = fuzz::replyFrom(data, size);
    // The success and failure log lines of the upload, the device
    // registration and the push binding, as they write them.
    for (const http::JsonReply& reply : {http::readJsonReply(response, uploadReplyTypes()), http::readJsonReply(response)}) {
        const std::string line = reply ? logExcerpt(reply.value) : logExcerpt(reply.failure);
        if (line.size() > kLogExcerptLimit + 32) fuzz::finding("reply: a log line of %zu bytes", line.size());
        if (!reply) continue;
        if (jsonNestingDepth(reply.value.dump(), SIZE_MAX) > kOutsideJsonDepthLimit) {
            fuzz::finding("reply: a value deeper than the bound was read");
        }
        // A short reply is logged word for word.
        if (line.size() < kLogExcerptLimit && line != reply.value.dump()) fuzz::finding("reply: the log line differs from the value");
    }
    return 0;
}
