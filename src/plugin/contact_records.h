#pragma once
// The contacts service's pure parts: the JSON record a page gets for a
// contact, the number a page names a contact by, and the contacts that add
// and update make. The contacts are libebook's vCard objects; nothing here
// talks to the address book.
#include "platform/gobject_ptr.h"
#include "plugin/contact_fields.h"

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

// The record of a contact: names from N, the last EMAIL in the contact's own
// order, and the last TEL of each of the mobile (CELL), home (HOME) and work
// (WORK) kinds, where VOICE may come along but nothing else (a home fax is
// not a home number).
ContactRecord contactRecordOf(EContact* contact, long long contactId);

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
