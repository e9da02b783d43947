// The launch advertisement reply: read as the app reads it, then the image
// record model, its address, remark and link.
#include "config/reply_models.h"
#include "support/reply_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response = fuzz::replyFrom(data, size);
    const http::JsonReply reply = http::readJsonReply(response, {"text/html"});
    if (!reply) return 0;
    const LaunchImageBase base = LaunchImageBase::modelObjectWithDictionary(reply.value);
    const LaunchImageTable* record = base.table().empty() ? nullptr : &base.table().front();
    if (record && record->iconurl() && !record->iconurl()->empty()) {
        (void)record->remark();
        (void)record->iconlink();
    }
    (void)base.description();
    (void)LaunchImageBase::modelObjectWithDictionary(base.dictionaryRepresentation());
    return 0;
}
