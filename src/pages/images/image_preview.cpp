/*
 * Opens the photo browser over the page's image list: picShow reads the list text into the
 * preview's dataArray and shows the browser at the tapped entry, and the browser then asks
 * ImagePreview for the count, addresses and titles. The preview and its browser are made once per
 * page and reused.
 */
#include "pages/images/image_preview.h"

#include "app/app_delegate.h"
#include "bridge/bridge_commands.h"
#include "components/loading_views.h"
#include "pages/images/page_images.h"
#include "pages/page_features.h"

namespace velmora {

ImagePreview::~ImagePreview() {
    // The browser asks us for its data: it must not outlive us on screen.
    if (browserView) browserView->hide();
}

PhotoBrowser& ImagePreview::browser() {
    if (!browserView) browserView = PhotoBrowser::make(*this, *this);
    return *browserView;
}

std::string ImagePreview::photoAddress(PhotoBrowser&, size_t index) {
    // An out-of-range index or an entry without an address gives an empty address.
    if (index >= dataArray.size() || !dataArray[index].url()) return "";
    return loadableImageAddress(*dataArray[index].url());
}

std::string ImagePreview::photoTitle(PhotoBrowser&, size_t index) {
    // Titles count from one: index 0 of 3 entries reads "1/3".
    return std::to_string(index + 1) + "/" + std::to_string(dataArray.size());
}

void ImagePreview::photoBrowserDidTapDone(PhotoBrowser& browser) {
    g_message("Dismiss the photo browser here");
    browser.hide([] { g_message("Dismissed!"); });
    if (auto page = page_.lock()) {
        if (LoadingViews* views = page->loadingViews()) views->hideTextOverlay();
    }
}

void PageImages::picShow(const std::string& imageList, const std::string& current) {
    JWImgBrowserBase base = readImagePreviewList(imageList, current);
    if (!imagePreview) imagePreview = std::make_shared<ImagePreview>(page_.weakFeatures());
    ImagePreview& preview = *imagePreview;
    // Cleared first so an absent root leaves an empty list, not the previous preview's entries.
    preview.dataArray.clear();
    if (base.root()) preview.dataArray = *base.root();
    const size_t start = imageStartIndex(preview.dataArray, current);
    preview.browser().showFrom(AppDelegate::shared().windowOverlay, start);
}

void registerImagePreviewCommands(BridgeCommandRegistry& registry) {
    registry.setHandler("buttonClicked",
                        onPageFeatures([](BridgeContext&, PageFeatures& page, const BridgeArguments& args) {
                            // Only exactly two fields, the list and the tapped address, open the
                            // preview.
                            if (args.count() != 2) return;
                            page.images().picShow(args.field(0), args.field(1));
                        }));
}

}  // namespace velmora
