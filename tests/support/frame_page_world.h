#pragma once
// A world for page tests on real web views: a window with the app's window
// overlay, the loopback server, a sandboxed app, recording SDKs and a
// recording system opener, the drawer container around a tab container
// stand-in around a navigation container, and helpers to run scripts in a
// page and wait for its loads.
#include "app/app_delegate.h"
#include "frame/drawer_controller.h"
#include "frame/navigation_controller.h"
#include "frame/tab_bar_host.h"
#include "pages/hw_one_page_view_controller.h"
#include "platform/sdk/sdks.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// "<resources>" with one string element per pair.
std::string stringsXml(const std::vector<std::pair<std::string, std::string>>& values);

// A tab container stand-in: shows one child, passes its appearance on and
// records the tab bar's state and the badges pages set (five tabs).
class RecordingTabHost : public ViewController, public TabBarHost {
public:
    explicit RecordingTabHost(std::shared_ptr<ViewController> child);
    ~RecordingTabHost() override;
    void setTabBarHidden(bool hidden) override { hidden_ = hidden; }
    bool isTabBarHidden() const override { return hidden_; }
    void setBadgeValue(const std::optional<std::string>& value, int index) override;
    std::map<int, std::string> badges;

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    GtkWidget* loadView() override;

private:
    std::shared_ptr<ViewController> child_;
    bool hidden_ = false;
};

class FramePageWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Shows `page` as the root of the frame (drawer → tab host → navigation
    // container) with the given configuration, and waits until it is on
    // screen and has loaded `address` (when not empty).
    void showRoot(std::shared_ptr<HwOnePageViewController> page, const std::string& address);
    // A plain page for a server path as the root of the frame.
    std::shared_ptr<HwOnePageViewController> showRootPage(const std::string& path);
    void configure(const std::vector<std::pair<std::string, std::string>>& values) {
        sandbox.writeBundleFile("strings.xml", stringsXml(values));
    }

    bool waitLoaded(HwOnePageViewController& page, const std::string& address,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The window rendered to a PNG at `file` (for looking at; see picturePath), and returned.
    RenderedImage screenshot(const std::string& file);
    // Posts of "refreshMyFrame" since the start of the test.
    int refreshPosts() const { return *refreshPosts_; }

    AppSandbox sandbox;
    LoopbackServer server;
    sdk::RecordingSdks sdks;
    GtkWindow* window = nullptr;
    std::shared_ptr<CustomNavigationController> nav;
    std::shared_ptr<RecordingTabHost> host;
    std::shared_ptr<DrawerController> drawer;
    std::vector<std::string> opened;  // addresses handed to the desktop

private:
    std::shared_ptr<int> refreshPosts_ = std::make_shared<int>(0);
    NotificationCenter::Token refreshObserver_;
};

}  // namespace velmora::test
