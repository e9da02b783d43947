// fuzz max_len: 1048832 (a 1 MiB reply after its content type line and status byte)
// The launch advertisement reply: read as the app reads it, then the image
// record it would show, with its address, remark and link.
#include "services/service_replies.h"
#include "support/reply_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const http::Response response = fuzz::replyFrom(data, size);
    const LaunchImageReply advertisement = readLaunchImageReply(response);
    if (!advertisement.reply) return 0;
    if (advertisement.record) (void)advertisement.record->description();
    const LaunchImageBase base = LaunchImageBase::modelObjectWithDictionary(advertisement.reply.value);
    (void)LaunchImageBase::modelObjectWithDictionary(base.dictionaryRepresentation());
    return 0;
}
