#include "app/app_delegate.h"

#include "config/strings_xml.h"
#include "platform/app_folders.h"
#include "platform/text_values.h"

namespace velmora {

namespace {
std::unique_ptr<AppDelegate>& slot() {
    static std::unique_ptr<AppDelegate> delegate;
    return delegate;
}
}  // namespace

AppDelegate& AppDelegate::shared() {
    auto& s = slot();
    if (!s) s = std::make_unique<AppDelegate>();
    return *s;
}

void AppDelegate::resetShared() { slot().reset(); }

std::shared_ptr<sdk::ShareViewAppearance> AppDelegate::loggingShareViewAppearance() {
    // Until the app's own appearance is built, the screens keep the SDK's look.
    class Logging final : public sdk::ShareViewAppearance {
    public:
        void viewWillShow(GtkWidget*) override { g_message("share view: default appearance"); }
        void viewWillRotate(GtkWidget*, int) override {}
    };
    return std::make_shared<Logging>();
}

WebProcessPool& AppDelegate::wkPool() {
    if (!pool_) {
        pool_ = std::make_unique<WebProcessPool>();
        pool_->context.reset(webkit_web_context_new());
        // Website data and caches live in the app's own folders, so tests and
        // several apps never share them.
        const AppFolders& folders = appFolders();
        std::string data = (folders.documents.parent_path() / "webkit").string();
        std::string cache = (folders.caches / "webkit").string();
        pool_->session.reset(webkit_network_session_new(data.c_str(), cache.c_str()));
    }
    return *pool_;
}

OrientationMask AppDelegate::supportedInterfaceOrientations() {
    StringsXmlBase config = StringsXML::getStringXmlBase();
    if (textIs(config.isLandscape(), "0")) return OrientationMask::Portrait;
    if (textIs(config.isLandscape(), "2")) {
        // The preload screen goes at the first orientation query after it shows.
        if (removePreloadScreen) removePreloadScreen();
        return OrientationMask::LandscapeRight;
    }
    return isFull ? OrientationMask::All : OrientationMask::Portrait;
}

}  // namespace velmora
