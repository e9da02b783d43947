// The app as a screen reader sees it: the real program started on its own
// accessibility bus (a private bus with the AT-SPI registry on it, on a
// private X display), its tree read and its controls acted on over AT-SPI
// with libatspi, as a screen reader does. Every tab, drawer row, "more" row
// and button offers an action and performs it; names are the visible texts
// in the user's language; the tab list and the logo are named for what they
// are; the selected tab is exposed as selected.
#include "support/bus_daemon.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/process_guard.h"
#include "support/temp_folder.h"
#include "support/x_input.h"

#include <atspi/atspi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace velmora;
using namespace velmora::test;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] const bool kPrivateDisplay = (registerPrivateDisplayEnvironment(), true);

const char* kHomePage = "<html><body><a href='/x.html'>x</a></body></html>";

// One accessible object, as read.
struct Node {
    AtspiAccessible* object = nullptr;  // a reference
    std::string name;
    AtspiRole role = ATSPI_ROLE_INVALID;
};

std::string nameOf(AtspiAccessible* object) {
    GError* error = nullptr;
    gchar* name = atspi_accessible_get_name(object, &error);
    std::string out = name ? name : "";
    g_free(name);
    g_clear_error(&error);
    return out;
}

AtspiRole roleOf(AtspiAccessible* object) {
    GError* error = nullptr;
    AtspiRole role = atspi_accessible_get_role(object, &error);
    g_clear_error(&error);
    return role;
}

bool hasState(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* set = atspi_accessible_get_state_set(object);
    const bool has = set && atspi_state_set_contains(set, state);
    if (set) g_object_unref(set);
    return has;
}

// The names of the object's actions.
std::vector<std::string> actionsOf(AtspiAccessible* object) {
    std::vector<std::string> out;
    AtspiAction* action = atspi_accessible_get_action_iface(object);
    if (!action) return out;
    GError* error = nullptr;
    const int count = atspi_action_get_n_actions(action, &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        gchar* name = atspi_action_get_action_name(action, i, &error);
        g_clear_error(&error);
        out.push_back(name ? name : "");
        g_free(name);
    }
    g_object_unref(action);
    return out;
}

// Whether the object offers the action a screen reader triggers. A control
// the app has replaced answers no actions.
bool offersAction(AtspiAccessible* object) {
    const auto actions = actionsOf(object);
    return std::find(actions.begin(), actions.end(), "click") != actions.end() ||
           std::find(actions.begin(), actions.end(), "activate") != actions.end();
}

// Performs the object's "click" or "activate" action, as a screen reader's
// default action does.
bool doDefaultAction(AtspiAccessible* object) {
    const auto names = actionsOf(object);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] != "click" && names[i] != "activate") continue;
        AtspiAction* action = atspi_accessible_get_action_iface(object);
        GError* error = nullptr;
        const bool done = atspi_action_do_action(action, static_cast<int>(i), &error);
        g_clear_error(&error);
        g_object_unref(action);
        return done;
    }
    return false;
}

class ScreenReaderApp : public ::testing::Test {
protected:
    void SetUp() override {
        if (!usePrivateDisplay()) GTEST_SKIP() << "no private X display";
        if (!g_file_test("/usr/libexec/at-spi2-registryd", G_FILE_TEST_IS_EXECUTABLE))
            GTEST_SKIP() << "no AT-SPI registry";
        std::string failure;
        a11yBus = BusDaemon::start(BusDaemon::openConfig(BusDaemon::Kind::Session), BusDaemon::Errors::Silenced, failure);
        ASSERT_TRUE(a11yBus) << failure;
        // This process reads the tree; the app and the registry find the bus
        // through the same variable. Nothing else of the test uses GTK.
        g_setenv("AT_SPI_BUS_ADDRESS", a11yBus->address().c_str(), TRUE);
        GError* error = nullptr;
        registry = spawnGuarded({"/usr/libexec/at-spi2-registryd"},
                                GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                &error);
        ASSERT_TRUE(registry) << (error ? error->message : "?");
        atspi_init();

        const fs::path demo = fs::path(VELMORA_SOURCE_DIR) / "examples/demo";
        fs::copy(demo / "bundle", temp.path() / "bundle", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        server.reply("/home.html", CannedReply::html(kHomePage));
        server.reply("/x.html", CannedReply::html("<html><body>x</body></html>"));
        temp.write("bundle/topmenu.xml", "<menus><menu name=\"关于我们\" type=\"1\"/><menu name=\"分享\" type=\"3\"/>"
                                         "<menu name=\"扫一扫\" type=\"4\"/></menus>");
        temp.write("bundle/strings.xml", "<r><string name=\"appsid\">a11y</string>"
                                         "<string name=\"TitleBarColor\">#1E88E5</string>"
                                         "<string name=\"LoaderImageType\">2</string></r>");
        std::string items = "<menus>";
        const char* names[] = {"首页", "分类", "购物车", "我的", "五", "六", "七"};
        for (int i = 0; i < 7; ++i) {
            const std::string path = "/item" + std::to_string(i + 1) + ".html";
            server.reply(path, CannedReply::html(kHomePage));
            items += std::string("<menu name=\"") + names[i] + "\" imgurl=\"1\" weburl=\"" + server.url(path) + "\"/>";
        }
        temp.write("bundle/myxml.xml", items + "</menus>");
    }

    void TearDown() override {
        for (Node& n : nodes) g_object_unref(n.object);
        nodes.clear();
        if (app) endGuarded(app);
        app = nullptr;
        if (registry) endGuarded(registry);
        registry = nullptr;
        a11yBus.reset();
        g_unsetenv("AT_SPI_BUS_ADDRESS");
    }

    // The real program, with the accessibility bridge on, in Chinese.
    void startApp() {
        // spawnGuarded takes the process's environment: set it for the child.
        g_unsetenv("NO_AT_BRIDGE");
        g_unsetenv("GTK_A11Y");
        g_setenv("LANGUAGE", "zh_CN", TRUE);
        g_setenv("LANG", "zh_CN.UTF-8", TRUE);
        g_setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), TRUE);
        g_setenv("XDG_CACHE_HOME", (temp.path() / "cache").c_str(), TRUE);
        g_setenv("VELMORA_APP_RECORD_BASE", (server.baseUrl() + "/").c_str(), TRUE);
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        g_setenv("VELMORA_SCRIPT_BASE", server.baseUrl().c_str(), TRUE);
        GError* error = nullptr;
        app = spawnGuarded({VELMORA_SHELL_BINARY, (temp.path() / "bundle").string()},
                           GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                           &error);
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        g_setenv("GTK_A11Y", "none", TRUE);
        ASSERT_TRUE(app) << (error ? error->message : "?");
    }

    // Reads the app's whole tree (without the web content's own).
    void readTree() {
        for (Node& n : nodes) g_object_unref(n.object);
        nodes.clear();
        AtspiAccessible* desktop = atspi_get_desktop(0);
        atspi_accessible_clear_cache(desktop);
        std::function<void(AtspiAccessible*, int)> walk = [&](AtspiAccessible* object, int depth) {
            const AtspiRole role = roleOf(object);
            nodes.push_back({static_cast<AtspiAccessible*>(g_object_ref(object)), nameOf(object), role});
            if (depth > 40 || role == ATSPI_ROLE_DOCUMENT_WEB || role == ATSPI_ROLE_DOCUMENT_FRAME) return;
            GError* error = nullptr;
            const int count = atspi_accessible_get_child_count(object, &error);
            g_clear_error(&error);
            for (int i = 0; i < count; ++i) {
                AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, &error);
                g_clear_error(&error);
                if (!child) continue;
                walk(child, depth + 1);
                g_object_unref(child);
            }
        };
        GError* error = nullptr;
        const int apps = atspi_accessible_get_child_count(desktop, &error);
        g_clear_error(&error);
        for (int i = 0; i < apps; ++i) {
            AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, &error);
            g_clear_error(&error);
            if (!application) continue;
            walk(application, 0);
            g_object_unref(application);
        }
        g_object_unref(desktop);
    }

    std::vector<Node*> find(AtspiRole role, const std::string& name = {}) {
        std::vector<Node*> out;
        for (Node& n : nodes)
            if (n.role == role && (name.empty() || n.name == name)) out.push_back(&n);
        return out;
    }
    Node* findOne(AtspiRole role, const std::string& name) {
        auto all = find(role, name);
        return all.empty() ? nullptr : all.front();
    }
    // Reads the tree again until `done` holds (the app answers on its own time).
    bool waitForTree(const std::function<bool()>& done) {
        return runUntil([&] {
            readTree();
            return done();
        });
    }
    // Triggers the action of the control of `role` named `name`, once the
    // tree shows one that offers it: the one found first may be a control
    // the app has since replaced (a bar is rebuilt when a page is pushed).
    bool actOn(AtspiRole role, const std::string& name) {
        Node* target = nullptr;
        waitForTree([&] {
            const auto all = find(role, name);
            auto it = std::find_if(all.begin(), all.end(), [](const Node* n) { return offersAction(n->object); });
            target = it == all.end() ? nullptr : *it;
            return target != nullptr;
        });
        return target && doDefaultAction(target->object);
    }
    std::vector<std::string> namesOf(AtspiRole role) {
        std::vector<std::string> out;
        for (Node* n : find(role)) out.push_back(n->name);
        return out;
    }

    TempFolder temp;
    LoopbackServer server;
    std::unique_ptr<BusDaemon> a11yBus;
    GSubprocess* registry = nullptr;
    GSubprocess* app = nullptr;
    std::vector<Node> nodes;
};

}  // namespace

TEST_F(ScreenReaderApp, TabsRowsAndButtonsAreNamedInTheUsersLanguageAndActOnTheirAction) {
    startApp();
    // The tree as it settles: the five tabs, and no control listed that the
    // app has since replaced (the bar is rebuilt as the first page settles).
    const auto settled = [&] {
        if (find(ATSPI_ROLE_PAGE_TAB).size() != 5) return false;
        for (const Node& n : nodes) {
            if (n.role != ATSPI_ROLE_PUSH_BUTTON && n.role != ATSPI_ROLE_PAGE_TAB) continue;
            AtspiStateSet* states = atspi_accessible_get_state_set(n.object);
            const bool live = states && !atspi_state_set_is_empty(states) &&
                              !atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
            if (states) g_object_unref(states);
            if (!live) return false;
        }
        return true;
    };
    ASSERT_TRUE(waitForTree(settled)) << "the app's five tabs over AT-SPI";

    // The tab list and the logo are named for what they are.
    Node* list = findOne(ATSPI_ROLE_PAGE_TAB_LIST, "标签栏");
    ASSERT_TRUE(list) << "the tab list, named in the user's language";
    EXPECT_TRUE(findOne(ATSPI_ROLE_IMAGE, "Velmora 示例")) << "the logo, named by the app's name";
    // No control goes by the name of its type.
    const GRegex* typeName = g_regex_new("^(Gtk|Velmora|WebKit)[A-Z][A-Za-z]*$", GRegexCompileFlags(0),
                                         GRegexMatchFlags(0), nullptr);
    for (const Node& n : nodes) {
        switch (n.role) {
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_PAGE_TAB:
        case ATSPI_ROLE_PAGE_TAB_LIST:
        case ATSPI_ROLE_MENU_ITEM:
        case ATSPI_ROLE_LIST_ITEM:
        case ATSPI_ROLE_IMAGE:
            EXPECT_FALSE(g_regex_match(typeName, n.name.c_str(), GRegexMatchFlags(0), nullptr))
                << "a control named by its type: " << n.name << " in " << [&] {
                       std::string chain;
                       GError* error = nullptr;
                       AtspiAccessible* p = atspi_accessible_get_parent(n.object, &error);
                       for (int i = 0; p && i < 4; ++i) {
                           chain += nameOf(p) + "/" + std::to_string(roleOf(p)) + " < ";
                           AtspiAccessible* up = atspi_accessible_get_parent(p, &error);
                           g_object_unref(p);
                           p = up;
                       }
                       if (p) g_object_unref(p);
                       g_clear_error(&error);
                       return chain;
                   }();
            break;
        default: break;
        }
    }
    g_regex_unref(const_cast<GRegex*>(typeName));

    // Every control in the tree (hidden ones are left out of it) offers the
    // action a screen reader triggers. A control the app has since replaced
    // (the bar is rebuilt as the first page settles) may still be listed:
    // gone, with no state; the tree is read again until the replacements
    // are in.
    const auto liveControls = [&] {
        std::vector<const Node*> live;
        for (const Node& n : nodes) {
            if (n.role != ATSPI_ROLE_PUSH_BUTTON && n.role != ATSPI_ROLE_PAGE_TAB &&
                n.role != ATSPI_ROLE_MENU_ITEM && n.role != ATSPI_ROLE_LIST_ITEM)
                continue;
            AtspiStateSet* states = atspi_accessible_get_state_set(n.object);
            const bool gone = !states || atspi_state_set_is_empty(states) ||
                              atspi_state_set_contains(states, ATSPI_STATE_DEFUNCT);
            if (states) g_object_unref(states);
            if (!gone) live.push_back(&n);
        }
        return live;
    };
    // A control replaced between the two reads answers no actions; so the
    // tree is read again until every control still there offers one.
    EXPECT_TRUE(waitForTree([&] {
        const auto live = liveControls();
        return live.size() >= 6 &&
               std::all_of(live.begin(), live.end(), [](const Node* n) { return offersAction(n->object); });
    })) << "the five tabs and the menu button at least, each with its action";
    for (const Node* n : liveControls()) {
        EXPECT_TRUE(offersAction(n->object)) << "no action on " << n->name << " (role " << n->role << ")";
    }
    // The drawer's rows are not there while it is closed.
    EXPECT_FALSE(findOne(ATSPI_ROLE_LIST_ITEM, "关于我们")) << "the closed drawer's rows";

    // Every tab: its title, a click action, and the first one selected.
    const auto tabs = find(ATSPI_ROLE_PAGE_TAB);
    const std::vector<std::string> titles{"首页", "分类", "购物车", "我的", "更多"};
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        EXPECT_EQ(tabs[i]->name, titles[i]);
        const auto actions = actionsOf(tabs[i]->object);
        EXPECT_TRUE(std::find(actions.begin(), actions.end(), "click") != actions.end()) << titles[i];
        EXPECT_EQ(hasState(tabs[i]->object, ATSPI_STATE_SELECTED), i == 0) << titles[i];
    }

    // Switching tabs by the action.
    ASSERT_TRUE(actOn(ATSPI_ROLE_PAGE_TAB, "分类"));
    ASSERT_TRUE(waitForTree([&] {
        Node* second = findOne(ATSPI_ROLE_PAGE_TAB, "分类");
        Node* first = findOne(ATSPI_ROLE_PAGE_TAB, "首页");
        return second && first && hasState(second->object, ATSPI_STATE_SELECTED) &&
               !hasState(first->object, ATSPI_STATE_SELECTED);
    })) << "the tab's action selects it, and the selection shows over AT-SPI";

    // The "more" tab's rows: named, with an action that opens the item.
    ASSERT_TRUE(actOn(ATSPI_ROLE_PAGE_TAB, "更多"));
    ASSERT_TRUE(waitForTree([&] { return find(ATSPI_ROLE_MENU_ITEM).size() >= 3; })) << "the \"more\" rows";
    EXPECT_EQ(namesOf(ATSPI_ROLE_MENU_ITEM), (std::vector<std::string>{"五", "六", "七"}));
    for (Node* row : find(ATSPI_ROLE_MENU_ITEM)) {
        const auto actions = actionsOf(row->object);
        EXPECT_TRUE(std::find(actions.begin(), actions.end(), "activate") != actions.end()) << row->name;
    }
    ASSERT_TRUE(actOn(ATSPI_ROLE_MENU_ITEM, "六"));
    ASSERT_TRUE(runUntil([&] { return !server.requestsTo("/item6.html").empty(); }))
        << "the row's action opens its item's page";
    ASSERT_TRUE(waitForTree([&] { return find(ATSPI_ROLE_MENU_ITEM).empty(); })) << "and closes the popover";

    // The menu button opens the drawer; its rows act.
    ASSERT_TRUE(actOn(ATSPI_ROLE_PUSH_BUTTON, "菜单")) << "the menu button, named, and its action";
    ASSERT_TRUE(waitForTree([&] { return findOne(ATSPI_ROLE_LIST_ITEM, "关于我们") != nullptr; })) << "the drawer's rows";
    for (const char* name : {"关于我们", "分享", "扫一扫"}) {
        Node* row = findOne(ATSPI_ROLE_LIST_ITEM, name);
        ASSERT_TRUE(row) << name;
        const auto actions = actionsOf(row->object);
        EXPECT_TRUE(std::find(actions.begin(), actions.end(), "activate") != actions.end()) << name;
    }
    ASSERT_TRUE(actOn(ATSPI_ROLE_LIST_ITEM, "关于我们"));
    ASSERT_TRUE(waitForTree([&] { return find(ATSPI_ROLE_PAGE_TAB).empty() && findOne(ATSPI_ROLE_PUSH_BUTTON, "返回"); }))
        << "the About screen in the centre, with its back button";
    ASSERT_TRUE(actOn(ATSPI_ROLE_PUSH_BUTTON, "返回"));
    ASSERT_TRUE(waitForTree([&] { return find(ATSPI_ROLE_PAGE_TAB).size() == 5; })) << "back to the tabs";
}
