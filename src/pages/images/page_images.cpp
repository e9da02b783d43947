/*
 * Builds and destroys PageImages here, where the types of its shared members are complete.
 */
#include "pages/images/page_images.h"

#include "components/choice_alert.h"
#include "components/long_press.h"
#include "pages/images/image_preview.h"

namespace velmora {

PageImages::PageImages(PageFeatures& page) : page_(page) {}

PageImages::~PageImages() = default;

}  // namespace velmora
