#pragma once
// The popup page: a page the popup presenter shows over the current page, in
// a navigation container of its own, for the popup new-window modes. A swipe
// in the direction of the second page-animation text closes it, and so does
// back without history, with the slide-out of that text's close code. Its
// back button never hides. An address meant for another application is
// handed off and the popup closes itself after kHandOffCloseMilliseconds.
#include "components/popup_presenter.h"
#include "pages/hw_one_page_view_controller.h"

#include <memory>
#include <string>

namespace velmora {

class ThreeViewController final : public HwOnePageViewController {
public:
    static constexpr guint kHandOffCloseMilliseconds = 3000;

    ~ThreeViewController() override;

    // A popup page for an address.
    static std::shared_ptr<ThreeViewController> make(std::string address);

    std::string url;  // the address the popup loads
    // Answers the close request (`settings().cancelButtonClicked`); the page
    // itself once its view has loaded.
    HwOnePageViewController* delegate = nullptr;
    // The close code handed to the delegate by the last swipe.
    std::string outType;

    void showBackMenu() override;
    void hideBackMenu() override;
    // A step back in the page's history, or the popup closes.
    void goBackView() override;
    // The swipe: the second page-animation text becomes `outType` and goes to
    // the delegate's close.
    void returnPath();
    // The swipe recogniser on the page view (none for a handed-off address).
    SwipeRecognizer* swipeRecognizer() const { return swipe_.get(); }

    void viewWillAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    std::unique_ptr<SwipeRecognizer> swipe_;
    guint closeTimer_ = 0;
};

}  // namespace velmora
