// fuzz max_len: 1048832 (a page message of 1 MiB)
// The image-preview list the page hands over (plain or percent-encoded JSON
// with a list "root" of title and url), read as picShow reads it: both texts
// logged, the list parsed and logged, the browser model made; then the start
// index of the tapped image and the addresses the browser loads.
#include "pages/images/image_browser_model.h"
#include "support/fuzz_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string_view tapped = input.text();
    const JWImgBrowserBase base = readImagePreviewList(input.remaining(), tapped);
    (void)base.description();
    if (base.root()) {
        const size_t index = imageStartIndex(*base.root(), tapped);
        if (!base.root()->empty() && index >= base.root()->size()) fuzz::finding("image list: start index %zu of %zu", index, base.root()->size());
        for (const JWImgBrowserRoot& entry : *base.root()) {
            if (entry.url()) (void)loadableImageAddress(*entry.url());
        }
    }
    return 0;
}
