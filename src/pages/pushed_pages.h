#pragma once
// The pushed page (HwTwoPageViewController) and the presented page
// (HwThreeViewController): a further page of the site on top of the current
// one, configured by the five page settings of a parameter link. They differ
// only in how they leave: the pushed page pops itself from its navigation
// container, the presented page dismisses the navigation container it was
// presented in.
//
// Their creators set `urlStr` (and the settings) before the view loads; the
// base start address stays empty, so the engine depends only on
// `OldVersionWebView`. An address meant for another application (WeChat, QQ
// chat, store and short links, or no address at all) is handed off, and the
// page closes at once on the modern engine.
#include "pages/hw_one_page_view_controller.h"
#include "pages/link_parameters.h"

#include <optional>
#include <string>

namespace velmora {

class HwSecondaryPageViewController : public HwOnePageViewController {
public:
    ~HwSecondaryPageViewController() override;

    // The address the page loads; absent: the page hands off and closes.
    std::optional<std::string> urlStr;
    std::string qexSetHeadBarStr;      // "0" bar hidden, "1" shown
    std::string qexSetDragRefreshStr;  // "0" no pull-to-refresh, others on
    std::string qexSetMoreButtonStr;   // "0" menu button hidden, others shown
    std::string qexSetPopUpStr;        // read, no effect
    std::string qexSetTitleStr;        // percent-escaped fixed title
    // (hidesBottomBarWhenPushed: the tab bar hides while this page is on its
    // navigation stack.)

    void setUrlStr(std::string address) { urlStr = std::move(address); }
    // `urlStr` and the five settings of a parameter link.
    void setLinkParameters(const LinkParameters& parameters);
    // The fixed title: `qexSetTitleStr` with its percent escapes replaced
    // (UTF-8); the text as it stands when it does not decode.
    std::string unescapedTitle() const;

    // Back: a step back in the page's history when it has one; otherwise
    // "refreshMyFrame" and the page leaves.
    void goBackView() override;
    // Home: "refreshMyFrame", then the navigation container back to its root.
    void goHomeView();
    // Back button, and a home button when the user default "isEnableClose" is "YES".
    void addBackBtnItem() override;
    GtkWidget* homeButton() const { return homeButton_; }
    void updateLoadingStatus() override;
    // The frame these pages keep: neither the configured bar and menu rule
    // nor the "refreshMyFrame" notification changes them.
    void refreshMyFrame() override {}
    void layoutStatusStrip() override;
    void webViewDidFinishLoad() override;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;
    // The last step of the back action.
    virtual void leavePage() = 0;

private:
    void applyPageSettings();
    void restoreTabBarIfLeaving();

    GtkWidget* homeButton_ = nullptr;
    GtkCssProvider* stripStyle_ = nullptr;
};

class HwTwoPageViewController final : public HwSecondaryPageViewController {
public:
    // A pushed page for an address.
    static std::shared_ptr<HwTwoPageViewController> make(std::optional<std::string> address);

protected:
    void leavePage() override;
};

class HwThreeViewController final : public HwSecondaryPageViewController {
public:
    static std::shared_ptr<HwThreeViewController> make(std::string address);

protected:
    void leavePage() override;
};

// A navigation container for a page opened over the frame, in the configured
// title bar colour.
std::shared_ptr<CustomNavigationController> makePageNavigationContainer(std::shared_ptr<ViewController> root);

}  // namespace velmora
