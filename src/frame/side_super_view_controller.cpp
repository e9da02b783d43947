/*
 * Wires up the drawer menu's side screens: a process-wide slot for page factories, a placeholder
 * screen for addresses, bundle texture loading and the navigation container that wraps each
 * screen. showInDrawerCentre records the main frame in the application delegate before it replaces
 * the drawer's centre. SideSuperViewController's back button later puts that frame back. The
 * button reaches its screen through a weak token, so a click after the screen is gone does
 * nothing.
 */
#include "frame/side_super_view_controller.h"
#include "platform/widget_style.h"

#include "app/app_delegate.h"
#include "components/keyboard_access.h"
#include "components/loading_views.h"
#include "config/strings_xml.h"
#include "frame/drawer_controller.h"
#include "frame/navigation_controller.h"
#include "platform/localized_strings.h"
#include "platform/text_values.h"

namespace velmora {

SideScreenLinks& sideScreenLinks() {
    // A function-local static: created on the first call and shared by every caller for the life
    // of the process.
    static SideScreenLinks links;
    return links;
}

std::shared_ptr<ViewController> makeAddressPlaceholder(const std::string& url) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_hexpand(box, TRUE);
    gtk_widget_set_vexpand(box, TRUE);
    GtkWidget* label = gtk_label_new(url.c_str());
    gtk_label_set_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    // Wrapping at word or character keeps a long address without spaces inside the width, and
    // selection lets the user copy it.
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_widget_set_vexpand(label, TRUE);
    gtk_widget_set_margin_start(label, 16);
    gtk_widget_set_margin_end(label, 16);
    gtk_widget_set_name(label, "address");
    gtk_box_append(GTK_BOX(box), label);
    return std::make_shared<WidgetViewController>(box, url);
}

GdkTexture* loadBundleTexture(const std::string& name) {
    const std::string path = bundleImagePath(name);
    if (path.empty()) return nullptr;
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_filename(path.c_str(), &error);
    // Both a missing bundle image and an unreadable file give null, but only the unreadable file
    // logs a warning; the caller owns the returned reference.
    if (!texture) {
        g_warning("cannot read the image %s: %s", path.c_str(), error ? error->message : "?");
        g_clear_error(&error);
    }
    return texture;
}

std::shared_ptr<ViewController> inSideNavigationContainer(std::shared_ptr<ViewController> root) {
    const Rgb tint = colourFromText(StringsXML::getStringXmlBase().titleBarColor());
    return std::make_shared<CustomNavigationController>(std::move(root), tint);
}

bool isSideScreenContainer(const ViewController* controller) {
    auto* nav = dynamic_cast<const CustomNavigationController*>(controller);
    // Only a navigation container whose root (first) controller is a side screen counts; pages
    // pushed above that root don't change the answer.
    if (!nav || nav->viewControllers().empty()) return false;
    return dynamic_cast<const SideSuperViewController*>(nav->viewControllers().front().get()) != nullptr;
}

void showInDrawerCentre(DrawerController& drawer, std::shared_ptr<ViewController> screen) {
    auto& app = AppDelegate::shared();
    const auto& centre = drawer.centerViewController();
    // An already recorded frame is kept, and a side screen in the centre is never recorded, so
    // "back" cannot return to another side screen.
    if (!app.currentVC && centre && !isSideScreenContainer(centre.get())) app.currentVC = centre;
    drawer.setCenterViewController(inSideNavigationContainer(std::move(screen)), true);
}

namespace {

// Handed to the click closure: the weak pointer tells whether the screen still exists before the
// raw pointer is used.
struct BackTarget {
    std::weak_ptr<char> alive;
    SideSuperViewController* screen;
};

}  // namespace

void SideSuperViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    addBackBtnItem();
    // Portrait only. A desktop window has no orientation to turn to; the
    // flag is what the window's orientation answer reads.
    AppDelegate::shared().isFull = false;
}

void SideSuperViewController::addBackBtnItem() {
    GtkWidget* button = gtk_button_new();
    gtk_widget_set_name(button, "side-back-button");
    // The desktop's back keys (Alt+Left, the mouse's back button) and Escape
    // press it, as on every screen with a back button.
    gtk_widget_add_css_class(button, drawer::kBackButtonStyleClass);
    gtk_widget_add_css_class(button, drawer::kEscapeBackStyleClass);
    setAccessibleLabel(button, localizedString("back"));
    gtk_widget_set_size_request(button, 40, 44);
    addWidgetCss(button,
                 "button { color: #ffffff; background: none; border: none; box-shadow: none;"
                 " padding: 0 6px; min-height: 40px; }");

    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 2);
    GtkWidget* image = nullptr;
    if (GdkTexture* texture = loadBundleTexture("icon_goback")) {
        image = gtk_image_new_from_paintable(GDK_PAINTABLE(texture));
        // The image holds its own reference to the texture, so this one is dropped at once;
        // without the bundle image, a theme icon stands in.
        g_object_unref(texture);
    } else {
        image = gtk_image_new_from_icon_name("go-previous-symbolic");
    }
    hideFromScreenReaders(image);
    gtk_box_append(GTK_BOX(content), image);
    GtkWidget* label = gtk_label_new(localizedString("back").c_str());
    PangoAttrList* attrs = pango_attr_list_new();
    // The size is in device units; the attribute list is reference counted, so it can be released
    // once the label has taken it.
    pango_attr_list_insert(attrs, pango_attr_size_new_absolute(15 * PANGO_SCALE));
    pango_attr_list_insert(attrs, pango_attr_foreground_new(65535, 65535, 65535));
    gtk_label_set_attributes(GTK_LABEL(label), attrs);
    pango_attr_list_unref(attrs);
    gtk_box_append(GTK_BOX(content), label);
    gtk_button_set_child(GTK_BUTTON(button), content);

    g_signal_connect_data(
        button, "clicked",
        G_CALLBACK(+[](GtkButton*, gpointer data) {
            auto* target = static_cast<BackTarget*>(data);
            if (target->alive.expired()) return;
            target->screen->goBackView();
        }),
        new BackTarget{alive_, this}, [](gpointer data, GClosure*) { delete static_cast<BackTarget*>(data); },
        GConnectFlags(0));
    navigationItem().setLeftBarButton(button);
}

void SideSuperViewController::goBackView() {
    auto& app = AppDelegate::shared();
    DrawerController* drawer = drawerController();
    // A screen that is not inside any drawer still goes back through the application delegate's
    // drawer.
    if (!drawer) drawer = app.drawerController.get();
    if (!drawer) {
        g_warning("side screen: not in a drawer, nothing to go back to");
        return;
    }
    std::shared_ptr<ViewController> mainFrame = app.currentVC;
    if (!mainFrame) {
        g_warning("side screen: no main frame to go back to");
        return;
    }
    // The centre being replaced holds this screen: keep it alive until the
    // replacement is over, then let it go.
    std::shared_ptr<ViewController> leaving = drawer->centerViewController();
    drawer->setCenterViewController(std::move(mainFrame), false);
}

}  // namespace velmora
