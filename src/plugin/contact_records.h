#pragma once
// The contacts service's pure parts: the JSON record a page gets for a
// contact, the number a page names a contact by, and the contacts that add
// and update make. The contacts are libebook's vCard objects; nothing here
// talks to the address book.
#include "platform/gobject_ptr.h"

#include <libebook-contacts/libebook-contacts.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// How many fields each operation reads; with fewer it does nothing.
inline constexpr size_t kContactAddFields = 5;
inline constexpr size_t kContactDeleteFields = 1;
inline constexpr size_t kContactUpdateFields = 6;

struct ContactRecord {
    long long contactId = 0;
    std::string firstName;
    std::string lastName;
    std::string displayName;
    std::string email;
    std::string mobile;
    std::string homeNum;
    std::string jobNum;
};

// The last name followed directly by the first when both are there, else
// whichever is, else "".
std::string contactDisplayName(const std::string& firstName, const std::string& lastName);

// The record of a contact: names from N, the last EMAIL in the contact's own
// order, and the last TEL of each of the mobile (CELL), home (HOME) and work
// (WORK) kinds, where VOICE may come along but nothing else (a home fax is
// not a home number).
ContactRecord contactRecordOf(EContact* contact, long long contactId);

// The record as the pages read it, keys in a fixed order.
nlohmann::ordered_json contactRecordJson(const ContactRecord& record);
// The pretty-printed JSON text of a list of records ("[]" when empty).
std::string contactListText(const std::vector<ContactRecord>& records);

// The integer value of a page's text: leading white space, an optional sign
// and the digits that follow; anything else gives 0. Clamped to int.
int contactIdValue(std::string_view text);

// The contact ContactAdd saves from [0] last name, [1] first name, [2] home
// phone, [3] mobile phone, [4] e-mail. Needs kContactAddFields fields.
GObjectPtr<EContact> newContactFromFields(const std::vector<std::string>& fields);

// ContactUpdate's change: given name [2] and family name [1]; every phone
// replaced by [3] (home) and [4] (mobile); every e-mail by the texts of [5]
// split at commas, each a home address. Everything else stays. Needs
// kContactUpdateFields fields.
void applyContactUpdate(EContact* contact, const std::vector<std::string>& fields);

// The text label kept beside a standard type in the same vCard group.
inline constexpr const char* kContactLabelAttribute = "X-VELMORA-LABEL";

}  // namespace velmora
