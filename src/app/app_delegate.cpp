#include "app/app_delegate.h"

#include "app/strings_xml.h"
#include "components/popup_presenter.h"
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

PopupPresenter* AppDelegate::popupPresenter() {
    static constexpr const char* kKey = "velmora-popup-presenter";
    if (!windowOverlay) return nullptr;
    if (auto* existing = static_cast<PopupPresenter*>(g_object_get_data(G_OBJECT(windowOverlay), kKey))) return existing;
    auto* presenter = new PopupPresenter(windowOverlay);
    g_object_set_data_full(G_OBJECT(windowOverlay), kKey, presenter,
                           [](gpointer p) { delete static_cast<PopupPresenter*>(p); });
    // The presenter holds the overlay, so the overlay alone never goes: the
    // window's end takes the presenter (and its presentations) away.
    GtkWidget* owner = window ? GTK_WIDGET(window) : GTK_WIDGET(windowOverlay);
    g_signal_connect_object(owner, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer overlay) {
                                g_object_set_data(G_OBJECT(overlay), kKey, nullptr);
                            }),
                            windowOverlay, G_CONNECT_DEFAULT);
    return presenter;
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
