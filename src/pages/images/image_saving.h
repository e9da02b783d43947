#pragma once
// Long-press saving on the legacy engine: a long press on an image of the
// page offers "saveimg"; saving fetches the image (http, https or data:
// only), names it by its format's signature, checks that it decodes and
// writes its original bytes into the Pictures folder under a new name (both
// on a worker thread), and shows a toast. The modern engine only loads
// the element-query script and shows nothing.
#include <string>

namespace velmora {

// The element query the app ships: defines MyAppGetHTMLElementsAtPoint(x, y),
// which returns ",TAG,TAG," for the elements at that page point. A bundle
// file "JSTool.js" replaces it.
extern const char* const kJSToolScript;
std::string jsToolScript();

// The recogniser, the press and the saving belong to the page's images
// (PageImages in page_images.h).

}  // namespace velmora
