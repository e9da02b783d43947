/*
 * Builds the messaging screens' back button and ties the two screens to the messaging kit and the
 * navigation container. Each screen's view comes from the kit in loadView, and viewDidLoad puts
 * the back button on its navigation item. Every tap or row callback first checks a weak reference
 * to the screen's `alive_` token, so a callback that fires after the screen is destroyed does
 * nothing. A tapped list row is turned into a new list or chat screen and pushed onto the same
 * container.
 */
#include "frame/messaging_screens.h"
#include "frame/drawer_geometry.h"

#include "components/bundle_image.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"
#include "platform/localized_strings.h"
#include "platform/widget_style.h"
#include "services/rongyun_dev.h"

#include <utility>

namespace velmora {

namespace {

using TapHandler = std::function<void()>;

// The heap TapHandler belongs to the signal connection; the destroy notifier given in
// createMessagingBackButton deletes it.
void onTapped(GtkButton*, gpointer data) {
    // Copied: the handler may pop the screen that owns the button.
    TapHandler handler = *static_cast<TapHandler*>(data);
    // An empty std::function is skipped rather than called.
    if (handler) handler();
}

// Runs `action` on `self` while the screen is alive.
template <typename Screen>
TapHandler whileAlive(Screen* self, const std::shared_ptr<char>& alive, void (Screen::*action)()) {
    // Holds only a weak_ptr, so the handler does not keep the token alive; `alive_` is a member,
    // so it expires when the screen is destroyed, and `self` is not touched after that.
    return [self, weak = std::weak_ptr<char>(alive), action] {
        if (!weak.expired()) (self->*action)();
    };
}

// Pops only when the screen is on top, so a tap reaching a screen lower in the stack does not pop
// some other page.
void popFrom(ViewController& screen) {
    if (CustomNavigationController* nav = screen.navigationController()) {
        if (nav->topViewController() == &screen) nav->popViewControllerAnimated(true);
    }
}

}  // namespace

GtkWidget* createMessagingBackButton(std::function<void()> onTap) {
    GtkWidget* button = gtk_button_new();
    gtk_widget_set_size_request(button, 40, 44);
    gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
    gtk_widget_set_focus_on_click(button, FALSE);
    gtk_widget_set_name(button, "velmora-messaging-back");
    // Alt+Left and the mouse's back button press it too.
    gtk_widget_add_css_class(button, drawer::kBackButtonStyleClass);
    setAccessibleLabel(button, localizedString("back"));
    // The image sits 5 points further left and the title 10 further right
    // than a plain image-and-title button would put them.
    addWidgetCss(button,
                 "button { color: #ffffff; background: none; border: none; box-shadow: none;"
                 " padding: 0; min-width: 40px; min-height: 44px; font-size: 15px; }");
    GtkWidget* content = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    const std::filesystem::path file = bundleImageFile("icon_goback");
    // An empty path from bundleImageFile falls back to the themed "go-previous" icon.
    GtkWidget* image = file.empty() ? gtk_image_new_from_icon_name("go-previous-symbolic")
                                    : gtk_image_new_from_file(file.c_str());
    gtk_widget_set_margin_end(image, 10);
    gtk_box_append(GTK_BOX(content), image);
    GtkWidget* label = gtk_label_new(localizedString("back").c_str());
    gtk_box_append(GTK_BOX(content), label);
    gtk_button_set_child(GTK_BUTTON(button), content);
    // The destroy notifier deletes the handler when the connection goes away with the button.
    g_signal_connect_data(
        button, "clicked", G_CALLBACK(onTapped), new TapHandler(std::move(onTap)),
        [](gpointer data, GClosure*) { delete static_cast<TapHandler*>(data); }, GConnectFlags(0));
    return button;
}

// ---- ChatViewController -------------------------------------------------------------

ChatViewController::ChatViewController(sdk::ChatScreenParameters parameters) : parameters_(std::move(parameters)) {}

ChatViewController::~ChatViewController() = default;

GtkWidget* ChatViewController::loadView() { return sdk::messagingSdk().createConversationView(parameters_); }

void ChatViewController::viewDidLoad() {
    navigationItem().setTitle(parameters_.title);
    // The container adds its own back button only when the page has no left button, so this one
    // stays in its place.
    navigationItem().setLeftBarButton(createMessagingBackButton(whileAlive(this, alive_, &ChatViewController::goBackView)));
}

void ChatViewController::viewWillAppear(bool) {
    // enclosingTabBarHost may find no tab container; then the tab bar is left alone.
    if (TabBarHost* host = enclosingTabBarHost(this)) host->setTabBarHidden(true);
}

void ChatViewController::viewWillDisappear(bool) {
    // Shows the tab bar again as the chat leaves, undoing viewWillAppear.
    if (TabBarHost* host = enclosingTabBarHost(this)) host->setTabBarHidden(false);
}

void ChatViewController::goBackView() { popFrom(*this); }

// ---- ListViewController -------------------------------------------------------------

ListViewController::ListViewController()
    : parameters_{conversationListDisplayedTypes(), conversationListCollectedTypes(), false} {}

ListViewController::~ListViewController() = default;

GtkWidget* ListViewController::loadView() {
    return sdk::messagingSdk().createConversationListView(
        parameters_, [self = this, weak = std::weak_ptr<char>(alive_)](int kind, const sdk::ConversationModel& model) {
            // The same weak-token guard as whileAlive: a row chosen after this screen is gone is
            // ignored.
            if (!weak.expired()) self->onSelectedTableRow(kind, model);
        });
}

void ListViewController::viewDidLoad() {
    navigationItem().setLeftBarButton(createMessagingBackButton(whileAlive(this, alive_, &ListViewController::goBackView)));
}

void ListViewController::onSelectedTableRow(int kind, const sdk::ConversationModel& model) {
    // destinationOfRow picks what the row opens: nothing, a nested list or a chat.
    const ConversationRowDestination destination = destinationOfRow(kind, model);
    std::shared_ptr<ViewController> next;
    switch (destination.kind) {
    case ConversationRowDestination::Kind::Nothing:
        return;
    case ConversationRowDestination::Kind::List: {
        auto list = std::make_shared<ListViewController>();
        // The copied list parameters are read when the new screen's view loads, so they must be
        // set before the push.
        list->parameters() = destination.list;
        next = list;
        break;
    }
    case ConversationRowDestination::Kind::Chat:
        next = std::make_shared<ChatViewController>(destination.chat);
        break;
    }
    CustomNavigationController* nav = navigationController();
    // Without a container the new screen is dropped once `next` goes out of scope.
    if (!nav) {
        g_message("messaging: the conversation list has no navigation container to open a row in");
        return;
    }
    nav->pushViewController(next, true);
}

void ListViewController::goBackView() { popFrom(*this); }

}  // namespace velmora
