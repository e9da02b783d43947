// The contacts service's own rules, on the in-memory address book: the
// record a page gets, the numbers, the field counts, the callback holders,
// refused access and an address book that cannot be opened or never answers.
#include "plugin/address_book_class.h"
#include "plugin/contact_id_map.h"
#include "plugin/contact_records.h"
#include "support/main_loop.h"
#include "support/recording_bridge_context.h"
#include "support/temp_folder.h"

#include "pages/bridge/feature_service_commands.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <climits>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

// The body must end with a line feed so END:VCARD starts a line of its own.
std::string vcard(const std::string& body) { return "BEGIN:VCARD\nVERSION:3.0\n" + body + "END:VCARD"; }

ContactRecord recordOf(const std::string& body) {
    GObjectPtr<EContact> contact(e_contact_new_from_vcard(vcard(body).c_str()));
    // Every record built here gets number 7, which is why each expected record below starts with
    // 7.
    return contactRecordOf(contact.get(), 7);
}

// The service on the in-memory book with access already granted; the pure
// rules need none of it.
class ContactRecords : public ::testing::Test {
protected:
    // Every test starts granted; the refused-access test overrides it.
    void SetUp() override { UserDefaults::standard().setString(kContactsAccessKey, "granted"); }
    void make(MemoryAddressBook::Mode mode = MemoryAddressBook::Mode::Working) {
        book = std::make_shared<MemoryAddressBook>(mode);
        // The number map file is in the sandbox, so each service here starts with no numbers.
        service = std::make_unique<AddressBookClass>(book, sandbox.path() / "ids.json");
        // A book that never answers is given up on soon; a working one gets
        // all the time a loaded machine needs (its answers come on a later
        // turn, which must not lose the race with the limit).
        service->setWaitLimit(mode == MemoryAddressBook::Mode::NeverAnswers ? 100ms : test::kGenerousCap);
        // The prompt is counted but never answered, so a test whose count stays 0 shows its path
        // never asked.
        service->setAccessPrompt([this](std::function<void(std::optional<bool>)>) { ++prompts; });
    }
    std::string list() {
        std::optional<std::string> got;
        service->chackAllpeopleInfo([&](const std::string& json) { got = json; });
        // The list must come on a later turn; an answer inside the call fails here.
        EXPECT_FALSE(got) << "answered inside the call";
        EXPECT_TRUE(test::runUntil([&] { return got.has_value(); }));
        // "" when no answer came in time, so a following parse fails the test.
        return got.value_or("");
    }
    // Runs `change` with the outcome going to a fresh page; its one answer.
    std::vector<std::string> outcome(const std::function<void()>& change) {
        auto page = std::make_shared<test::RecordingContext>();
        // The change runs before the callback is set; that works only because its answer comes on
        // a later turn.
        change();
        setIntegerAnswerCallback(service->complate, *page, "done");
        test::waitUntil([&] { return !page->scripts.empty(); }, "the change's answer");
        // Any second answer would reach the page before the fence's list returns, so the returned
        // scripts show a doubled answer.
        fence();
        return page->scripts;
    }
    // The fence for a doubled answer: the list asked for now is answered on a
    // later turn of its own, after any answer already on its way.
    void fence() { list(); }

    test::AppSandbox sandbox;
    std::shared_ptr<MemoryAddressBook> book;
    std::unique_ptr<AddressBookClass> service;
    int prompts = 0;
};

// Last name then first name, joined with no separator; an empty part simply drops out.
TEST_F(ContactRecords, DisplayNameIsLastNameThenFirstName) {
    struct Case {
        const char* first;
        const char* last;
        const char* display;
    };
    for (const Case& c : {Case{"明", "王", "王明"}, Case{"", "王", "王"}, Case{"明", "", "明"}, Case{"", "", ""},
                          Case{"John", "Smith", "SmithJohn"}}) {
        EXPECT_EQ(contactDisplayName(c.first, c.last), c.display) << c.first << "/" << c.last;
    }
    // N: holds the family name first, so 王 is the last name and 明 the first.
    EXPECT_EQ(recordOf("N:王;明;;;\n").displayName, "王明");
    EXPECT_EQ(recordOf("N:王;;;;\n").displayName, "王");
}

// Where a card has several values of one kind, the record keeps the last.
TEST_F(ContactRecords, RecordPicksTheLastValueOfEachKind) {
    struct Case {
        const char* name;
        std::string body;
        ContactRecord expected;
    };
    const Case cases[] = {
        {"last mobile of two", "TEL;TYPE=CELL:111\nTEL;TYPE=CELL:222\n", {7, "", "", "", "", "222", "", ""}},
        {"third e-mail of three", "EMAIL;TYPE=HOME:a@x\nEMAIL;TYPE=WORK:b@x\nEMAIL:c@x\n",
         {7, "", "", "", "c@x", "", "", ""}},
        {"home fax is not home", "TEL;TYPE=HOME:1\nTEL;TYPE=HOME,FAX:2\n", {7, "", "", "", "", "", "1", ""}},
        {"cell and voice is mobile", "TEL;TYPE=CELL;TYPE=VOICE:3\n", {7, "", "", "", "", "3", "", ""}},
        {"work voice is work, work fax is not", "TEL;TYPE=WORK,VOICE:4\nTEL;TYPE=WORK;TYPE=FAX:5\n",
         {7, "", "", "", "", "", "", "4"}},
        {"other numbers are not reported", "TEL;TYPE=PAGER:6\nTEL:8\n", {7, "", "", "", "", "", "", ""}},
        {"names and all three numbers", "N:Wang;Ming;;;\nTEL;TYPE=WORK:w\nTEL;TYPE=HOME:h\nTEL;TYPE=CELL:m\n",
         {7, "Ming", "Wang", "WangMing", "", "m", "h", "w"}},
    };
    for (const Case& c : cases) {
        const ContactRecord r = recordOf(c.body);
        EXPECT_EQ(contactRecordJson(r), contactRecordJson(c.expected)) << c.name;
    }
    // Keys in their fixed order, absent values as "".
    EXPECT_EQ(contactRecordJson(recordOf("")).dump(),
              R"({"contactId":7,"firstName":"","lastName":"","displayName":"","email":"","mobile":"","homeNum":"","jobNum":""})");
}

// The list text must equal the library's own two-space indented dump, so escaping is whatever the
// library does.
TEST_F(ContactRecords, ListTextIsTheJsonLibrarysPrettyText) {
    const std::vector<ContactRecord> records = {
        {1, "明", "王", "王明", "a@x", "1", "2", "3"},
        {22, "q\"uote", "back\\slash", "ctl\x01\b\f\n\r\t", "sep\u2028", "😀", "</script>", ""},
    };
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : records) list.push_back(contactRecordJson(r));
    EXPECT_EQ(contactListText(records), list.dump(2));
    // An empty list is exactly "[]", which tests below compare against.
    EXPECT_EQ(contactListText({}), "[]");
    // Bad bytes are replaced, never thrown.
    const std::string bad = contactListText({{1, "a\xff", "", "", "", "", "", ""}});
    EXPECT_TRUE(g_utf8_validate(bad.data(), static_cast<gssize>(bad.size()), nullptr));
    EXPECT_TRUE(nlohmann::json::parse(bad, nullptr, false).is_array());
}

TEST_F(ContactRecords, IntegerValueOfAContactNumber) {
    struct Case {
        const char* text;
        int value;
    };
    // Leading whitespace and one sign are read, then digits up to the first non-digit; no digits
    // gives 0, so "- 3" is 0 because of the space after the sign.
    for (const Case& c : {Case{" 12abc", 12}, Case{"abc", 0}, Case{"-3", -3}, Case{"+5", 5}, Case{"", 0},
                          Case{"- 3", 0}, Case{"\t42", 42}, Case{"99999999999", INT_MAX},
                          Case{"-99999999999", INT_MIN}}) {
        EXPECT_EQ(contactIdValue(c.text), c.value) << "'" << c.text << "'";
    }
}

TEST_F(ContactRecords, NumbersAreGivenInOrderAndNeverTwice) {
    test::TempFolder folder;
    const auto file = folder.path() / "ids.json";
    {
        ContactIdMap ids(file);
        EXPECT_EQ(ids.numberFor("b", "x"), 1);
        EXPECT_EQ(ids.numberFor("b", "y"), 2);
        EXPECT_EQ(ids.numberFor("b", "x"), 1);
        // Numbers are keyed by book and uid together, so the next number goes out.
        EXPECT_EQ(ids.numberFor("c", "x"), 3) << "the same uid in another book is another contact";
        // Forgets the mapping but not the counter, which is saved as well.
        ids.forget(3);
        ids.save();
    }
    ContactIdMap again(file);
    EXPECT_EQ(again.numberFor("b", "y"), 2);
    EXPECT_FALSE(again.placeOf(3));
    // The counter reopened from file continues at 4 although 3 was forgotten.
    EXPECT_EQ(again.numberFor("c", "x"), 4) << "a forgotten number is not given again";
    ASSERT_TRUE(again.placeOf(1));
    // placeOf gives the book and the uid; second is the uid.
    EXPECT_EQ(again.placeOf(1)->second, "x");

    folder.write("broken.json", "{not json");
    ContactIdMap broken(folder.path() / "broken.json");
    // An unreadable file starts an empty map numbering from 1.
    EXPECT_EQ(broken.numberFor("b", "x"), 1);
}

TEST_F(ContactRecords, AddDeleteAndUpdateOnTheBook) {
    make();
    // Fields are last name, first name, home number, mobile, e-mail.
    EXPECT_EQ(outcome([&] { service->addperson({"王", "明", "010", "138", "m@x"}); }),
              std::vector<std::string>{"done('1')"});
    auto listed = nlohmann::json::parse(list());
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["displayName"], "王明");
    EXPECT_EQ(listed[0]["mobile"], "138");
    EXPECT_EQ(listed[0]["homeNum"], "010");
    EXPECT_EQ(listed[0]["email"], "m@x");
    const std::string id = std::to_string(listed[0]["contactId"].get<long long>());

    // Leading space and trailing letters still read as the number; the listed e-mail is b@x, the
    // second of the comma-separated pair.
    EXPECT_EQ(outcome([&] { service->updataperson({" " + id + "x", "李", "雷", "020", "139", "a@x,b@x"}); }),
              std::vector<std::string>{"done('1')"});
    listed = nlohmann::json::parse(list());
    EXPECT_EQ(listed[0]["displayName"], "李雷");
    EXPECT_EQ(listed[0]["email"], "b@x");
    EXPECT_EQ(listed[0]["mobile"], "139");

    // An unknown number answers '0' for delete and update alike.
    EXPECT_EQ(outcome([&] { service->deleteperson({"999"}); }), std::vector<std::string>{"done('0')"});
    EXPECT_EQ(outcome([&] { service->updataperson({"999", "a", "b", "c", "d", "e"}); }),
              std::vector<std::string>{"done('0')"});
    EXPECT_EQ(outcome([&] { service->deleteperson({id}); }), std::vector<std::string>{"done('1')"});
    EXPECT_EQ(list(), "[]");
    EXPECT_EQ(prompts, 0);
}

// Calls with too few fields send no answer at all, so only the full call after each answers.
TEST_F(ContactRecords, FewerFieldsThanReadDoNothing) {
    make();
    // Each short call first, then a full one as a fence: only the fence answers.
    EXPECT_EQ(outcome([&] {
                  service->addperson({"a", "b", "c", "d"});
                  service->addperson({"a", "b", "c", "d", "done"});
              }),
              std::vector<std::string>{"done('1')"});
    // The book holds one contact, so the four-field add stored nothing.
    EXPECT_EQ(book->size(), 1u);
    EXPECT_EQ(outcome([&] {
                  service->deleteperson({});
                  service->deleteperson({"999"});
              }),
              std::vector<std::string>{"done('0')"});
    EXPECT_EQ(outcome([&] {
                  // Update needs six fields; five are ignored.
                  service->updataperson({"1", "a", "b", "c", "d"});
                  service->updataperson({"999", "a", "b", "c", "d", "e"});
              }),
              std::vector<std::string>{"done('0')"});
    EXPECT_EQ(book->size(), 1u);
}

TEST_F(ContactRecords, CallbackRules) {
    make();
    auto first = std::make_shared<test::RecordingContext>();
    auto second = std::make_shared<test::RecordingContext>();
    // The last one set wins.
    service->addperson({"a", "b", "c", "d", "e"});
    setIntegerAnswerCallback(service->complate, *first, "one");
    setIntegerAnswerCallback(service->complate, *second, "two");
    ASSERT_TRUE(test::runUntil([&] { return !second->scripts.empty(); }));
    EXPECT_TRUE(first->scripts.empty());
    EXPECT_EQ(second->scripts, std::vector<std::string>{"two('1')"});

    // A page that has gone drops the answer; the contact is still saved.
    auto gone = std::make_shared<test::RecordingContext>();
    setIntegerAnswerCallback(service->complate, *gone, "three");
    service->addperson({"f", "g", "h", "i", "j"});
    gone.reset();
    // With no page left to record anything, the test waits on the book instead.
    ASSERT_TRUE(test::runUntil([&] { return book->size() == 2; }));

    // An unset holder drops the answer.
    service->complate.clear();
    service->addperson({"k", "l", "m", "n", "o"});
    ASSERT_TRUE(test::runUntil([&] { return book->size() == 3; }));
    fence();
    // Neither dropped answer reached the earlier page.
    EXPECT_EQ(second->scripts.size(), 1u);
}

TEST_F(ContactRecords, RefusedAccessListsNothingAndAnswersZero) {
    make();
    book->insert(vcard("N:王;明;;;\n"));
    // The stored answer is read on each call, so changing it after make takes effect.
    UserDefaults::standard().setString(kContactsAccessKey, "denied");
    EXPECT_EQ(list(), "[]");
    EXPECT_EQ(outcome([&] { service->addperson({"a", "b", "c", "d", "e"}); }), std::vector<std::string>{"done('0')"});
    EXPECT_EQ(outcome([&] { service->deleteperson({"1"}); }), std::vector<std::string>{"done('0')"});
    // Refused calls leave the book as it was, and the prompt is never asked.
    EXPECT_EQ(book->size(), 1u);
    EXPECT_EQ(prompts, 0);
}

TEST_F(ContactRecords, AnAddressBookThatCannotOpenOrNeverAnswers) {
    // make runs again each time, so each mode gets a fresh book, service and wait limit.
    for (auto mode : {MemoryAddressBook::Mode::CannotOpen, MemoryAddressBook::Mode::NeverAnswers}) {
        make(mode);
        EXPECT_EQ(list(), "[]");
        EXPECT_EQ(outcome([&] { service->addperson({"a", "b", "c", "d", "e"}); }),
                  std::vector<std::string>{"done('0')"});
        EXPECT_EQ(outcome([&] { service->updataperson({"1", "a", "b", "c", "d", "e"}); }),
                  std::vector<std::string>{"done('0')"});
    }
}

}  // namespace
