// Hostile values through the contacts answers: every corpus value is stored
// in the real desktop address book (a private session bus) as a contact's
// e-mail address and family name, and ContactAll and ContactSelect hand the
// page the contacts' JSON. Apart from the spaces that the answers drop (the
// service's JSON text loses every space, return and line feed; the values'
// own line breaks travel escaped), each value must arrive as the book holds
// it (its store writes every line break as a line feed), and nothing from it
// may run. The address book holds only UTF-8.
#include "pages/hw_one_page_view_controller.h"
#include "plugin/address_book_class.h"
#include "support/address_book_session.h"
#include "support/hostile_reply_page.h"
#include "support/main_loop.h"
#include "support/page_world.h"
#include "support/widget_tree.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace velmora;
using namespace std::chrono_literals;
using test::HostileValue;

namespace {

std::string withoutSpaces(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// What the address book keeps of a value: its vCard store writes every line
// break as a line feed.
std::string asTheBookKeepsIt(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// What the page should get of a value: as the book keeps it, without spaces.
std::string expectedOnThePage(const HostileValue& value) { return withoutSpaces(asTheBookKeepsIt(value.bytes)); }

class HostileRepliesContacts : public ::testing::Test, public test::PageWorld {
protected:
    void SetUp() override {
        const std::string error = test::startWithEmptyAddressBook();
        ASSERT_EQ(error, "");
        if (!openWorld()) GTEST_SKIP() << "no display";
        UserDefaults::standard().setString(kContactsAccessKey, "granted");
        book = test::AddressBookSession::shared()->book();
        ASSERT_TRUE(book);
        AddressBookClass::resetShared(makeDesktopAddressBook(), sandbox.path() / "contact_ids.json");
        server.reply("/contacts", test::CannedReply::html(test::kHostileReplyPage));
        sandbox.writeBundleFile("strings.xml", "<r/>");
        page = showPage(server.url("/contacts"));
        ASSERT_TRUE(waitLoaded(*page, server.url("/contacts")));
        replies = std::make_unique<test::HostileReplyPage>(page->activeWebView());
    }
    void TearDown() override {
        replies.reset();
        page.reset();
        closeWorld();
    }

    // Saves a contact with `value` as its family name and e-mail address.
    bool addContact(const HostileValue& value) {
        GObjectPtr<EContact> contact(e_contact_new());
        EContactName* name = e_contact_name_new();
        name->family = g_strdup(value.bytes.c_str());
        name->given = g_strdup("x");
        e_contact_set(contact.get(), E_CONTACT_NAME, name);
        e_contact_name_free(name);
        e_contact_set(contact.get(), E_CONTACT_EMAIL_1, value.bytes.c_str());
        bool done = false, saved = false;
        book->add(std::move(contact), [&](std::optional<AddressBookEntry> entry) {
            saved = entry.has_value();
            done = true;
        });
        return test::runUntil([&] { return done; }, 30s) && saved;
    }

    std::shared_ptr<AddressBook> book;
    std::shared_ptr<HwOnePageViewController> page;
    std::unique_ptr<test::HostileReplyPage> replies;
};

}  // namespace

TEST_F(HostileRepliesContacts, ContactAllCarriesEveryValue) {
    const std::vector<HostileValue> values = test::hostileUtf8Values();
    for (const HostileValue& value : values) ASSERT_TRUE(addContact(value)) << value.name;
    std::vector<std::string> expected;
    for (const HostileValue& value : values) expected.push_back(expectedOnThePage(value));
    std::sort(expected.begin(), expected.end());

    replies->call(false, "ContactAll", "got");
    ASSERT_TRUE(replies->waitCallCount(1, 60s));
    const std::vector<std::string> got = replies->callArguments(0);
    ASSERT_EQ(got.size(), 1u);
    auto list = nlohmann::json::parse(got[0], nullptr, false);
    ASSERT_TRUE(list.is_array()) << test::differenceOf("[...]", got[0].substr(0, 200));
    std::vector<std::string> emails, lastNames;
    for (const auto& record : list) {
        emails.push_back(record.value("email", ""));
        lastNames.push_back(record.value("lastName", ""));
    }
    std::sort(emails.begin(), emails.end());
    std::sort(lastNames.begin(), lastNames.end());
    ASSERT_EQ(emails.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(emails[i] == expected[i]) << "email " << i << ": " << test::differenceOf(expected[i], emails[i]);
        EXPECT_TRUE(lastNames[i] == expected[i]) << "lastName " << i << ": " << test::differenceOf(expected[i], lastNames[i]);
    }
    // Fence: a second ContactAll is answered after any doubled answer of the
    // first; one answer each.
    replies->call(false, "ContactAll", "got");
    ASSERT_TRUE(replies->waitCallCount(2, 60s));
    EXPECT_EQ(replies->callCount(), 2u);
    EXPECT_FALSE(replies->pwned());
}

TEST_F(HostileRepliesContacts, ContactSelectCarriesTheChosenValue) {
    // Each value alone in the book, chosen in the picker.
    auto choose = [&](const HostileValue& value) {
        ASSERT_TRUE(test::emptyAddressBook(*book));
        ASSERT_TRUE(addContact(value));
        replies->call(false, "ContactSelect", "got");
        GtkListBoxRow* row = nullptr;
        ASSERT_TRUE(test::runUntil([&] {
            for (GtkWindow* w : test::otherWindows(window)) {
                GtkWidget* list = test::findWidgetOfType(GTK_WIDGET(w), GTK_TYPE_LIST_BOX);
                if (list) row = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0);
            }
            return row != nullptr;
        }, 30s));
        gtk_widget_activate(GTK_WIDGET(row));
    };
    size_t calls = 0;
    for (const HostileValue& value : test::hostileUtf8Values()) {
        SCOPED_TRACE(value.name);
        choose(value);
        ASSERT_TRUE(replies->waitCallCount(++calls, 30s));
        const std::vector<std::string> got = replies->callArguments(calls - 1);
        ASSERT_EQ(got.size(), 1u);
        auto record = nlohmann::json::parse(got[0], nullptr, false);
        ASSERT_TRUE(record.is_object()) << test::differenceOf("{...}", got[0].substr(0, 200));
        const std::string expected = expectedOnThePage(value);
        const std::string email = record.value("email", "");
        EXPECT_TRUE(email == expected) << test::differenceOf(expected, email);
        ASSERT_TRUE(test::runUntil([&] { return test::otherWindows(window).empty(); }, 10s));
    }
    // Fence: a ContactAll after the last choice is answered after any doubled
    // answer of the choices; one answer each.
    replies->call(false, "ContactAll", "got");
    ASSERT_TRUE(replies->waitCallCount(calls + 1, 60s));
    EXPECT_EQ(replies->callCount(), calls + 1);
    EXPECT_FALSE(replies->pwned());
}
