// The one-time contacts access question over the app window: asked by the
// first ContactAll with nothing remembered, answered by the user's button,
// and remembered across restarts of the app.
#include "pages/bridge/bridge_handlers.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "plugin/address_book_class.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/recording_bridge_context.h"
#include "support/widget_render.h"
#include "support/widget_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

class ContactsPermission : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        if (!openWorld()) GTEST_SKIP() << "no display";
        gtk_window_present(window);
        installBridgeHandlers();
        // The demo's English texts, so the screens read as a user sees them.
        std::string english;
        ASSERT_TRUE(readWholeFile(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/strings/en.json", english));
        sandbox.writeBundleFile("strings/en.json", english);
        LocalizedStrings::resetShared();
        restartApp();
    }
    void TearDown() override {
        closeWorld();
        LocalizedStrings::resetShared();
    }

    // What a new launch sees: the stored user defaults read again and a new
    // contacts service; the address book keeps its one contact.
    void restartApp() {
        UserDefaults::resetStandard(sandbox.path() / "defaults.json");
        book = std::make_shared<MemoryAddressBook>();
        book->insert("BEGIN:VCARD\nVERSION:3.0\nN:王;明;;;\nTEL;TYPE=CELL:138\nEND:VCARD");
        AddressBookClass::resetShared(book, sandbox.path() / "ids.json");
    }
    void dispatch(const char* command, const char* arguments) {
        BridgeCommandRegistry::shared().dispatch(*page, command, arguments);
    }
    GtkWidget* button(const char* key) {
        return test::findButtonLabelled(GTK_WIDGET(window), localizedString(key));
    }
    bool promptShown() { return button("contactsAccessAllow") != nullptr; }

    std::shared_ptr<MemoryAddressBook> book;
    std::shared_ptr<test::RecordingContext> page = std::make_shared<test::RecordingContext>();
};

TEST_F(ContactsPermission, AllowGivesTheListAndIsRemembered) {
    dispatch("ContactAll", "onAll");
    dispatch("ContactAll", "onAgain");
    ASSERT_TRUE(test::runUntil([&] { return promptShown(); }));
    // The book answers on a later turn: run every turn queued, and the list
    // would have been answered had it not waited.
    test::drainPending();
    EXPECT_TRUE(page->scripts.empty()) << "the list waits for the answer";
    EXPECT_NE(button("contactsAccessDeny"), nullptr);
    test::waitFrames(GTK_WIDGET(window), 5);
    test::renderWidget(GTK_WIDGET(window)).savePng(test::picturePath("velmora-contacts-access.png"));
    gtk_widget_activate(button("contactsAccessAllow"));
    ASSERT_TRUE(test::runUntil([&] { return page->scripts.size() == 2; }));
    EXPECT_EQ(page->scripts[0],
              R"(onAll('[{"contactId":1,"firstName":"明","lastName":"王","displayName":"王明","email":"","mobile":"138","homeNum":"","jobNum":""}]'))");
    EXPECT_EQ(page->scripts[1].substr(0, 9), "onAgain('");
    EXPECT_FALSE(promptShown());
    EXPECT_EQ(UserDefaults::standard().stringForKey(kContactsAccessKey), "granted");

    restartApp();
    dispatch("ContactAll", "onLater");
    ASSERT_TRUE(test::runUntil([&] { return page->scripts.size() == 3; }));
    EXPECT_EQ(page->scripts[2].substr(0, 10), "onLater('[");
    EXPECT_NE(page->scripts[2], "onLater('[]')");
    EXPECT_FALSE(promptShown());
}

TEST_F(ContactsPermission, DontAllowGivesAnEmptyListAndZeroAndIsRemembered) {
    dispatch("ContactAll", "onAll");
    ASSERT_TRUE(test::runUntil([&] { return promptShown(); }));
    gtk_widget_activate(button("contactsAccessDeny"));
    ASSERT_TRUE(test::runUntil([&] { return page->scripts.size() == 1; }));
    EXPECT_EQ(page->scripts[0], "onAll('[]')");
    EXPECT_EQ(UserDefaults::standard().stringForKey(kContactsAccessKey), "denied");

    dispatch("ContactAdd", "a,b,c,d,onAdd");
    ASSERT_TRUE(test::runUntil([&] { return page->scripts.size() == 2; }));
    EXPECT_EQ(page->scripts[1], "onAdd('0')");
    EXPECT_EQ(book->size(), 1u);
    EXPECT_FALSE(promptShown());

    restartApp();
    dispatch("ContactAll", "onLater");
    ASSERT_TRUE(test::runUntil([&] { return page->scripts.size() == 3; }));
    EXPECT_EQ(page->scripts[2], "onLater('[]')");
    EXPECT_FALSE(promptShown());
}

TEST_F(ContactsPermission, AnAddWaitsForTheQuestionToo) {
    dispatch("ContactAdd", "a,b,c,d,onAdd");
    ASSERT_TRUE(test::runUntil([&] { return promptShown(); }));
    test::drainPending();  // the book answers on a later turn
    EXPECT_TRUE(page->scripts.empty());
    gtk_widget_activate(button("contactsAccessAllow"));
    ASSERT_TRUE(test::runUntil([&] { return page->scripts.size() == 1; }));
    EXPECT_EQ(page->scripts[0], "onAdd('1')");
    EXPECT_EQ(book->size(), 2u);
}

}  // namespace
