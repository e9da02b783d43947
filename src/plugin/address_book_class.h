#pragma once
// The contacts service behind ContactAll, ContactSelect, ContactAdd,
// ContactDelete and ContactUpdate, on the desktop's address book.
//
// Access is the app's own one-time question: the desktop has no per-app
// contacts permission, so the first list, add, delete or update asks the
// user over the app window, and the answer is kept in the user default
// "ContactsAccess" ("granted" or "denied"). Refused access lists nothing and
// answers 0 to add, delete and update, so a page is never left waiting.
//
// Every wait on the address book is bounded (kAddressBookWait): a hung
// address book service gives an empty list, and a change it has not been
// handed yet answers 0 and is never made, with a line in the log. A change
// the book has been handed cannot be taken back: it is answered when the book
// answers, so a 0 always means the change was not made. The window keeps
// working throughout. All answers come on a later main-loop turn.
#include "platform/address_book.h"
#include "plugin/contact_id_map.h"
#include "plugin/contact_records.h"
#include "plugin/service_callback.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class ContactPicker;

inline constexpr std::chrono::milliseconds kAddressBookWait{10000};
inline constexpr const char* kContactsAccessKey = "ContactsAccess";

class AddressBookClass {
public:
    // The one process-wide instance, on the desktop address book with its id
    // map in the app's data folder.
    static AddressBookClass& sharedObject();
    // Replaces the process-wide instance (tests): a new service on `book`
    // with its map in `idMapFile`.
    static void resetShared(std::shared_ptr<AddressBook> book, std::filesystem::path idMapFile);

    AddressBookClass(std::shared_ptr<AddressBook> book, std::filesystem::path idMapFile);
    ~AddressBookClass();
    AddressBookClass(const AddressBookClass&) = delete;
    AddressBookClass& operator=(const AddressBookClass&) = delete;

    // The picked contact's JSON record.
    ServiceCallback<std::optional<std::string>> complateString{"AddressBookClass.complateString"};
    // The outcome of an add, delete or update: 1 done, 0 not.
    ServiceCallback<int> complate{"AddressBookClass.complate"};

    // Asks the user once; `answer` gets true (allow), false (don't allow) or
    // nothing when no question could be shown (then nothing is remembered).
    using AccessPrompt = std::function<void(std::function<void(std::optional<bool>)> answer)>;
    // The default asks over the app window.
    void setAccessPrompt(AccessPrompt prompt) { prompt_ = std::move(prompt); }
    static AccessPrompt windowAccessPrompt();
    void setWaitLimit(std::chrono::milliseconds limit) { waitLimit_ = limit; }

    // The pretty JSON list of every contact, once access is settled.
    void chackAllpeopleInfo(std::function<void(const std::string& json)> done);
    // A new picker over the contacts; a pick goes through complateString.
    std::shared_ptr<ContactPicker> selectPeople();
    void addperson(const std::vector<std::string>& fields);
    void deleteperson(const std::vector<std::string>& fields);
    void updataperson(const std::vector<std::string>& fields);

private:
    struct Alive {};
    void withAccess(std::function<void(bool granted)> then);
    void withOpenBook(std::function<void(bool opened)> then);
    // Access granted and the book open, else the change answers 0.
    void whenChangeAllowed(std::function<void()> then);
    // The same, and the place of the contact numbered `number` (none: 0).
    void whenContactFound(int number, std::function<void(const std::string& book, const std::string& uid)> then);
    void readRecords(std::function<void(std::optional<std::vector<ContactRecord>>)> done);
    void answer(int outcome);
    template <typename T>
    std::function<void(T)> bounded(std::function<void(T)> done, T fallback, const char* what);
    // For a change the book has been handed: it cannot be taken back, so its
    // answer is the book's own, however late; the wait limit only logs.
    template <typename T>
    std::function<void(T)> awaited(std::function<void(T)> done, const char* what);
    // Both: at the wait limit, answer `fallback` and drop the late answer, or
    // without one only log and keep waiting.
    template <typename T>
    std::function<void(T)> watched(std::function<void(T)> done, std::optional<T> fallback, const char* what);

    std::shared_ptr<AddressBook> book_;
    ContactIdMap ids_;
    AccessPrompt prompt_;
    std::chrono::milliseconds waitLimit_ = kAddressBookWait;
    bool asking_ = false;
    std::vector<std::function<void(bool)>> accessWaiters_;
    // Work still under way holds this weakly and stops once the service is gone.
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};

}  // namespace velmora
