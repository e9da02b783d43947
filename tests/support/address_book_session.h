#pragma once
// The desktop address book for tests: a private session bus whose services
// are evolution-data-server's from /usr/share/dbus-1/services (and nothing
// else: no accessibility bus), so its source
// registry and address book factory start on demand, with HOME and the XDG
// folders in a temporary folder (the machine's own address book is never
// touched). Set up once per process, before anything opens the session bus
// or reads the XDG folders; gone when the process ends.
#include "platform/address_book.h"
#include "support/bus_daemon.h"

#include <filesystem>
#include <memory>
#include <string>

namespace velmora::test {

class AddressBookSession {
public:
    // The process's session, started on first call; null (and why in
    // `error`) when it cannot start.
    static AddressBookSession* shared(std::string* error = nullptr);
    ~AddressBookSession();

    const std::filesystem::path& root() const { return root_; }
    // One desktop address book connected for the test's own use (seeding,
    // reading back, emptying); null when it cannot open.
    std::shared_ptr<AddressBook> book();

private:
    AddressBookSession() = default;
    std::filesystem::path root_;
    std::unique_ptr<BusDaemon> daemon_;
    std::shared_ptr<AddressBook> book_;
};

// The session's own book, emptied for a new test: "" when ready, else why not.
std::string startWithEmptyAddressBook();
// Removes every contact of `book`; false when the book does not answer.
bool emptyAddressBook(AddressBook& book);
// Every contact of `book` (empty when it does not answer).
std::vector<AddressBookEntry> allContacts(AddressBook& book);
// Adds a contact given as vCard text; its uid, or "" when not saved.
std::string addVCard(AddressBook& book, const std::string& vcard);

}  // namespace velmora::test
