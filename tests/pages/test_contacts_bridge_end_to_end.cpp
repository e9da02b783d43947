// The Contact commands end to end: a page from the loopback server calls them
// through the script bridge of a real web view, and the contacts live in the
// real desktop address book on a private session bus.
#include "pages/hw_one_page_view_controller.h"
#include "plugin/address_book_class.h"
#include "support/address_book_session.h"
#include "support/main_loop.h"
#include "support/page_world.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace velmora;
using namespace std::chrono_literals;
using test::runJs;

namespace {

class ContactsBridgeEndToEnd : public ::testing::Test, public test::PageWorld {
protected:
    // Starts an empty address book, grants contacts access and points the shared address book at
    // it, with ids kept in the sandbox. It then loads the bridge page with a "<r/>" strings.xml,
    // which leaves the modern engine.
    void SetUp() override {
        // Before GTK and WebKit read the folders or open the session bus.
        const std::string error = test::startWithEmptyAddressBook();
        ASSERT_EQ(error, "");
        if (!openWorld()) GTEST_SKIP() << "no display";
        UserDefaults::standard().setString(kContactsAccessKey, "granted");
        AddressBookClass::resetShared(makeDesktopAddressBook(), sandbox.path() / "contact_ids.json");
        server.reply("/contacts", test::CannedReply::html(test::kBridgeTestPage));
        sandbox.writeBundleFile("strings.xml", "<r/>");
        page = showPage(server.url("/contacts"));
        ASSERT_TRUE(waitLoaded(*page, server.url("/contacts")));
        view = page->activeWebView();
    }
    void TearDown() override { closeWorld(); }

    // Calls a command and waits for its one reply.
    std::string call(const std::string& name, const std::string& arguments) {
        const size_t before = replies().size();
        // The name and arguments are written into the script as JSON string literals, so any text
        // passes through unchanged.
        runJs(view, "callModern(" + nlohmann::json(name).dump() + ", " + nlohmann::json(arguments).dump() + ")");
        std::vector<std::string> now;
        // Waits up to 20 seconds for one more reply, names the command on failure, and returns ""
        // when none came.
        EXPECT_TRUE(test::runUntil([&] { return (now = replies()).size() > before; }, 20s)) << name;
        return now.size() > before ? now[before] : "";
    }
    std::vector<std::string> replies() {
        auto parsed = nlohmann::json::parse(runJs(view, "JSON.stringify(window.replies)"), nullptr, false);
        std::vector<std::string> out;
        if (parsed.is_array()) {
            for (const auto& r : parsed) out.push_back(r.get<std::string>());
        }
        return out;
    }
    nlohmann::json all() { return nlohmann::json::parse(call("ContactAll", "got"), nullptr, false); }

    std::shared_ptr<HwOnePageViewController> page;
    WebKitWebView* view = nullptr;
};

TEST_F(ContactsBridgeEndToEnd, AddListUpdateAndDeleteFromThePage) {
    EXPECT_EQ(all(), nlohmann::json::array());
    // The arguments are last name, first name, home number, mobile, email and reply function. "1"
    // means the contact was added.
    EXPECT_EQ(call("ContactAdd", "Lee,Anna Maria,010 1,138 0000,anna@example.com,got"), "1");
    nlohmann::json listed = all();
    ASSERT_EQ(listed.size(), 1u);
    // Spaces are removed from the whole answer, names and numbers included.
    EXPECT_EQ(listed[0]["firstName"], "AnnaMaria");
    EXPECT_EQ(listed[0]["displayName"], "LeeAnnaMaria");
    EXPECT_EQ(listed[0]["homeNum"], "0101");
    EXPECT_EQ(listed[0]["mobile"], "1380000");
    EXPECT_EQ(listed[0]["email"], "anna@example.com");
    // The contact id arrives as a JSON integer and is turned back into text for the
    // comma-separated command.
    const std::string id = std::to_string(listed[0]["contactId"].get<long long>());

    EXPECT_EQ(call("ContactUpdate", id + ",王,明,020,139,ming@example.com,got"), "1");
    listed = all();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["displayName"], "王明");
    EXPECT_EQ(listed[0]["mobile"], "139");
    EXPECT_EQ(listed[0]["email"], "ming@example.com");

    // An id that matches no contact gives "0" and leaves the real one in place.
    EXPECT_EQ(call("ContactDelete", "999,got"), "0");
    EXPECT_EQ(call("ContactDelete", id + ",got"), "1");
    EXPECT_EQ(all(), nlohmann::json::array());
}

TEST_F(ContactsBridgeEndToEnd, HostileNamesRunNoScript) {
    // Each name tries to break out of a script literal, close a script, or carry quotes, a U+2028
    // or a character outside the Basic Multilingual Plane.
    const std::vector<std::string> names = {"');window.hacked=1;('", "\\');window.hacked=2;//", "</script><img>",
                                            "\"quoted\"", "line\u2028sep", "😀"};
    for (const std::string& name : names) {
        ASSERT_EQ(call("ContactAdd", name + ",x,1,2,e@example.com,got"), "1") << name;
    }
    std::vector<std::string> lastNames;
    for (const auto& r : all()) lastNames.push_back(r["lastName"]);
    // Both lists are sorted, so the comparison does not depend on the order in which the address
    // book lists contacts.
    std::sort(lastNames.begin(), lastNames.end());
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lastNames, expected);
    // Undefined means no name was run as script.
    EXPECT_EQ(runJs(view, "String(window.hacked)"), "undefined");
}

}  // namespace
