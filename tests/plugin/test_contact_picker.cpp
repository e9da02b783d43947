// ContactSelect's picker: a window of our own over the app window, with a
// search, the contacts' names and mobile numbers, and Cancel.
#include "pages/bridge/bridge_handlers.h"
#include "platform/app_folders.h"
#include "platform/localized_strings.h"
#include "plugin/address_book_class.h"
#include "plugin/contact_picker.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/recording_bridge_context.h"
#include "support/widget_render.h"
#include "support/widget_tree.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Each test gets a real app window from PageWorld, the bridge handlers, the demo's English strings
// and a fresh in-memory address book with two contacts, so a dispatched ContactSelect opens its
// picker over that window.
class ContactPickerTest : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        // Skips rather than fails when no display can be opened, since the picker is a real
        // window.
        if (!openWorld()) GTEST_SKIP() << "no display";
        gtk_window_present(window);
        // Registers the commands that the tests then reach through
        // BridgeCommandRegistry::shared().
        installBridgeHandlers();
        // The demo's English texts, so the screens read as a user sees them.
        std::string english;
        ASSERT_TRUE(readWholeFile(std::filesystem::path(VELMORA_SOURCE_DIR) / "examples/demo/bundle/strings/en.json", english));
        sandbox.writeBundleFile("strings/en.json", english);
        // Reset after the strings file is written, so later lookups are not served from texts read
        // before it existed.
        LocalizedStrings::resetShared();
        book = std::make_shared<MemoryAddressBook>();
        // Inserted first, this contact gets number 1 and shows at row 0; the last test expects its
        // displayName "王明".
        book->insert("BEGIN:VCARD\nVERSION:3.0\nN:王;明;;;\nTEL;TYPE=CELL:138 0013\nEND:VCARD");
        // Inserted second, so it gets number 2 at row 1; the first test expects the space in "Anna
        // Lee" to be gone from the record it gets.
        book->insert("BEGIN:VCARD\nVERSION:3.0\nN:Smith;Anna Lee;;;\nTEL;TYPE=CELL:139\nEMAIL:anna@x\nEND:VCARD");
        // The number map lives in this test's sandbox, so numbering starts over for every test.
        AddressBookClass::resetShared(book, sandbox.path() / "ids.json");
    }
    void TearDown() override {
        closeWorld();
        // Reset again so the next test does not keep texts from this test's sandbox.
        LocalizedStrings::resetShared();
    }

    // The shown picker window with its rows filled, or nullptr.
    GtkWindow* picker() {
        // Stays nullptr if runUntil gives up; with several filled windows, the last one in
        // otherWindows' order is kept.
        GtkWindow* found = nullptr;
        test::runUntil([&] {
            for (GtkWindow* w : test::otherWindows(window)) {
                GtkWidget* list = test::findWidgetOfType(GTK_WIDGET(w), GTK_TYPE_LIST_BOX);
                if (list && gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0)) found = w;
            }
            return found != nullptr;
        });
        return found;
    }
    static GtkListBoxRow* row(GtkWindow* w, int index) {
        GtkWidget* list = test::findWidgetOfType(GTK_WIDGET(w), GTK_TYPE_LIST_BOX);
        // Null when the window has no list box or the index is past the last row.
        return list ? gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), index) : nullptr;
    }

    std::shared_ptr<MemoryAddressBook> book;
};

using ContactPicker = ContactPickerTest;

TEST_F(ContactPicker, ActivatingARowSendsThatContactsRecord) {
    auto page = std::make_shared<test::RecordingContext>();
    // The argument is the name of the page function that receives the chosen contact.
    BridgeCommandRegistry::shared().dispatch(*page, "ContactSelect", "onPick");
    GtkWindow* shown = picker();
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(gtk_window_get_modal(shown));
    EXPECT_EQ(gtk_window_get_transient_for(shown), window);
    EXPECT_NE(test::findButtonLabelled(GTK_WIDGET(shown), localizedString("cancel")), nullptr);
    // Waits a number of frames so the saved picture shows a settled window.
    test::waitFrames(GTK_WIDGET(shown), 20);
    test::renderWidget(GTK_WIDGET(shown)).savePng(test::picturePath("velmora-contact-picker.png"));

    gtk_widget_activate(GTK_WIDGET(row(shown, 1)));
    // The answer comes on a later turn of the main loop, not inside the activation.
    ASSERT_TRUE(test::runUntil([&] { return !page->scripts.empty(); }));
    // Every space, return and line feed removed, the name's own too.
    EXPECT_EQ(page->scripts, std::vector<std::string>{
                                 R"(onPick('{"contactId":2,"firstName":"AnnaLee","lastName":"Smith","displayName":"SmithAnnaLee","email":"anna@x","mobile":"139","homeNum":"","jobNum":""}'))"});
    // A choice also closes the picker, leaving no window besides the app's.
    EXPECT_TRUE(test::runUntil([&] { return test::otherWindows(window).empty(); }));
}

TEST_F(ContactPicker, CancelSendsNothing) {
    auto page = std::make_shared<test::RecordingContext>();
    // With access granted the fence command below adds without asking, so its answer is '1' and no
    // prompt window appears.
    UserDefaults::standard().setString(kContactsAccessKey, "granted");
    BridgeCommandRegistry::shared().dispatch(*page, "ContactSelect", "onPick");
    GtkWindow* shown = picker();
    ASSERT_NE(shown, nullptr);
    gtk_widget_activate(test::findButtonLabelled(GTK_WIDGET(shown), localizedString("cancel")));
    ASSERT_TRUE(test::runUntil([&] { return test::otherWindows(window).empty(); }));
    // The fence: a later command's answer arrives, and it is the only one.
    BridgeCommandRegistry::shared().dispatch(*page, "ContactAdd", "a,b,c,d,onFence");
    ASSERT_TRUE(test::runUntil([&] { return !page->scripts.empty(); }));
    EXPECT_EQ(page->scripts, std::vector<std::string>{"onFence('1')"});

    // Closing the window is a cancel too.
    BridgeCommandRegistry::shared().dispatch(*page, "ContactSelect", "onPick");
    shown = picker();
    ASSERT_NE(shown, nullptr);
    gtk_window_close(shown);
    ASSERT_TRUE(test::runUntil([&] { return test::otherWindows(window).empty(); }));
    // Deleting an unknown number answers '0'; a total of two scripts means the closed picker added
    // none.
    BridgeCommandRegistry::shared().dispatch(*page, "ContactDelete", "999,onFence2");
    ASSERT_TRUE(test::runUntil([&] { return page->scripts.size() == 2; }));
    EXPECT_EQ(page->scripts[1], "onFence2('0')");
}

TEST_F(ContactPicker, OnlyTheLastPagesFunctionIsAnswered) {
    auto first = std::make_shared<test::RecordingContext>();
    auto second = std::make_shared<test::RecordingContext>();
    BridgeCommandRegistry::shared().dispatch(*first, "ContactSelect", "firstPick");
    GtkWindow* firstPicker = picker();
    ASSERT_NE(firstPicker, nullptr);
    BridgeCommandRegistry::shared().dispatch(*second, "ContactSelect", "secondPick");
    // Both pickers are open at once; the first is not replaced by the second.
    ASSERT_TRUE(test::runUntil([&] { return test::otherWindows(window).size() == 2; }));
    // The first page's picker is used, but the callback set last answers.
    gtk_widget_activate(GTK_WIDGET(row(firstPicker, 0)));
    ASSERT_TRUE(test::runUntil([&] { return !second->scripts.empty(); }));
    // Twelve characters: "secondPick" and "('".
    EXPECT_EQ(second->scripts[0].substr(0, 12), "secondPick('");
    // Row 0 is the contact inserted first.
    EXPECT_NE(second->scripts[0].find("\"displayName\":\"王明\""), std::string::npos);
    // The second page's answer is the fence: the choice answers once, so an
    // answer to the first page would have come with it.
    test::drainPending();
    EXPECT_TRUE(first->scripts.empty());
}

TEST_F(ContactPicker, SearchNarrowsTheRows) {
    std::vector<ContactRecord> chosen;
    // Drives the picker directly, without the bridge; the callback collects each chosen record.
    auto shown = velmora::ContactPicker::make([&](const ContactRecord& r) { chosen.push_back(r); });
    shown->present(window);
    // Fields in order: contactId, firstName, lastName, displayName, email, mobile, homeNum,
    // jobNum.
    shown->setRecords({{1, "明", "王", "王明", "", "138", "", ""}, {2, "Anna", "Smith", "SmithAnna", "", "139", "", ""}});
    // Lowercase "smith" matches "Smith", so this search ignores case for these letters.
    shown->setSearchText("smith");
    ASSERT_EQ(shown->visibleRecords().size(), 1u);
    EXPECT_EQ(shown->visibleRecords()[0].contactId, 2);
    // A search also matches the mobile number, here only contact 1's "138".
    shown->setSearchText("138");
    ASSERT_EQ(shown->visibleRecords().size(), 1u);
    // Indexes the filtered rows, not the full list, and reports success.
    EXPECT_TRUE(shown->activateVisibleRow(0));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].contactId, 1);
    // Choosing a row hides the picker.
    EXPECT_FALSE(shown->isShown());
}

}  // namespace
