/*
 * Offers share actions for a text, an image and a link. show works out the actions with
 * actionsFor, labels each button with label, and gives ChoiceAlert a callback that maps the chosen
 * button back to its action and calls perform. perform puts the text and image on the clipboard,
 * saves the image through saveImage, or opens a mailto: address or the link with the system
 * opener.
 */
#include "components/system_share_sheet.h"

#include "platform/app_folders.h"
#include "platform/http_client.h"
#include "platform/localized_strings.h"
#include "platform/system_opener.h"

namespace velmora {

namespace {

// Keeps the items for as long as the alert's callback lives. The image gets its own reference,
// released in the destructor, so the caller's texture may go right after show.
struct HeldItems {
    std::optional<std::string> text;
    GdkTexture* image = nullptr;
    std::optional<std::string> link;
    explicit HeldItems(const SystemShareItems& items)
        : text(items.text), image(items.image ? GDK_TEXTURE(g_object_ref(items.image)) : nullptr), link(items.link) {}
    ~HeldItems() {
        if (image) g_object_unref(image);
    }
    SystemShareItems view() const { return {text, image, link}; }
};

}  // namespace

std::function<bool()>& SystemShareSheet::mailHandlerExists() {
    static std::function<bool()> check = [] {
        GAppInfo* handler = g_app_info_get_default_for_uri_scheme("mailto");
        // Only whether a handler exists matters, so the app info is released at once.
        if (handler) g_object_unref(handler);
        return handler != nullptr;
    };
    return check;
}

std::vector<SystemShareSheet::Action> SystemShareSheet::actionsFor(const SystemShareItems& items) {
    // Copy always comes first and the others follow in a fixed order. For example, a text and a
    // link with a mail handler and no image give Copy, Email, Open link.
    std::vector<Action> actions{Action::Copy};
    if (items.image) actions.push_back(Action::SaveImage);
    // The stored function is checked for emptiness before it is called, since it can be
    // reassigned.
    if (mailHandlerExists() && mailHandlerExists()()) actions.push_back(Action::Email);
    if (items.link) actions.push_back(Action::OpenLink);
    return actions;
}

namespace {

// The user's language, from the bundle's strings tables; English where a
// table has no such text.
std::string sheetText(const char* key, const char* english) {
    const LocalizedStrings& strings = LocalizedStrings::shared();
    return strings.has(key) ? strings.text(key) : english;
}

}  // namespace

std::string SystemShareSheet::label(Action action) {
    switch (action) {
    case Action::Copy: return sheetText("shareCopy", "Copy");
    case Action::SaveImage: return sheetText("shareSaveImage", "Save image");
    case Action::Email: return sheetText("shareEmail", "Email");
    case Action::OpenLink: return sheetText("shareOpenLink", "Open link");
    }
    return "";
}

std::string SystemShareSheet::mailAddress(const SystemShareItems& items) {
    std::string body = items.text.value_or("");
    // Text and link are joined by one space only when both exist: text "Hi" and link "x" give the
    // body "Hi x".
    if (items.link) body += (body.empty() ? "" : " ") + *items.link;
    return "mailto:?body=" + http::percentEncode(body);
}

std::optional<std::filesystem::path> SystemShareSheet::saveImage(GdkTexture* image, const std::filesystem::path& folder) {
    if (!image) return std::nullopt;
    GBytes* png = gdk_texture_save_to_png_bytes(image);
    gsize size = 0;
    const auto* data = static_cast<const char*>(png ? g_bytes_get_data(png, &size) : nullptr);
    const std::string bytes(data ? data : "", data ? size : 0);
    if (png) g_bytes_unref(png);
    const std::optional<std::filesystem::path> saved = writeNewFileUnderFreeName(
        folder,
        [](int n) { return n == 1 ? std::string("shared-image.png") : "shared-image-" + std::to_string(n) + ".png"; },
        9999, bytes);
    if (saved) g_message("share: image saved to %s", saved->c_str());
    else g_warning("share: the image could not be saved in %s", folder.c_str());
    return saved;
}

bool SystemShareSheet::perform(Action action, const SystemShareItems& items) {
    switch (action) {
    case Action::Copy: {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return false;
        std::string text = items.text.value_or("");
        if (items.link) text += (text.empty() ? "" : " ") + *items.link;
        // Text for text targets, the image for image targets.
        std::vector<GdkContentProvider*> providers;
        // The text goes out twice, as UTF-8 bytes for text/plain and as a string value, and the
        // image as a texture value. The union below offers every one of these formats on the
        // clipboard.
        if (!text.empty()) {
            GBytes* bytes = g_bytes_new(text.data(), text.size());
            providers.push_back(gdk_content_provider_new_for_bytes("text/plain;charset=utf-8", bytes));
            g_bytes_unref(bytes);
            GValue value = G_VALUE_INIT;
            g_value_init(&value, G_TYPE_STRING);
            g_value_set_string(&value, text.c_str());
            providers.push_back(gdk_content_provider_new_for_value(&value));
            g_value_unset(&value);
        }
        if (items.image) {
            GValue value = G_VALUE_INIT;
            g_value_init(&value, GDK_TYPE_TEXTURE);
            g_value_set_object(&value, items.image);
            providers.push_back(gdk_content_provider_new_for_value(&value));
            g_value_unset(&value);
        }
        // With no text, no link and no image, nothing is offered and the clipboard is left
        // untouched.
        if (providers.empty()) return false;
        GdkContentProvider* union_ = gdk_content_provider_new_union(providers.data(), providers.size());
        bool ok = gdk_clipboard_set_content(gdk_display_get_clipboard(display), union_);
        // Only this function's reference to the union is dropped here; the clipboard keeps its
        // own.
        g_object_unref(union_);
        return ok;
    }
    case Action::SaveImage: return saveImage(items.image, appFolders().pictures).has_value();
    case Action::Email: return openWithSystem(mailAddress(items));
    // Without a link this reports failure and opens nothing.
    case Action::OpenLink: return items.link && openWithSystem(*items.link);
    }
    return false;
}

std::shared_ptr<ChoiceAlert> SystemShareSheet::show(GtkOverlay* overlay, const SystemShareItems& items) {
    auto held = std::make_shared<HeldItems>(items);
    std::vector<Action> actions = actionsFor(items);
    ChoiceAlert::Texts texts;
    texts.title = sheetText("shareTitle", "Share");
    if (items.text) texts.message = *items.text;
    texts.cancelButton = sheetText("cancel", "Cancel");
    for (Action action : actions) texts.otherButtons.push_back(label(action));
    // actions is captured by value, so the button indexes keep matching the labels made now even
    // if the mail check answers differently later. A choice outside the list, such as a negative
    // one, does nothing.
    return ChoiceAlert::show(overlay, std::move(texts), [held, actions](int choice) {
        if (choice < 0 || static_cast<size_t>(choice) >= actions.size()) return;
        perform(actions[static_cast<size_t>(choice)], held->view());
    });
}

}  // namespace velmora
