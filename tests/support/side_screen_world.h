#pragma once
// A small app world for the drawer menu and its screens under a virtual X
// server: a sandbox bundle (menu file, configuration, strings table, bundle
// information, generated images), recording cache and share services,
// recording vendor SDKs, and the root frame (a drawer whose centre is a main
// frame with one page) in a 390×844 window. The application delegate holds
// the drawer; its main frame (`currentVC`) is left for the screens to find
// unless `linkMainFrame`, and its share data is set.
#include "frame/drawer_controller.h"
#include "frame/hw_side_view_controller.h"
#include "frame/navigation_controller.h"
#include "platform/sdk/sdks.h"
#include "services/cache_service.h"
#include "services/share_service.h"
#include "support/recording_view_controller.h"
#include "support/temp_folder.h"

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

// Answers the size it is set to, on a later loop turn; counts the calls.
class RecordingCacheService : public CacheService {
public:
    float size = 1.5f;
    int sizeQueries = 0;
    int clears = 0;
    std::vector<std::string> journal;  // "size" / "clear" / "cleared", in order
    void getCacheSizeCompletion(SizeCompletion completion) override;
    void clearCache(ClearCompletion completion) override;

private:
    // The answers come on a later turn; one that comes after the service
    // went touches nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

class RecordingShareService : public ShareService {
public:
    std::vector<ShareModel> shared;
    std::vector<GtkWidget*> anchors;
    void shareAllButtonClickHandler(GtkWidget* anchor, ShareModel& model) override {
        anchors.push_back(anchor);
        shared.push_back(model);
    }
};

// A PNG drawn with cairo into `path`.
void writePng(const std::filesystem::path& path, int width, int height,
              const std::function<void(struct _cairo*)>& draw);

class SideScreenWorld {
public:
    // `topmenu` and `strings` are file texts; the defaults are a full menu.
    explicit SideScreenWorld(const std::string& topmenu = defaultTopMenu(),
                             const std::string& strings = defaultStrings(), bool linkMainFrame = true);
    ~SideScreenWorld();

    static std::string defaultTopMenu();
    static std::string defaultStrings();

    AppSandbox sandbox;
    sdk::RecordingSdks sdks;
    std::shared_ptr<RecordingCacheService> cache = std::make_shared<RecordingCacheService>();
    std::shared_ptr<RecordingShareService> share = std::make_shared<RecordingShareService>();

    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    std::shared_ptr<RecordingViewController> page;
    std::shared_ptr<CustomNavigationController> mainFrame;
    std::shared_ptr<HwSideViewController> menu;
    std::shared_ptr<DrawerController> drawer;
    GtkWindow* window = nullptr;

    // Opens the drawer without animation and lets the menu's appearance run.
    void openMenu();
    // Waits until the drawer has stopped moving.
    bool settle();
    // Saves what `widget` shows as a PNG (see picturePath); the path, or "" on failure.
    std::string savePng(GtkWidget* widget, const std::string& name);
};

}  // namespace velmora::test
