/*
 * Starts, once per process, a private session bus daemon whose service folder holds only
 * evolution-data-server activation files. HOME, the XDG folders and GSettings point at a temporary
 * root, and the daemon's address is exported as DBUS_SESSION_BUS_ADDRESS. shared() keeps the
 * session, or its first failure, in function statics, so later calls get the same session or the
 * same error without retrying. book() opens and caches one desktop address book on that bus. The
 * free helpers turn the book's asynchronous callbacks into blocking calls by waiting with runUntil
 * until each callback fires or kWait passes.
 */
#include "support/address_book_session.h"

#include "support/main_loop.h"

#include <glib/gstdio.h>

#include <sys/stat.h>

namespace velmora::test {
namespace {

// This is the upper bound for each wait on the address book, which may first have to start its
// services on demand.
constexpr auto kWait = std::chrono::seconds(20);

}  // namespace

AddressBookSession* AddressBookSession::shared(std::string* error) {
    static std::unique_ptr<AddressBookSession> session;
    static std::string failure;
    if (session) return session.get();
    // Once setup has failed, every later call returns null with the same reason.
    if (!failure.empty()) {
        if (error) *error = failure;
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    auto made = std::unique_ptr<AddressBookSession>(new AddressBookSession());
    gchar* root = g_dir_make_tmp("velmora-contacts-XXXXXX", nullptr);
    if (!root) {
        failure = "no temporary folder";
        if (error) *error = failure;
        return nullptr;
    }
    made->root_ = root;
    g_free(root);
    // The address book services inherit the bus daemon's environment.
    const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                           {"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& [variable, name] : folders) {
        const std::filesystem::path folder = made->root_ / name;
        std::filesystem::create_directories(folder);
        // XDG_RUNTIME_DIR must be mode 0700; the other folders are given the same mode.
        g_chmod(folder.c_str(), 0700);
        // These variables change the test process's own environment, which the daemon started
        // below inherits.
        g_setenv(variable, folder.c_str(), TRUE);
    }
    // The in-memory GSettings backend keeps settings writes out of the user's configuration.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // Only the address book's own services start on demand: the desktop's
    // others (the accessibility bus above all, which would announce itself
    // on the shared X display with its socket in this folder) never start.
    const std::filesystem::path services = made->root_ / "services";
    std::filesystem::create_directories(services);
    std::error_code ec;
    // Only files whose names start with "org.gnome.evolution.dataserver." are copied. A missing
    // system folder or a failed copy is swallowed by ec and leaves fewer services to activate.
    for (const auto& entry : std::filesystem::directory_iterator("/usr/share/dbus-1/services", ec)) {
        if (entry.path().filename().string().rfind("org.gnome.evolution.dataserver.", 0) == 0)
            std::filesystem::copy_file(entry.path(), services / entry.path().filename(), ec);
    }
    // If the daemon fails, `made` is dropped, and its destructor removes the temporary root.
    made->daemon_ = BusDaemon::start(BusDaemon::openConfig(BusDaemon::Kind::Session, services.string()),
                                     BusDaemon::Errors::Shown, failure);
    if (!made->daemon_) {
        if (error) *error = failure;
        return nullptr;
    }
    g_setenv("DBUS_SESSION_BUS_ADDRESS", made->daemon_->address().c_str(), TRUE);
    session = std::move(made);
    return session.get();
}

AddressBookSession::~AddressBookSession() {
    // The book is released while its bus is still up, and the daemon goes after it.
    book_.reset();
    // The address book services leave once their bus has gone.
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

// On a timeout or a refusal nothing is cached, so the next call tries again with a new book.
std::shared_ptr<AddressBook> AddressBookSession::book() {
    if (book_) return book_;
    auto book = makeDesktopAddressBook();
    std::optional<bool> opened;
    book->open([&](bool ok) { opened = ok; });
    if (!runUntil([&] { return opened.has_value(); }, kWait) || !*opened) return nullptr;
    book_ = book;
    return book_;
}

std::string startWithEmptyAddressBook() {
    std::string error;
    AddressBookSession* session = AddressBookSession::shared(&error);
    if (!session) return error;
    std::shared_ptr<AddressBook> book = session->book();
    if (!book) return "the address book does not open";
    if (!emptyAddressBook(*book)) return "the address book cannot be emptied";
    return "";
}

std::vector<AddressBookEntry> allContacts(AddressBook& book) {
    // The outer optional records that listAll answered, and the inner one that the answer held a
    // list. A missing answer and a failed answer both give an empty vector.
    std::optional<std::optional<std::vector<AddressBookEntry>>> got;
    book.listAll([&](std::optional<std::vector<AddressBookEntry>> all) { got = std::move(all); });
    runUntil([&] { return got.has_value(); }, kWait);
    return got && *got ? std::move(**got) : std::vector<AddressBookEntry>{};
}

// Contacts are removed one at a time, and each removal is awaited. The first timeout or refusal
// stops the loop; otherwise the book is listed again to confirm it is empty.
bool emptyAddressBook(AddressBook& book) {
    for (const AddressBookEntry& entry : allContacts(book)) {
        std::optional<bool> removed;
        book.remove(entry.book, entry.uid, [&](bool ok) { removed = ok; });
        if (!runUntil([&] { return removed.has_value(); }, kWait) || !*removed) return false;
    }
    return allContacts(book).empty();
}

// Returns the uid from the entry the book reports back. It is "" when the book does not answer or
// does not save the contact.
std::string addVCard(AddressBook& book, const std::string& vcard) {
    std::optional<std::optional<AddressBookEntry>> got;
    book.add(GObjectPtr<EContact>(e_contact_new_from_vcard(vcard.c_str())),
             [&](std::optional<AddressBookEntry> entry) { got = std::move(entry); });
    runUntil([&] { return got.has_value(); }, kWait);
    return got && *got ? (**got).uid : "";
}

}  // namespace velmora::test
