#pragma once
// A page's images: the upload of a picked photo or video (UploadImage), the
// image preview (the photo browser over the page's marked images) and
// long-press saving on the legacy engine. The page owns it and it reaches the
// page only through PageFeatures; work that finishes later holds the page's
// weak handle and finds this object again through it, so nothing reaches a
// page that is gone.
//
// The operations are defined beside the rest of their part:
// upload_commands.cpp, image_preview.cpp and image_saving.cpp.
#include "pages/images/upload_order.h"
#include "platform/media_picker.h"

#include <memory>
#include <string>
#include <vector>

namespace velmora {

class ChoiceAlert;
class ImagePreview;
class PageFeatures;
class UnpreventableUILongPressGestureRecognizer;

class PageImages {
public:
    explicit PageImages(PageFeatures& page);
    ~PageImages();
    PageImages(const PageImages&) = delete;
    PageImages& operator=(const PageImages&) = delete;

    // ---- Upload (upload_commands.cpp) -----------------------------------------
    // The fields of the last UploadImage command.
    std::vector<std::string> imageUploadPluginArray;
    // The source sheet of the last UploadImage command, while shown.
    std::weak_ptr<ChoiceAlert> uploadSourceSheet;
    // Uploads sent, and those of them that are answered (or failed).
    int uploadsSent = 0;
    int uploadsUnderWay = 0;

    // The source sheet (`addImgBtnClick`) for the page's last order.
    void addImgBtnClick(const UploadOrder& order);
    // Carries out an order with a picked file: prepares it, shows the page's
    // indicator, posts, answers the order's own reply function, hides the
    // indicator. A temporary pick is removed once it is no longer needed: an
    // image once prepared, a video once its request has ended.
    void uploadPickedMedia(const UploadOrder& order, const PickedMedia& picked);

    // ---- Preview (image_preview.cpp) ------------------------------------------
    // The image preview: the list and the photo browser, made on first use.
    std::shared_ptr<ImagePreview> imagePreview;

    // `picShow:current:`: reads the list and opens the browser at the tapped image.
    void picShow(const std::string& imageList, const std::string& current);

    // ---- Long-press saving (image_saving.cpp) ---------------------------------
    // The recogniser on the web view, the address of the image under the
    // press, and its save sheet while shown.
    std::shared_ptr<UnpreventableUILongPressGestureRecognizer> longPressRecognizer;
    std::string saveImgUrl;
    std::weak_ptr<ChoiceAlert> saveImageSheet;

    // Puts the long-press recogniser on the page's web view (at view load).
    void installLongPressSaving();
    // The press began at (x, y) in the web view.
    void handleLongPress(double x, double y);
    // Element query and save sheet for a point in page coordinates.
    void openContextualMenuAt(double x, double y);
    // Saves the image at `saveImgUrl`.
    void saveImageAtSaveUrl();

private:
    PageFeatures& page_;
};

}  // namespace velmora
