#pragma once
// The image preview of a page: the page hands over the list of its marked
// images and the tapped one (modern engine: buttonClicked "LIST$$ADDRESS";
// legacy engine: the "zqbridge:zqimg" address), and the photo browser opens
// over the window at the tapped image.
#include "components/photo_browser.h"
#include "pages/images/image_browser_model.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class BridgeCommandRegistry;
class PageFeatures;

// The page's side of the browser: its list, the browser (made on first use)
// and the answers the browser asks for.
class ImagePreview : public PhotoBrowserDataSource, public PhotoBrowserDelegate {
public:
    explicit ImagePreview(std::weak_ptr<PageFeatures> page) : page_(std::move(page)) {}
    ~ImagePreview() override;

    std::vector<JWImgBrowserRoot> dataArray;
    // Null until the first preview.
    std::shared_ptr<PhotoBrowser> browserView;
    PhotoBrowser& browser();

    size_t numberOfPhotos(PhotoBrowser&) override { return dataArray.size(); }
    std::string photoAddress(PhotoBrowser&, size_t index) override;
    std::string photoTitle(PhotoBrowser&, size_t index) override;
    std::string photoDescription(PhotoBrowser&, size_t) override { return ""; }
    bool showsActionButton(PhotoBrowser&, size_t) override { return true; }
    void photoBrowserDidTapDone(PhotoBrowser& browser) override;

private:
    std::weak_ptr<PageFeatures> page_;
};

void registerImagePreviewCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
