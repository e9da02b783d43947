// The position upload's reply: read as the app reads it (any of the JSON
// types or text/html) and written back to the log.
#include "config/reply_models.h"
#include "support/reply_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response = fuzz::replyFrom(data, size);
    const http::JsonReply reply =
        http::readJsonReply(response, {"application/json", "text/html", "text/json", "text/javascript"});
    if (reply) (void)reply.value.dump();
    else (void)reply.failure.size();
    // The default JSON types, as the device registration and push binding read theirs.
    const http::JsonReply binding = http::readJsonReply(response);
    if (binding) (void)binding.value.dump();
    return 0;
}
