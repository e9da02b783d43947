/*
 * Serves contact list, pick, add, delete and update requests on an AddressBook, with numbers from
 * a ContactIdMap standing in for book and uid pairs. Each request first settles access through one
 * shared prompt, whose answer is stored in user defaults. It then opens the book with a timer on
 * every wait. Outcomes of changes are posted through `complate`, and picks through
 * `complateString`. Every asynchronous step holds `alive_` weakly, so callbacks arriving after the
 * instance is replaced do nothing.
 */
#include "plugin/address_book_class.h"

#include "app/app_delegate.h"
#include "components/choice_alert.h"
#include "platform/app_folders.h"
#include "platform/later_turn.h"
#include "platform/localized_strings.h"
#include "platform/user_defaults.h"
#include "plugin/contact_picker.h"

#include <glib.h>

#include <utility>

namespace velmora {
namespace {

// A unique_ptr slot, so resetShared can replace the instance that sharedObject returns.
std::unique_ptr<AddressBookClass>& sharedSlot() {
    static std::unique_ptr<AddressBookClass> instance;
    return instance;
}

}  // namespace

AddressBookClass& AddressBookClass::sharedObject() {
    std::unique_ptr<AddressBookClass>& instance = sharedSlot();
    if (!instance) {
        // Created on first use; the id map file sits beside the user defaults file.
        instance = std::make_unique<AddressBookClass>(makeDesktopAddressBook(),
                                                      appFolders().defaultsFile.parent_path() / "contact_ids.json");
    }
    return *instance;
}

void AddressBookClass::resetShared(std::shared_ptr<AddressBook> book, std::filesystem::path idMapFile) {
    // The old instance is destroyed and its `alive_` expires, so its pending callbacks return
    // early.
    sharedSlot() = std::make_unique<AddressBookClass>(std::move(book), std::move(idMapFile));
}

AddressBookClass::AddressBookClass(std::shared_ptr<AddressBook> book, std::filesystem::path idMapFile)
    : book_(std::move(book)), ids_(std::move(idMapFile)) {}

AddressBookClass::~AddressBookClass() = default;

AddressBookClass::AccessPrompt AddressBookClass::windowAccessPrompt() {
    return [](std::function<void(std::optional<bool>)> answer) {
        ChoiceAlert::Texts texts{localizedString("contactsAccessTitle"), localizedString("contactsAccessMessage"),
                                 localizedString("contactsAccessDeny"), {localizedString("contactsAccessAllow")}};
        auto alert = ChoiceAlert::show(AppDelegate::shared().windowOverlay, std::move(texts),
                                       [answer](int choice) { answer(choice == 0); });
        // When no alert could be shown, the answer "nothing" is given on a later turn, never
        // inside this call.
        if (!alert) onLaterTurn([answer] { answer(std::nullopt); }, "contacts access prompt");
    };
}

template <typename T>
std::function<void(T)> AddressBookClass::watched(std::function<void(T)> done, std::optional<T> fallback,
                                                 const char* what) {
    // Shared by the timer and the returned callback; `settled` makes `done` run at most once.
    struct Wait {
        bool settled = false;
        guint timer = 0;
        std::function<void(T)> done;
        std::optional<T> fallback;
        const char* what;
    };
    auto wait = std::make_shared<Wait>(Wait{false, 0, std::move(done), std::move(fallback), what});
    wait->timer = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(waitLimit_.count()),
        [](gpointer data) -> gboolean {
            // A copy of the shared pointer keeps the Wait alive for the whole callback.
            std::shared_ptr<Wait> w = *static_cast<std::shared_ptr<Wait>*>(data);
            w->timer = 0;
            if (w->settled) return G_SOURCE_REMOVE;
            // Without a fallback the timer only logs. `timer` is already zero, so a later answer
            // skips g_source_remove.
            if (!w->fallback) {
                g_warning("contacts: the address book gave no answer in time (%s); its answer is awaited", w->what);
                return G_SOURCE_REMOVE;
            }
            w->settled = true;
            g_warning("contacts: the address book gave no answer in time (%s); giving up", w->what);
            // `done` is moved out first, so the Wait no longer holds it once it has run.
            auto finish = std::move(w->done);
            finish(std::move(*w->fallback));
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<Wait>(wait), [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
    return [wait](T value) {
        // For example, with a 10000 ms limit and a bounded wait, the fallback is given at 10 s and
        // a book answer at 12 s is dropped here.
        if (wait->settled) return;  // too late: the wait has given up
        wait->settled = true;
        // exchange clears `timer` before the removal, and removing the source frees the timer's
        // shared-pointer copy.
        if (wait->timer) g_source_remove(std::exchange(wait->timer, 0));
        auto finish = std::move(wait->done);
        finish(std::move(value));
    };
}

template <typename T>
std::function<void(T)> AddressBookClass::bounded(std::function<void(T)> done, T fallback, const char* what) {
    return watched<T>(std::move(done), std::optional<T>(std::move(fallback)), what);
}

template <typename T>
std::function<void(T)> AddressBookClass::awaited(std::function<void(T)> done, const char* what) {
    return watched<T>(std::move(done), std::nullopt, what);
}

void AddressBookClass::withAccess(std::function<void(bool)> then) {
    const std::optional<std::string> stored = UserDefaults::standard().stringForKey(kContactsAccessKey);
    // Any other stored value, or none, means the user must be asked.
    if (stored == "granted" || stored == "denied") {
        then(*stored == "granted");
        return;
    }
    // Queued before the `asking_` check, so callers arriving during a prompt share its one answer.
    accessWaiters_.push_back(std::move(then));
    if (asking_) return;
    asking_ = true;
    AccessPrompt prompt = prompt_ ? prompt_ : windowAccessPrompt();
    prompt([this, alive = std::weak_ptr<Alive>(alive_)](std::optional<bool> allowed) {
        // `!asking_` ignores a second answer from the same prompt.
        if (alive.expired() || !asking_) return;
        asking_ = false;
        if (allowed) {
            // Only a definite answer is stored. With no answer, this round is refused and the next
            // request asks again.
            UserDefaults::standard().setString(kContactsAccessKey, *allowed ? "granted" : "denied");
        } else {
            g_warning("contacts: access could not be asked; refused for now");
        }
        std::vector<std::function<void(bool)>> waiters;
        // Swapped out before calling, so a waiter that starts new work does not touch the list
        // being walked.
        waiters.swap(accessWaiters_);
        for (auto& waiter : waiters) waiter(allowed.value_or(false));
    });
}

void AddressBookClass::withOpenBook(std::function<void(bool)> then) {
    // If the book does not answer in time, this counts as not opened.
    book_->open(bounded<bool>(
        [then = std::move(then)](bool opened) {
            if (!opened) g_warning("contacts: the address book cannot be opened");
            then(opened);
        },
        false, "opening the address book"));
}

void AddressBookClass::readRecords(std::function<void(std::optional<std::vector<ContactRecord>>)> done) {
    withOpenBook([this, alive = std::weak_ptr<Alive>(alive_), done](bool opened) {
        // `this` is used only after the weak check shows the instance is still alive.
        if (alive.expired()) return;
        if (!opened) {
            done(std::nullopt);
            return;
        }
        using Entries = std::optional<std::vector<AddressBookEntry>>;
        // On timeout, Entries{} (no list) arrives and `done` gets nothing.
        book_->listAll(bounded<Entries>(
            [this, alive, done](Entries entries) {
                if (alive.expired()) return;
                if (!entries) {
                    done(std::nullopt);
                    return;
                }
                std::vector<ContactRecord> records;
                records.reserve(entries->size());
                for (const AddressBookEntry& entry : *entries) {
                    // numberFor gives each entry its number and adds unseen entries to the map;
                    // the map is saved once after the loop.
                    records.push_back(contactRecordOf(entry.contact.get(), ids_.numberFor(entry.book, entry.uid)));
                }
                ids_.save();
                done(std::move(records));
            },
            Entries{}, "listing the contacts"));
    });
}

void AddressBookClass::answer(int outcome) {
    g_info("--@@@--%d", outcome);
    complate.post(outcome);
}

void AddressBookClass::chackAllpeopleInfo(std::function<void(const std::string&)> done) {
    withAccess([this, alive = std::weak_ptr<Alive>(alive_), done = std::move(done)](bool granted) {
        if (alive.expired()) return;
        if (!granted) {
            // Refusal answers an empty list on a later turn, so `done` never runs inside this
            // call.
            onLaterTurn([done] { done(contactListText({})); }, "contacts list");
            return;
        }
        readRecords([done](std::optional<std::vector<ContactRecord>> records) {
            if (!records) g_warning("contacts: the address book could not be read; the list is empty");
            // An unreadable book gives the same empty list text as refused access.
            done(contactListText(records.value_or(std::vector<ContactRecord>{})));
        });
    });
}

std::shared_ptr<ContactPicker> AddressBookClass::selectPeople() {
    auto picker = ContactPicker::make([this, alive = std::weak_ptr<Alive>(alive_)](const ContactRecord& record) {
        if (alive.expired()) return;
        const std::string json =
            contactRecordJson(record).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        g_info("--@@@--%s", json.c_str());
        complateString.post(json);
    });
    // The user's own pick needs no access question: nothing leaves the
    // address book unless the user chooses it.
    readRecords([weak = std::weak_ptr<ContactPicker>(picker)](std::optional<std::vector<ContactRecord>> records) {
        if (auto p = weak.lock()) p->setRecords(records.value_or(std::vector<ContactRecord>{}));
    });
    return picker;
}

void AddressBookClass::whenChangeAllowed(std::function<void()> then) {
    withAccess([this, alive = std::weak_ptr<Alive>(alive_), then = std::move(then)](bool granted) {
        if (alive.expired()) return;
        // Refused access and a book that will not open both answer 0, so the page always gets an
        // outcome.
        if (!granted) return answer(0);
        withOpenBook([this, alive, then](bool opened) {
            if (alive.expired()) return;
            if (!opened) return answer(0);
            then();
        });
    });
}

void AddressBookClass::whenContactFound(int number, std::function<void(const std::string&, const std::string&)> then) {
    whenChangeAllowed([this, number, then = std::move(then)] {
        // Looks up the book and uid for the number. Numbers come from the map built when contacts
        // were listed or added.
        const auto place = ids_.placeOf(number);
        if (!place) {
            g_info("contacts: no contact has the number %d", number);
            return answer(0);
        }
        then(place->first, place->second);
    });
}

void AddressBookClass::addperson(const std::vector<std::string>& fields) {
    // Too few fields: nothing is posted to `complate` either.
    if (fields.size() < kContactAddFields) {
        g_debug("contacts: add needs %zu fields, got %zu; nothing done", kContactAddFields, fields.size());
        return;
    }
    whenChangeAllowed([this, alive = std::weak_ptr<Alive>(alive_), fields] {
        // Made once the book is open: the contact is the address book
        // library's object.
        GObjectPtr<EContact> contact = newContactFromFields(fields);
        using Saved = std::optional<AddressBookEntry>;
        // Awaited, not bounded: once the book has the contact, only its own answer decides the
        // outcome.
        book_->add(contact, awaited<Saved>(
                                [this, alive](Saved entry) {
                                    if (alive.expired()) return;
                                    if (!entry) return answer(0);
                                    // Called for its side effect of giving the new contact a
                                    // number in the map.
                                    ids_.numberFor(entry->book, entry->uid);
                                    ids_.save();
                                    answer(1);
                                },
                                "saving a contact"));
    });
}

void AddressBookClass::deleteperson(const std::vector<std::string>& fields) {
    if (fields.size() < kContactDeleteFields) return;
    // The first field holds the contact's number.
    const int number = contactIdValue(fields[0]);
    whenContactFound(number, [this, alive = std::weak_ptr<Alive>(alive_), number](const std::string& book,
                                                                                  const std::string& uid) {
        book_->remove(book, uid, awaited<bool>(
                                     [this, alive, number](bool removed) {
                                         if (alive.expired()) return;
                                         if (removed) {
                                             // The number is dropped from the map only when the
                                             // book confirms the removal.
                                             ids_.forget(number);
                                             ids_.save();
                                         }
                                         answer(removed ? 1 : 0);
                                     },
                                     "removing a contact"));
    });
}

void AddressBookClass::updataperson(const std::vector<std::string>& fields) {
    if (fields.size() < kContactUpdateFields) return;
    whenContactFound(contactIdValue(fields[0]), [this, alive = std::weak_ptr<Alive>(alive_), fields](
                                                    const std::string& book, const std::string& uid) {
        auto saveChange = [this, alive, fields, book](GObjectPtr<EContact> contact) {
            if (alive.expired()) return;
            if (!contact) return answer(0);
            applyContactUpdate(contact.get(), fields);
            book_->modify(book, contact, awaited<bool>(
                                             [this, alive](bool saved) {
                                                 if (alive.expired()) return;
                                                 answer(saved ? 1 : 0);
                                             },
                                             "saving a contact"));
        };
        // The fetch is bounded: on timeout a null contact answers 0 before any change reaches the
        // book, while the modify that follows is awaited.
        book_->fetch(book, uid, bounded<GObjectPtr<EContact>>(saveChange, GObjectPtr<EContact>{}, "reading a contact"));
    });
}

}  // namespace velmora
