/*
 * Builds the page-test frame. Set-up resets the shared app delegate, writes an empty bundle
 * configuration, and opens a window whose overlay becomes the app's window overlay. It also
 * replaces the system opener with a recorder and counts refresh notifications. showRoot then nests
 * the page in a navigation container, a RecordingTabHost and a drawer, registers them on the app
 * delegate, and waits until the page is on screen and loaded. Tear-down drops these in reverse
 * order and drains pending main-loop work.
 */
#include "support/frame_page_world.h"

#include "platform/system_opener.h"
#include "platform/user_defaults.h"
#include "shell/screen_wiring.h"

namespace velmora::test {

using namespace std::chrono_literals;

// Keys and values go in as given. For example, {{"A","1"}} gives "<resources><string
// name=\"A\">1</string></resources>".
std::string stringsXml(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string out = "<resources>";
    for (const auto& [k, v] : values) out += "<string name=\"" + k + "\">" + v + "</string>";
    return out + "</resources>";
}

RecordingTabHost::RecordingTabHost(std::shared_ptr<ViewController> child) : child_(std::move(child)) {
    child_->setParentViewController(this);
}

RecordingTabHost::~RecordingTabHost() {
    // The parent link is cleared only if the child still points here, so a child re-parented
    // elsewhere keeps its new parent.
    if (child_->parentViewController() == this) child_->setParentViewController(nullptr);
}

void RecordingTabHost::setBadgeValue(const std::optional<std::string>& value, int index) {
    // Indices outside 0–4 are ignored; a cleared badge is recorded as "(none)".
    if (index < 0 || index >= 5) return;
    badges[index] = value.value_or("(none)");
}

// The host forwards each appearance phase, so the child's appearance state follows the host's.
void RecordingTabHost::viewWillAppear(bool animated) { child_->beginAppearanceTransition(true, animated); }
void RecordingTabHost::viewDidAppear(bool) { child_->endAppearanceTransition(); }
void RecordingTabHost::viewWillDisappear(bool animated) { child_->beginAppearanceTransition(false, animated); }
void RecordingTabHost::viewDidDisappear(bool) { child_->endAppearanceTransition(); }
GtkWidget* RecordingTabHost::loadView() { return child_->view(); }

void FramePageWorld::SetUp() {
    if (!ensureGtk()) GTEST_SKIP() << "no display";
    AppDelegate::resetShared();
    configure({});
    window = GTK_WINDOW(gtk_window_new());
    gtk_window_set_default_size(window, 390, 844);
    GtkWidget* overlay = gtk_overlay_new();
    gtk_window_set_child(window, overlay);
    AppDelegate::shared().window = window;
    AppDelegate::shared().windowOverlay = GTK_OVERLAY(overlay);
    // As the app starts: notices over the window, side screens opening pages.
    installScreenWiring();
    systemOpener() = [this](const std::string& address) {
        opened.push_back(address);
        return true;
    };
    // The observer captures the shared counter rather than this, so a late notification only bumps
    // the counter.
    std::shared_ptr<int> posts = refreshPosts_;
    refreshObserver_ = NotificationCenter::defaultCenter().addObserver(notifications::kRefreshMyFrame,
                                                                       [posts](const Notification&) { ++*posts; });
}

void FramePageWorld::TearDown() {
    // The order matters. The observer and opener go first, then the app delegate's references,
    // then the fixture's, so nothing is still shown when the window is destroyed. drainPending
    // runs leftover main-loop work before the next test.
    refreshObserver_.reset();
    resetSystemOpener();
    AppDelegate::shared().drawerController.reset();
    AppDelegate::shared().currentVC.reset();
    drawer.reset();
    host.reset();
    nav.reset();
    if (window) gtk_window_destroy(window);
    AppDelegate::resetShared();
    drainPending();
}

void FramePageWorld::showRoot(std::shared_ptr<HwOnePageViewController> page, const std::string& address) {
    nav = std::make_shared<CustomNavigationController>(page);
    host = std::make_shared<RecordingTabHost>(nav);
    drawer = std::make_shared<DrawerController>(host, std::make_shared<WidgetViewController>(gtk_label_new("menu")));
    AppDelegate::shared().drawerController = drawer;
    AppDelegate::shared().currentVC = host;
    gtk_overlay_set_child(AppDelegate::shared().windowOverlay, drawer->view());
    gtk_window_present(window);
    // EXPECT rather than ASSERT: a page that never appears is reported, but the test goes on.
    EXPECT_TRUE(runUntil([&] { return page->isOnScreen() && page->appearanceState() == ViewController::AppearanceState::On; }));
    if (!address.empty()) {
        EXPECT_TRUE(waitLoaded(*page, address));
    }
}

std::shared_ptr<HwOnePageViewController> FramePageWorld::showRootPage(const std::string& path) {
    auto page = std::make_shared<HwOnePageViewController>();
    page->setCurrentUrlStr(server.url(path));
    showRoot(page, server.url(path));
    return page;
}

bool FramePageWorld::waitLoaded(HwOnePageViewController& page, const std::string& address,
                           std::chrono::milliseconds timeout) {
    // Loaded means the active web view exists, is not loading, and its URI equals address exactly,
    // including any query or trailing slash.
    return runUntil(
        [&] {
            WebKitWebView* v = page.activeWebView();
            const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
            return v && !webkit_web_view_is_loading(v) && uri && address == uri;
        },
        timeout);
}

RenderedImage FramePageWorld::screenshot(const std::string& file) {
    RenderedImage shot;
    // Rendering is retried until it yields an image. If it never does, the empty result comes back
    // and no file is written.
    runUntil([&] {
        shot = renderWidget(GTK_WIDGET(window));
        return static_cast<bool>(shot);
    });
    if (shot) shot.savePng(file);
    return shot;
}

}  // namespace velmora::test
