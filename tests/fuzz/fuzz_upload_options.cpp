// fuzz max_len: 65536
// UploadImage's options: the page's fields (address, reply function, two
// extra form fields "key:value", the scale switch, the target size and the
// source choice) read into the upload order, and the form fields encoded as
// the upload posts them.
#include "pages/images/upload_order.h"
#include "support/fuzz_input.h"

#include <cmath>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    std::vector<std::string> fields;
    const size_t count = input.byte() % 10;
    for (size_t i = 0; i < count; ++i) fields.emplace_back(input.text(","));
    const std::optional<UploadOrder> order = readUploadOrder(fields);
    if (!order) {
        if (fields.size() >= 7) fuzz::finding("upload: seven fields gave no order");
        return 0;
    }
    if (order->address != fields[0] || order->replyFunction != fields[1]) fuzz::finding("upload: address or reply function changed");
    if (!std::isfinite(order->targetWidth) || !std::isfinite(order->targetHeight)) fuzz::finding("upload: a target size that is no number");
    if (order->sourceButtons.empty() || order->sourceButtons.size() > 2) fuzz::finding("upload: %zu source buttons", order->sourceButtons.size());
    // An extra field splits at its first ":" and joins back to itself.
    for (size_t i : {2u, 3u}) {
        const auto [key, value] = splitExtraField(fields[i]);
        const bool hasColon = fields[i].find(':') != std::string::npos;
        if (hasColon ? key + ":" + value != fields[i] : (key != fields[i] || value != fields[i])) {
            fuzz::finding("upload: the extra field \"%s\" does not split back", fields[i].c_str());
        }
        if (order->extraFields.count(key) == 0) fuzz::finding("upload: an extra field was lost");
    }
    const std::string form = http::encodeForm(order->extraFields);
    if (form.find_first_of(" #?\n") != std::string::npos) fuzz::finding("upload: an unescaped byte in the form");
    return 0;
}
