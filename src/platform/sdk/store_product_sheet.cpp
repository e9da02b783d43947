/*
 * Product sheet implementations. The unavailable one logs the identifier and drops the callback.
 * The recording one logs its calls and keeps the latest didFinish until a test calls finish().
 */
#include "platform/sdk/store_product_sheet.h"

#include <glib.h>

namespace velmora::sdk {

void UnavailableStoreProductSheet::presentProduct(const std::string& itemIdentifier, DidFinish) {
    g_message("store sheet: product %s (not available)", itemIdentifier.c_str());
}

void RecordingStoreProductSheet::presentProduct(const std::string& itemIdentifier, DidFinish didFinish) {
    log_.record("storesheet", "presentProduct", {itemIdentifier});
    didFinish_ = std::move(didFinish);
}

void RecordingStoreProductSheet::dismiss() { log_.record("storesheet", "dismiss"); }

void RecordingStoreProductSheet::finish() {
    // The callback may open another sheet: take it out first.
    DidFinish done = std::move(didFinish_);
    // Clearing the moved-from callback makes a second finish() do nothing.
    didFinish_ = nullptr;
    if (done) done();
}

}  // namespace velmora::sdk
