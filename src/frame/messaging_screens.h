#pragma once
// The messaging kit's two screens inside the app's frame: a conversation
// (`ChatViewController`) and the conversation list (`ListViewController`).
// Both show the kit's content under the app's own back button, which pops
// them from their navigation container. A chat hides the tab bar of the
// nearest enclosing tab container while it is on screen.
#include "components/view_controller.h"
#include "platform/sdk/messaging_sdk.h"

#include <functional>
#include <memory>

namespace velmora {

// The back button of the messaging screens: the "icon_goback" image and the
// localized "back" in white, 40 by 44 points; a click calls `onTap`.
GtkWidget* createMessagingBackButton(std::function<void()> onTap);

class ChatViewController : public ViewController {
public:
    explicit ChatViewController(sdk::ChatScreenParameters parameters);
    ~ChatViewController() override;

    // Read when the view loads.
    sdk::ChatScreenParameters& parameters() { return parameters_; }
    const sdk::ChatScreenParameters& parameters() const { return parameters_; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Pops this screen, animated.
    void goBackView();

protected:
    GtkWidget* loadView() override;
    void viewDidLoad() override;

private:
    sdk::ChatScreenParameters parameters_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

class ListViewController : public ViewController {
public:
    // Shows the kit's usual conversation types, collecting groups and discussions.
    ListViewController();
    ~ListViewController() override;

    sdk::ListScreenParameters& parameters() { return parameters_; }
    const sdk::ListScreenParameters& parameters() const { return parameters_; }

    // The kit's row-selection callback: a collected row opens a list of its
    // conversations, a conversation its chat; both pushed, animated.
    void onSelectedTableRow(int kind, const sdk::ConversationModel& model);
    void goBackView();

protected:
    GtkWidget* loadView() override;
    void viewDidLoad() override;

private:
    sdk::ListScreenParameters parameters_;
    std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace velmora
