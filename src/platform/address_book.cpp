/*
 * Implements AddressBook over libebook, reached through the eds() function table, plus an
 * in-memory version for tests. Each asynchronous library call carries its finishing lambda as
 * heap-owned user data, which finishReady runs once and frees. Each lambda also holds
 * shared_from_this, so the book lives until its answer comes. open makes the source registry,
 * connectBooks then connects the books in parallel, and settleOpen answers every queued waiter
 * once the last connect ends. The other operations reach only books that opened, found by source
 * uid, and answer on a later turn when none fits.
 */
#include "platform/address_book.h"

#include "platform/eds_library.h"
#include "platform/later_turn.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

// A finishing step of one asynchronous libebook call, carried through its
// user data and freed once it has run.
using Finish = std::function<void(GObject* source, GAsyncResult* result)>;

// The carried step is freed only here, so each carry must go to exactly one asynchronous call
// whose callback is finishReady.
void finishReady(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Finish> finish(static_cast<Finish*>(data));
    (*finish)(source, result);
}

gpointer carry(Finish finish) { return new Finish(std::move(finish)); }

// Takes ownership of the error and frees it, so callers must not use it afterwards; a null error
// reads as "unknown error".
std::string takeMessage(GError* error) {
    std::string out = error ? error->message : "unknown error";
    g_clear_error(&error);
    return out;
}

// Must be owned by a shared_ptr, as makeDesktopAddressBook makes it, because every asynchronous
// step calls shared_from_this.
class DesktopAddressBook : public AddressBook, public std::enable_shared_from_this<DesktopAddressBook> {
public:
    // An open book answers true on a later turn. While opening, a call only queues its callback. A
    // closed book, including one whose earlier open failed, queues the callback and starts opening
    // again. Without the library, settleOpen runs on a later turn and answers false to every
    // waiter.
    void open(std::function<void(bool)> done) override {
        if (state_ == State::Open) {
            onLaterTurn([done = std::move(done)] { done(true); }, "address book open");
            return;
        }
        waiters_.push_back(std::move(done));
        if (state_ == State::Opening) return;
        if (!edsLibrary()) {
            // Logged by the loader; the books stay closed.
            onLaterTurn([self = shared_from_this()] { self->settleOpen(); }, "address book open");
            return;
        }
        state_ = State::Opening;
        // The registry's finish either keeps the registry and goes on to connectBooks, or settles
        // with no books, which answers false.
        eds().e_source_registry_new(nullptr, finishReady, carry([self = shared_from_this()](GObject*, GAsyncResult* result) {
            GError* error = nullptr;
            ESourceRegistry* registry = eds().e_source_registry_new_finish(result, &error);
            if (!registry) {
                g_warning("contacts: the address book's source registry cannot be made: %s",
                          takeMessage(error).c_str());
                self->settleOpen();
                return;
            }
            self->registry_.reset(registry);
            self->connectBooks();
        }));
    }

    // Reads every open book at once. Each answer fills its own slot of perBook, so the result
    // keeps the books' order whatever order the answers arrive in. With no open books it answers
    // nothing on a later turn.
    void listAll(std::function<void(std::optional<std::vector<AddressBookEntry>>)> done) override {
        if (books_.empty()) {
            onLaterTurn([done = std::move(done)] { done(std::nullopt); }, "address book list");
            return;
        }
        struct Gathering {
            std::vector<std::vector<AddressBookEntry>> perBook;
            size_t pending = 0;
            size_t failed = 0;
            std::function<void(std::optional<std::vector<AddressBookEntry>>)> done;
        };
        // Shared by all per-book callbacks; pending counts down, and the callback that brings it
        // to zero delivers the result.
        auto gathering = std::make_shared<Gathering>();
        gathering->perBook.resize(books_.size());
        gathering->pending = books_.size();
        gathering->done = std::move(done);
        for (size_t i = 0; i < books_.size(); ++i) {
            const Book& book = books_[i];
            eds().e_book_client_get_contacts(
                book.client.get(), anyContactQuery().c_str(), nullptr, finishReady,
                carry([self = shared_from_this(), gathering, i, bookUid = book.uid](GObject* source,
                                                                                    GAsyncResult* result) {
                    GSList* contacts = nullptr;
                    GError* error = nullptr;
                    if (eds().e_book_client_get_contacts_finish(eds().bookClient(source), result, &contacts, &error)) {
                        auto& entries = gathering->perBook[i];
                        for (GSList* it = contacts; it; it = it->next) {
                            auto* contact = eds().contact(it->data);
                            // A contact without a uid gets an empty one. The entry takes its own
                            // reference because the list and its references are freed just after.
                            const char* uid = static_cast<const char*>(eds().e_contact_get_const(contact, E_CONTACT_UID));
                            entries.push_back({bookUid, uid ? uid : "", GObjectPtr<EContact>::ref(contact)});
                        }
                        g_slist_free_full(contacts, g_object_unref);
                    } else {
                        g_warning("contacts: the address book %s cannot be read: %s", bookUid.c_str(),
                                  takeMessage(error).c_str());
                        ++gathering->failed;
                    }
                    if (--gathering->pending > 0) return;
                    // The answer is nothing only when every book failed. For example, with three
                    // books of which one fails, failed is 1 of 3, so the contacts of the other two
                    // are returned.
                    if (gathering->failed == gathering->perBook.size()) {
                        gathering->done(std::nullopt);
                        return;
                    }
                    std::vector<AddressBookEntry> all;
                    for (auto& entries : gathering->perBook) {
                        std::move(entries.begin(), entries.end(), std::back_inserter(all));
                    }
                    gathering->done(std::move(all));
                }));
        }
    }

    // A book uid that did not open answers an empty pointer on a later turn without calling the
    // library. A failed lookup is only logged at debug level, and done still receives whatever
    // contact the finish produced.
    void fetch(const std::string& book, const std::string& uid, std::function<void(GObjectPtr<EContact>)> done) override {
        EBookClient* client = clientOf(book);
        if (!client) {
            onLaterTurn([done = std::move(done)] { done({}); }, "address book fetch");
            return;
        }
        eds().e_book_client_get_contact(client, uid.c_str(), nullptr, finishReady,
                                  carry([self = shared_from_this(), done = std::move(done)](GObject* source,
                                                                                           GAsyncResult* result) {
                                      EContact* contact = nullptr;
                                      GError* error = nullptr;
                                      if (!eds().e_book_client_get_contact_finish(eds().bookClient(source), result, &contact,
                                                                            &error)) {
                                          g_debug("contacts: no such contact: %s", takeMessage(error).c_str());
                                      }
                                      done(GObjectPtr<EContact>(contact));
                                  }));
    }

    // Always saves into defaultBook_, the default source's uid chosen by connectBooks. When no
    // open book has that uid, nothing is saved and done gets nothing.
    void add(GObjectPtr<EContact> contact, std::function<void(std::optional<AddressBookEntry>)> done) override {
        EBookClient* client = clientOf(defaultBook_);
        if (!client) {
            g_warning("contacts: the default address book is not open; the contact is not saved");
            onLaterTurn([done = std::move(done)] { done(std::nullopt); }, "address book add");
            return;
        }
        eds().e_book_client_add_contact(
            client, contact.get(), E_BOOK_OPERATION_FLAG_NONE, nullptr, finishReady,
            carry([self = shared_from_this(), contact, done = std::move(done)](GObject* source, GAsyncResult* result) {
                gchar* uid = nullptr;
                GError* error = nullptr;
                if (!eds().e_book_client_add_contact_finish(eds().bookClient(source), result, &uid, &error)) {
                    g_warning("contacts: the contact cannot be saved: %s", takeMessage(error).c_str());
                    done(std::nullopt);
                    return;
                }
                // The uid the library assigns is copied before it is freed; the entry carries the
                // contact object that was passed in.
                AddressBookEntry entry{self->defaultBook_, uid ? uid : "", contact};
                g_free(uid);
                done(std::move(entry));
            }));
    }

    // A book that did not open answers false on a later turn without calling the library.
    void remove(const std::string& book, const std::string& uid, std::function<void(bool)> done) override {
        EBookClient* client = clientOf(book);
        if (!client) {
            onLaterTurn([done = std::move(done)] { done(false); }, "address book remove");
            return;
        }
        eds().e_book_client_remove_contact_by_uid(
            client, uid.c_str(), E_BOOK_OPERATION_FLAG_NONE, nullptr, finishReady,
            carry([self = shared_from_this(), done = std::move(done)](GObject* source, GAsyncResult* result) {
                GError* error = nullptr;
                const bool removed = eds().e_book_client_remove_contact_by_uid_finish(eds().bookClient(source), result, &error);
                if (!removed) g_warning("contacts: the contact cannot be removed: %s", takeMessage(error).c_str());
                done(removed);
            }));
    }

    // Which contact changes is decided by the uid inside the contact; a book that did not open
    // answers false on a later turn.
    void modify(const std::string& book, GObjectPtr<EContact> contact, std::function<void(bool)> done) override {
        EBookClient* client = clientOf(book);
        if (!client) {
            onLaterTurn([done = std::move(done)] { done(false); }, "address book modify");
            return;
        }
        eds().e_book_client_modify_contact(
            client, contact.get(), E_BOOK_OPERATION_FLAG_NONE, nullptr, finishReady,
            carry([self = shared_from_this(), contact, done = std::move(done)](GObject* source, GAsyncResult* result) {
                GError* error = nullptr;
                const bool saved = eds().e_book_client_modify_contact_finish(eds().bookClient(source), result, &error);
                if (!saved) g_warning("contacts: the contact cannot be saved: %s", takeMessage(error).c_str());
                done(saved);
            }));
    }

private:
    // Closed also follows a failed open, which lets a later open try again.
    enum class State { Closed, Opening, Open };
    struct Book {
        std::string uid;
        GObjectPtr<EBookClient> client;
    };

    // Builds the any-field-contains query on an empty string once, keeps its text for the whole
    // process, and uses it as the query for listing every contact.
    static const std::string& anyContactQuery() {
        static const std::string query = [] {
            EBookQuery* q = eds().e_book_query_any_field_contains("");
            gchar* text = eds().e_book_query_to_string(q);
            std::string out = text ? text : "";
            g_free(text);
            eds().e_book_query_unref(q);
            return out;
        }();
        return query;
    }

    // A linear search by source uid over the books that opened; nullptr for any other uid.
    EBookClient* clientOf(const std::string& book) const {
        for (const Book& b : books_) {
            if (b.uid == book) return b.client.get();
        }
        return nullptr;
    }

    // Connects every enabled address book (the default one always), each
    // with the asynchronous connect: the synchronous one can wait forever.
    void connectBooks() {
        // The default book falls back to the built-in one, which a registry
        // with no books at all lacks: asking then is an error to the library.
        GObjectPtr<ESource> builtIn(eds().e_source_registry_ref_source(registry_.get(), "system-address-book"));
        GObjectPtr<ESource> defaultSource(builtIn ? eds().e_source_registry_ref_default_address_book(registry_.get())
                                                  : nullptr);
        // defaultBook_ stays empty when there is no default source.
        defaultBook_ = defaultSource ? eds().e_source_get_uid(defaultSource.get()) : "";
        std::vector<GObjectPtr<ESource>> sources;
        GList* enabled = eds().e_source_registry_list_enabled(registry_.get(), E_SOURCE_EXTENSION_ADDRESS_BOOK);
        for (GList* it = enabled; it; it = it->next) sources.push_back(GObjectPtr<ESource>::ref(eds().source(it->data)));
        g_list_free_full(enabled, g_object_unref);
        const bool defaultListed = std::any_of(sources.begin(), sources.end(), [&](const GObjectPtr<ESource>& s) {
            return defaultBook_ == eds().e_source_get_uid(s.get());
        });
        // When the enabled list lacks the default source, it is put at the front so it is still
        // connected.
        if (defaultSource && !defaultListed) sources.insert(sources.begin(), defaultSource);
        if (sources.empty()) {
            g_warning("contacts: the desktop has no address book");
            settleOpen();
            return;
        }
        // Each connect writes only its own slot. The last answer moves the books that opened into
        // books_ in source order, drops the ones that failed, then settles.
        auto slots = std::make_shared<std::vector<Book>>(sources.size());
        auto pending = std::make_shared<size_t>(sources.size());
        for (size_t i = 0; i < sources.size(); ++i) {
            std::string uid = eds().e_source_get_uid(sources[i].get());
            eds().e_book_client_connect(sources[i].get(), 0, nullptr, finishReady,
                                  carry([self = shared_from_this(), slots, pending, i, uid](GObject*,
                                                                                          GAsyncResult* result) {
                                      GError* error = nullptr;
                                      EClient* client = eds().e_book_client_connect_finish(result, &error);
                                      if (client) {
                                          (*slots)[i] = Book{uid, GObjectPtr<EBookClient>(eds().bookClient(client))};
                                      } else {
                                          g_warning("contacts: the address book %s cannot be opened: %s", uid.c_str(),
                                                    takeMessage(error).c_str());
                                      }
                                      if (--*pending > 0) return;
                                      for (Book& book : *slots) {
                                          if (book.client) self->books_.push_back(std::move(book));
                                      }
                                      self->settleOpen();
                                  }));
        }
    }

    // The book counts as open exactly when at least one book connected. Waiters are swapped out
    // before running, so a waiter that calls open again queues into a fresh list.
    void settleOpen() {
        const bool opened = !books_.empty();
        state_ = opened ? State::Open : State::Closed;
        std::vector<std::function<void(bool)>> waiters;
        waiters.swap(waiters_);
        for (auto& waiter : waiters) waiter(opened);
    }

    State state_ = State::Closed;
    std::vector<std::function<void(bool)>> waiters_;
    GObjectPtr<ESourceRegistry> registry_;
    std::vector<Book> books_;
    std::string defaultBook_;
};

}  // namespace

// Returned as a shared_ptr because the book relies on shared_from_this.
std::shared_ptr<AddressBook> makeDesktopAddressBook() { return std::make_shared<DesktopAddressBook>(); }

// --- the in-memory stand-in ---

void MemoryAddressBook::open(std::function<void(bool)> done) {
    // In NeverAnswers mode every operation drops its callback, so done is never called.
    if (mode_ == Mode::NeverAnswers) return;
    // Its contacts are the library's objects too.
    const bool opened = answers() && edsLibrary();
    onLaterTurn([done = std::move(done), opened] { done(opened); }, "memory book open");
}

// Each listing rebuilds contacts from the stored vCard text in insertion order, so callers get
// fresh objects; CannotOpen answers nothing.
void MemoryAddressBook::listAll(std::function<void(std::optional<std::vector<AddressBookEntry>>)> done) {
    if (mode_ == Mode::NeverAnswers) return;
    std::optional<std::vector<AddressBookEntry>> all;
    if (answers()) {
        all.emplace();
        for (const std::string& uid : order_) {
            all->push_back({kBook, uid, GObjectPtr<EContact>(eds().e_contact_new_from_vcard_with_uid(cards_[uid].c_str(),
                                                                                                uid.c_str()))});
        }
    }
    onLaterTurn([done = std::move(done), all = std::move(all)]() mutable { done(std::move(all)); }, "memory book list");
}

void MemoryAddressBook::fetch(const std::string& book, const std::string& uid,
                              std::function<void(GObjectPtr<EContact>)> done) {
    if (mode_ == Mode::NeverAnswers) return;
    GObjectPtr<EContact> contact;
    // Only kBook holds contacts; any other book, or an unknown uid, answers an empty pointer.
    if (answers() && book == kBook && cards_.count(uid)) {
        contact.reset(eds().e_contact_new_from_vcard_with_uid(cards_[uid].c_str(), uid.c_str()));
    }
    onLaterTurn([done = std::move(done), contact] { done(contact); }, "memory book fetch");
}

void MemoryAddressBook::add(GObjectPtr<EContact> contact, std::function<void(std::optional<AddressBookEntry>)> done) {
    if (mode_ == Mode::NeverAnswers) return;
    std::optional<AddressBookEntry> entry;
    if (answers()) {
        // The contact is written as vCard 3.0 and stored under a new uid from insert. The returned
        // entry still carries the caller's object, not one re-read from the text.
        gchar* text = eds().e_vcard_to_string(EdsLibrary::card(contact.get()), EVC_FORMAT_VCARD_30);
        const std::string uid = insert(text);
        g_free(text);
        entry = AddressBookEntry{kBook, uid, contact};
    }
    onLaterTurn([done = std::move(done), entry = std::move(entry)]() mutable { done(std::move(entry)); },
                "memory book add");
}

void MemoryAddressBook::remove(const std::string& book, const std::string& uid, std::function<void(bool)> done) {
    if (mode_ == Mode::NeverAnswers) return;
    bool removed = false;
    // cards_ and order_ always hold the same uids, so after a successful erase the find always
    // lands on an element.
    if (answers() && book == kBook && cards_.erase(uid)) {
        order_.erase(std::find(order_.begin(), order_.end(), uid));
        removed = true;
    }
    onLaterTurn([done = std::move(done), removed] { done(removed); }, "memory book remove");
}

void MemoryAddressBook::modify(const std::string& book, GObjectPtr<EContact> contact, std::function<void(bool)> done) {
    if (mode_ == Mode::NeverAnswers) return;
    bool saved = false;
    // The uid inside the contact picks the card; a contact without a uid, or with an unknown one,
    // saves nothing.
    const char* uid = static_cast<const char*>(eds().e_contact_get_const(contact.get(), E_CONTACT_UID));
    if (answers() && book == kBook && uid && cards_.count(uid)) {
        gchar* text = eds().e_vcard_to_string(EdsLibrary::card(contact.get()), EVC_FORMAT_VCARD_30);
        cards_[uid] = text;
        g_free(text);
        saved = true;
    }
    onLaterTurn([done = std::move(done), saved] { done(saved); }, "memory book modify");
}

std::string MemoryAddressBook::insert(const std::string& vcard) {
    // Uids count up from memory-1 and are not reused within one book. The text is parsed with that
    // uid and written back, so the stored card carries it.
    const std::string uid = "memory-" + std::to_string(nextUid_++);
    GObjectPtr<EContact> contact(eds().e_contact_new_from_vcard_with_uid(vcard.c_str(), uid.c_str()));
    gchar* text = eds().e_vcard_to_string(EdsLibrary::card(contact.get()), EVC_FORMAT_VCARD_30);
    cards_[uid] = text;
    g_free(text);
    order_.push_back(uid);
    return uid;
}

}  // namespace velmora
