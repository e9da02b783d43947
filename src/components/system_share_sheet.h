#pragma once
// The desktop's share sheet for a text, an image and a link: it offers what
// works here, in this order: "Copy" (text and link as text, and the image, on
// the clipboard), "Save image" (with an image: into the Pictures folder under
// a new name, never overwriting), "Email" (when the desktop has a mail
// handler: a mailto: address with the text and link, through the system
// opener), "Open link" (with a link, through the system opener), and Cancel.
#include "components/choice_alert.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct SystemShareItems {
    std::optional<std::string> text;
    GdkTexture* image = nullptr;  // not owned; the sheet takes its own reference
    std::optional<std::string> link;
};

class SystemShareSheet {
public:
    enum class Action { Copy, SaveImage, Email, OpenLink };

    // Shows the sheet on `overlay`; null without an overlay.
    static std::shared_ptr<ChoiceAlert> show(GtkOverlay* overlay, const SystemShareItems& items);
    // The actions the sheet offers for these items, in order.
    static std::vector<Action> actionsFor(const SystemShareItems& items);
    static std::string label(Action action);
    // Carries out an action (the sheet's buttons call it).
    static bool perform(Action action, const SystemShareItems& items);

    // "mailto:?body=TEXT%20LINK" with the body escaped as a query value.
    static std::string mailAddress(const SystemShareItems& items);
    // A new file name in `folder` for a saved image: "shared-image.png", then
    // "shared-image-2.png" and so on; written without overwriting.
    static std::optional<std::filesystem::path> saveImage(GdkTexture* image, const std::filesystem::path& folder);

    // Whether the desktop has a mail handler; tests replace it.
    static std::function<bool()>& mailHandlerExists();
};

}  // namespace velmora
