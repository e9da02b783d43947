#pragma once
// The desktop's address book, the one its contacts and mail applications
// show: evolution-data-server reached through libebook. Every operation is
// asynchronous on the main loop and answers on a later turn; nothing here
// ever blocks. The books are connected once (the enabled address books of
// the source registry) and kept open.
//
// A contact travels as an EContact (libebook-contacts' vCard object) with
// the book it lives in. MemoryAddressBook keeps contacts in memory behind
// the same interface for tests; it can also play an address book that
// cannot be opened or that never answers.
#include "platform/gobject_ptr.h"

#include <libebook/libebook.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct AddressBookEntry {
    std::string book;  // the uid of the book's source
    std::string uid;   // the contact's uid in that book
    GObjectPtr<EContact> contact;
};

class AddressBook {
public:
    virtual ~AddressBook() = default;

    // Connects the books (once; later calls answer at once on a later
    // turn). False when the registry cannot be made or no book opens.
    virtual void open(std::function<void(bool opened)> done) = 0;
    // Every contact of every open book, book by book in the book's order;
    // nothing when the books cannot be read.
    virtual void listAll(std::function<void(std::optional<std::vector<AddressBookEntry>>)> done) = 0;
    // One contact, or nothing when it is not there.
    virtual void fetch(const std::string& book, const std::string& uid,
                       std::function<void(GObjectPtr<EContact>)> done) = 0;
    // Saves a new contact in the default address book; its place, or nothing.
    virtual void add(GObjectPtr<EContact> contact, std::function<void(std::optional<AddressBookEntry>)> done) = 0;
    virtual void remove(const std::string& book, const std::string& uid, std::function<void(bool removed)> done) = 0;
    // Saves a changed contact (its uid says which) in `book`.
    virtual void modify(const std::string& book, GObjectPtr<EContact> contact, std::function<void(bool saved)> done) = 0;
};

// The desktop address book over the session bus.
std::shared_ptr<AddressBook> makeDesktopAddressBook();

class MemoryAddressBook : public AddressBook {
public:
    enum class Mode { Working, CannotOpen, NeverAnswers };
    explicit MemoryAddressBook(Mode mode = Mode::Working) : mode_(mode) {}

    void open(std::function<void(bool)> done) override;
    void listAll(std::function<void(std::optional<std::vector<AddressBookEntry>>)> done) override;
    void fetch(const std::string& book, const std::string& uid, std::function<void(GObjectPtr<EContact>)> done) override;
    void add(GObjectPtr<EContact> contact, std::function<void(std::optional<AddressBookEntry>)> done) override;
    void remove(const std::string& book, const std::string& uid, std::function<void(bool)> done) override;
    void modify(const std::string& book, GObjectPtr<EContact> contact, std::function<void(bool)> done) override;

    // Puts a contact given as vCard text straight into the book; its uid.
    std::string insert(const std::string& vcard);
    size_t size() const { return order_.size(); }
    static constexpr const char* kBook = "memory-book";

private:
    bool answers() const { return mode_ == Mode::Working; }
    Mode mode_;
    std::map<std::string, std::string> cards_;  // uid → vCard text
    std::vector<std::string> order_;
    int nextUid_ = 1;
};

}  // namespace velmora
