// The app record reply: read as the app reads it (status, content type, JSON
// object or list), then the record model and the sign key taken from it.
#include "config/reply_models.h"
#include "support/reply_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response = fuzz::replyFrom(data, size);
    (void)response.describe();
    const http::JsonReply reply = http::readJsonReply(response, {"text/html"});
    if (!reply) return 0;
    (void)reply.value.dump();
    const AppInfoBase base = AppInfoBase::modelObjectWithDictionary(reply.value);
    std::optional<std::string> signKey;
    if (!base.table().empty()) signKey = base.table().front().signKey();
    for (const AppInfoTable& record : base.table()) (void)record.description();
    for (const AppInfoTable1& paging : base.table1()) (void)paging.description();
    (void)base.description();
    return 0;
}
