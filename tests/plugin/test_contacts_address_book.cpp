// The contacts service against the real desktop address book
// (evolution-data-server), started on a private session bus with its folders
// in a temporary folder.
#include "plugin/address_book_class.h"
#include "support/address_book_session.h"
#include "support/main_loop.h"
#include "support/recording_bridge_context.h"
#include "support/temp_folder.h"

#include "pages/bridge/feature_service_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// Each test talks to the real desktop address book through the service, and reads the stored cards
// directly through a second handle.
class ContactsAddressBook : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string error = test::startWithEmptyAddressBook();
        // An empty error text means the server and its empty book are ready.
        ASSERT_EQ(error, "");
        // Direct handle to the same book, for checking what was stored, bypassing the service.
        raw = test::AddressBookSession::shared()->book();
        UserDefaults::standard().setString(kContactsAccessKey, "granted");
        restart();
    }
    // A new service object on a new connection, with the same number map.
    void restart() {
        // The same number map file is used each time, so numbers given before a restart stay valid
        // after it.
        service = std::make_unique<AddressBookClass>(makeDesktopAddressBook(), sandbox.path() / "contact_ids.json");
    }
    nlohmann::json list() {
        std::optional<std::string> got;
        service->chackAllpeopleInfo([&](const std::string& json) { got = json; });
        // Twenty seconds, since a real server answers more slowly than the in-memory book.
        EXPECT_TRUE(test::runUntil([&] { return got.has_value(); }, 20s));
        // Parsed without throwing; an unanswered list becomes null, which makes the comparisons
        // fail.
        return nlohmann::json::parse(got.value_or("null"), nullptr, false);
    }
    std::string outcome(const std::function<void()>& change) {
        auto page = std::make_shared<test::RecordingContext>();
        change();
        setIntegerAnswerCallback(service->complate, *page, "done");
        EXPECT_TRUE(test::runUntil([&] { return !page->scripts.empty(); }, 20s));
        // Only the first answer is returned, and there is no fence here, so a doubled answer would
        // go unseen.
        return page->scripts.empty() ? "" : page->scripts.front();
    }
    // The one stored contact's vCard attributes named `name`.
    static std::vector<EVCardAttribute*> attributes(EContact* contact, const char* name) {
        std::vector<EVCardAttribute*> out;
        for (GList* it = e_vcard_get_attributes(E_VCARD(contact)); it; it = it->next) {
            auto* a = static_cast<EVCardAttribute*>(it->data);
            if (g_ascii_strcasecmp(e_vcard_attribute_get_name(a), name) == 0) out.push_back(a);
        }
        return out;
    }
    // Finds the label sharing the attribute's group; "" when the attribute has no group or no
    // label matches.
    static std::string labelOf(EContact* contact, EVCardAttribute* attribute) {
        const char* group = e_vcard_attribute_get_group(attribute);
        for (EVCardAttribute* label : attributes(contact, kContactLabelAttribute)) {
            const char* g = e_vcard_attribute_get_group(label);
            if (group && g && g_ascii_strcasecmp(g, group) == 0) {
                gchar* v = e_vcard_attribute_get_value(label);
                std::string out = v ? v : "";
                g_free(v);
                return out;
            }
        }
        return "";
    }
    static std::vector<std::string> valuesOf(EVCardAttribute* attribute) {
        std::vector<std::string> out;
        // Values are copied into strings; the list itself is not freed here.
        for (GList* v = e_vcard_attribute_get_values(attribute); v; v = v->next) out.push_back(static_cast<char*>(v->data));
        return out;
    }

    test::AppSandbox sandbox;
    std::shared_ptr<AddressBook> raw;
    std::unique_ptr<AddressBookClass> service;
};

TEST_F(ContactsAddressBook, ListAddUpdateAndDelete) {
    EXPECT_EQ(list(), nlohmann::json::array());
    EXPECT_EQ(outcome([&] { service->addperson({"王", "明", "010-1", "138 0000", "ming@example.com"}); }), "done('1')");
    nlohmann::json listed = list();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["lastName"], "王");
    EXPECT_EQ(listed[0]["firstName"], "明");
    EXPECT_EQ(listed[0]["displayName"], "王明");
    EXPECT_EQ(listed[0]["homeNum"], "010-1");
    EXPECT_EQ(listed[0]["mobile"], "138 0000");
    EXPECT_EQ(listed[0]["jobNum"], "");
    EXPECT_EQ(listed[0]["email"], "ming@example.com");
    // contactId is a JSON number here, read as long long.
    const long long id = listed[0]["contactId"];
    EXPECT_GE(id, 1);

    EXPECT_EQ(outcome([&] { service->updataperson({std::to_string(id), "李", "雷", "020", "139", "lei@example.com"}); }),
              "done('1')");
    listed = list();
    ASSERT_EQ(listed.size(), 1u);
    // An update keeps the contact's number.
    EXPECT_EQ(listed[0]["contactId"], id);
    EXPECT_EQ(listed[0]["displayName"], "李雷");
    EXPECT_EQ(listed[0]["homeNum"], "020");
    EXPECT_EQ(listed[0]["mobile"], "139");
    EXPECT_EQ(listed[0]["email"], "lei@example.com");

    EXPECT_EQ(outcome([&] { service->deleteperson({std::to_string(id)}); }), "done('1')");
    EXPECT_EQ(list(), nlohmann::json::array());
    // Checks the book itself is empty, not just the service's list.
    EXPECT_TRUE(test::allContacts(*raw).empty());
}

TEST_F(ContactsAddressBook, AddedContactKeepsItsLabels) {
    ASSERT_EQ(outcome([&] { service->addperson({"Wang", "Ming", "1", "2", "m@example.com"}); }), "done('1')");
    auto stored = test::allContacts(*raw);
    ASSERT_EQ(stored.size(), 1u);
    EContact* contact = stored[0].contact.get();
    auto emails = attributes(contact, EVC_EMAIL);
    ASSERT_EQ(emails.size(), 1u);
    // The service adds an address and labels the e-mail and address itself; the expected labels
    // are these exact strings.
    EXPECT_EQ(labelOf(contact, emails[0]), "工作");
    auto addresses = attributes(contact, EVC_ADR);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(labelOf(contact, addresses[0]), "住址");
    // The added address has every part empty.
    for (const std::string& part : valuesOf(addresses[0])) EXPECT_EQ(part, "");
    auto phones = attributes(contact, EVC_TEL);
    // One phone each for the home and mobile numbers passed in.
    EXPECT_EQ(phones.size(), 2u);
}

TEST_F(ContactsAddressBook, UpdateReplacesPhonesAndEmailsAndKeepsTheRest) {
    // Seeded through the direct handle, with work, pager and cell phones, two e-mails and a note;
    // a non-empty result counts as stored.
    ASSERT_FALSE(test::addVCard(*raw, "BEGIN:VCARD\nVERSION:3.0\nN:Old;Name;;;\nFN:Name Old\n"
                                      "TEL;TYPE=WORK:1\nTEL;TYPE=PAGER:2\nTEL;TYPE=CELL:3\n"
                                      "EMAIL:a@example.com\nEMAIL:b@example.com\nNOTE:keep me\nEND:VCARD")
                     .empty());
    const nlohmann::json listed = list();
    ASSERT_EQ(listed.size(), 1u);
    const std::string id = std::to_string(listed[0]["contactId"].get<long long>());
    ASSERT_EQ(outcome([&] { service->updataperson({id, "New", "Given", "h1", "m1", "c@example.com"}); }), "done('1')");
    auto stored = test::allContacts(*raw);
    ASSERT_EQ(stored.size(), 1u);
    EContact* contact = stored[0].contact.get();
    auto phones = attributes(contact, EVC_TEL);
    ASSERT_EQ(phones.size(), 2u);
    // Only the new home then mobile number remain, in that order; the work and pager phones are
    // gone.
    EXPECT_EQ(valuesOf(phones[0]), std::vector<std::string>{"h1"});
    EXPECT_EQ(valuesOf(phones[1]), std::vector<std::string>{"m1"});
    auto emails = attributes(contact, EVC_EMAIL);
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(valuesOf(emails[0]), std::vector<std::string>{"c@example.com"});
    auto notes = attributes(contact, EVC_NOTE);
    ASSERT_EQ(notes.size(), 1u);
    // Attributes the update does not handle, such as the note, are left as they were.
    EXPECT_EQ(valuesOf(notes[0]), std::vector<std::string>{"keep me"});
    const nlohmann::json after = list();
    // Last name "New" then first name "Given"; jobNum is empty because the work phone was removed.
    EXPECT_EQ(after[0]["displayName"], "NewGiven");
    EXPECT_EQ(after[0]["jobNum"], "");
}

TEST_F(ContactsAddressBook, UnknownNumbersAnswerZero) {
    EXPECT_EQ(outcome([&] { service->deleteperson({"999"}); }), "done('0')");
    EXPECT_EQ(outcome([&] { service->updataperson({"999", "a", "b", "c", "d", "e"}); }), "done('0')");
}

TEST_F(ContactsAddressBook, NumbersStayAcrossRestartsAndAreNeverReused) {
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_EQ(outcome([&] { service->addperson({name, "x", "1", "2", "e"}); }), "done('1')");
    }
    auto numbersByName = [&] {
        std::map<std::string, long long> out;
        // Keyed by last name, which is unique among these contacts.
        for (const auto& r : list()) out[r["lastName"]] = r["contactId"];
        return out;
    };
    const auto before = numbersByName();
    ASSERT_EQ(before.size(), 3u);
    restart();
    // The restarted service, on a new connection, reads the same numbers back from the map file.
    EXPECT_EQ(numbersByName(), before);
    ASSERT_EQ(outcome([&] { service->deleteperson({std::to_string(before.at("C"))}); }), "done('1')");
    ASSERT_EQ(outcome([&] { service->addperson({"D", "x", "1", "2", "e"}); }), "done('1')");
    const auto after = numbersByName();
    const long long highest = std::max({before.at("A"), before.at("B"), before.at("C")});
    // Deleting C does not free its number: D gets one above every earlier number.
    EXPECT_GT(after.at("D"), highest);
    EXPECT_EQ(after.at("A"), before.at("A"));
}

TEST_F(ContactsAddressBook, AwkwardNamesComeBackIntact) {
    // Names that need escaping in JSON or in script text, stored as last names.
    const std::vector<std::string> names = {"say \"hi\"", "back\\slash", "two\nlines", "sep\u2028arator",
                                            "emoji 😀", "</script><b>"};
    for (const std::string& name : names) {
        ASSERT_EQ(outcome([&] { service->addperson({name, "名", "1", "2", "e@example.com"}); }), "done('1')") << name;
    }
    std::vector<std::string> listed;
    for (const auto& r : list()) listed.push_back(r["lastName"]);
    // Both sides are sorted, since the list's order is not part of the check.
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

}  // namespace
