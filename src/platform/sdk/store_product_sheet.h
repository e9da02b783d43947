#pragma once
// The store's product sheet: opened over the page for a store link, it loads
// the product of a store item identifier (the result is not reported) and
// shows it; when the user closes it, the page that opened it is told and
// dismisses it.
#include "platform/sdk/sdk_call_log.h"

#include <functional>
#include <string>

namespace velmora::sdk {

class StoreProductSheet {
public:
    virtual ~StoreProductSheet() = default;
    // Called when the user has finished with the sheet.
    using DidFinish = std::function<void()>;

    // A new sheet that loads the product of `itemIdentifier` and is
    // presented, animated; `didFinish` is its delegate's "finished".
    virtual void presentProduct(const std::string& itemIdentifier, DidFinish didFinish) = 0;
    // Dismisses the sheet shown, animated.
    virtual void dismiss() = 0;
};

class UnavailableStoreProductSheet : public StoreProductSheet {
public:
    void presentProduct(const std::string& itemIdentifier, DidFinish) override;
    void dismiss() override {}
};

// Records "storesheet.presentProduct(ID)" and "storesheet.dismiss()".
class RecordingStoreProductSheet : public StoreProductSheet {
public:
    explicit RecordingStoreProductSheet(SdkCallLog& log) : log_(log) {}
    void presentProduct(const std::string& itemIdentifier, DidFinish didFinish) override;
    void dismiss() override;

    // Test side: the user closes the sheet shown last.
    void finish();

private:
    SdkCallLog& log_;
    DidFinish didFinish_;
};

}  // namespace velmora::sdk
