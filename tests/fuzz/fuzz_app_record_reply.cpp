// The app record reply: read as the app reads it (status, content type, JSON
// object or list), then the record model and the sign key taken from it.
#include "services/service_replies.h"
#include "support/reply_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response = fuzz::replyFrom(data, size);
    (void)response.describe();
    const AppRecordReply record = readAppRecordReply(response);
    if (!record.reply) return 0;
    (void)record.reply.value.dump();
    // The whole model, as its description writes it.
    const AppInfoBase base = AppInfoBase::modelObjectWithDictionary(record.reply.value);
    (void)base.description();
    return 0;
}
