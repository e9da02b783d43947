// The position upload's reply: read as the app reads it (any of the JSON
// types or text/html) and written back to the log; and with the default JSON
// types, as the device registration and push binding read theirs.
#include "services/service_replies.h"
#include "support/reply_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response = fuzz::replyFrom(data, size);
    if (const http::JsonReply reply = http::readJsonReply(response, uploadReplyTypes())) (void)reply.value.dump();
    if (const http::JsonReply binding = http::readJsonReply(response)) (void)binding.value.dump();
    return 0;
}
