// fuzz max_len: 1048832 (a 1 MiB reply after its content type line and status byte)
// The app record reply: read as the app reads it (status, content type, JSON
// object or list), then the record model and the sign key taken from it.
#include "platform/log_excerpt.h"
#include "services/service_replies.h"
#include "support/reply_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response = fuzz::replyFrom(data, size);
    (void)response.describe();
    const AppRecordReply record = readAppRecordReply(response);
    if (!record.reply) {
        (void)logExcerpt(record.reply.failure);
        return 0;
    }
    // The service's log line of the reply, then every recursive walk the
    // library has: none may fail on a value the reader let through.
    const std::string line = logExcerpt(record.reply.value);
    if (line.size() > kLogExcerptLimit + 8) fuzz::finding("app record: a log line of %zu bytes", line.size());
    (void)record.reply.value.dump();
    const nlohmann::json copy = record.reply.value;
    if (copy != record.reply.value) fuzz::finding("app record: a copy of the reply differs");
    // The whole model, as its description writes it.
    const AppInfoBase base = AppInfoBase::modelObjectWithDictionary(record.reply.value);
    (void)base.description();
    return 0;
}
