/*
 * Reads a ContactRecord out of an EContact's vCard and writes page fields into new or existing
 * contacts, with the EDS calls made through eds(). Reading walks the attributes once and sorts TEL
 * values by their TYPE parameters into mobile, home and work numbers. Writing sets the names
 * followed by the full name, then appends phones and e-mails. An update first removes every TEL
 * and EMAIL, along with the label attributes left alone in their groups.
 */
#include "plugin/contact_records.h"

#include "platform/eds_library.h"
#include "platform/json_text.h"
#include "platform/text_values.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <set>
#include <string_view>

namespace velmora {
namespace {

// A null C text becomes "".
std::string textOr(const char* text) { return text ? text : ""; }

// The phone kinds a TEL's TYPE values name; a value may itself hold a
// comma-separated list.
enum PhoneType : unsigned { kCell = 1, kHome = 2, kWork = 4, kVoice = 8, kOther = 16 };

// Spaces around the value are trimmed and the word is matched without regard to ASCII case; an
// empty value adds no bit, and any unlisted word gives kOther.
unsigned phoneTypeOf(std::string_view type) {
    while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    auto is = [&](std::string_view name) { return textEqualsIgnoringAsciiCase(type, name); };
    if (type.empty()) return 0;
    if (is("CELL")) return kCell;
    if (is("HOME")) return kHome;
    if (is("WORK")) return kWork;
    if (is("VOICE")) return kVoice;
    return kOther;
}

unsigned phoneTypesOf(EVCardAttribute* attribute) {
    unsigned types = 0;
    for (GList* it = eds().e_vcard_attribute_get_param(attribute, EVC_TYPE); it; it = it->next) {
        std::string_view value = static_cast<const char*>(it->data);
        // Each comma-separated piece counts, e.g. "CELL,VOICE" gives kCell | kVoice = 9; the part
        // after the last comma is taken below.
        for (size_t comma; (comma = value.find(',')) != std::string_view::npos; value.remove_prefix(comma + 1)) {
            types |= phoneTypeOf(value.substr(0, comma));
        }
        types |= phoneTypeOf(value);
    }
    return types;
}

// Whether the types name `kind`, with at most VOICE besides.
bool isPhoneOfKind(unsigned types, unsigned kind) { return (types & kind) && (types & ~(kind | kVoice)) == 0; }

// The attribute's first value, or "" when it has none.
std::string firstValue(EVCardAttribute* attribute) {
    GList* values = eds().e_vcard_attribute_get_values(attribute);
    return values ? textOr(static_cast<const char*>(values->data)) : "";
}

EVCardAttribute* typedAttribute(const char* group, const char* name, const char* type) {
    EVCardAttribute* attribute = eds().e_vcard_attribute_new(group, name);
    eds().e_vcard_attribute_add_param_with_value(attribute, eds().e_vcard_attribute_param_new(EVC_TYPE), type);
    return attribute;
}

// The TEL is appended even when number is empty, giving a TEL with an empty value.
void appendPhone(EVCard* card, const std::string& number, const char* type) {
    EVCardAttribute* tel = typedAttribute(nullptr, EVC_TEL, type);
    eds().e_vcard_attribute_add_value(tel, number.c_str());
    eds().e_vcard_append_attribute(card, tel);
}

// The standard type where one fits, plus the label's exact text in the same
// group, so other address book programs show the type and we keep the text.
void appendLabel(EVCard* card, const char* group, const char* label) {
    EVCardAttribute* attribute = eds().e_vcard_attribute_new(group, kContactLabelAttribute);
    eds().e_vcard_attribute_add_value(attribute, label);
    eds().e_vcard_append_attribute(card, attribute);
}

void setNames(EContact* contact, const std::string& family, const std::string& given) {
    EContactName* name = static_cast<EContactName*>(eds().e_contact_get(contact, E_CONTACT_NAME));
    // When the contact already has a name, its other parts stay; only family and given are
    // replaced.
    if (!name) name = eds().e_contact_name_new();
    g_free(name->family);
    g_free(name->given);
    name->family = g_strdup(family.c_str());
    name->given = g_strdup(given.c_str());
    eds().e_contact_set(contact, E_CONTACT_NAME, name);
    eds().e_contact_name_free(name);
    // The full name is what address book programs list; it follows the names.
    eds().e_contact_set(contact, E_CONTACT_FULL_NAME, contactDisplayName(given, family).c_str());
}

}  // namespace

ContactRecord contactRecordOf(EContact* contact, long long contactId) {
    ContactRecord record;
    record.contactId = contactId;
    // One walk over the attributes in the contact's own order.
    for (GList* it = eds().e_vcard_get_attributes(EdsLibrary::card(contact)); it; it = it->next) {
        auto* attribute = static_cast<EVCardAttribute*>(it->data);
        const char* name = eds().e_vcard_attribute_get_name(attribute);
        // Most attributes are none of the three: their first letter says so.
        const char initial = name ? g_ascii_toupper(name[0]) : '\0';
        if (initial != 'N' && initial != 'E' && initial != 'T') continue;
        // N's first value is the family name and its second the given name, in vCard order.
        if (g_ascii_strcasecmp(name, EVC_N) == 0) {
            GList* values = eds().e_vcard_attribute_get_values(attribute);
            record.lastName = values ? textOr(static_cast<const char*>(values->data)) : "";
            record.firstName = values && values->next ? textOr(static_cast<const char*>(values->next->data)) : "";
        } else if (g_ascii_strcasecmp(name, EVC_EMAIL) == 0) {
            record.email = firstValue(attribute);
        } else if (g_ascii_strcasecmp(name, EVC_TEL) == 0) {
            // A TEL counts only when its types name one kind, VOICE aside, so CELL with HOME, or a
            // TEL without TYPE, fills none of the numbers. A later attribute of a kind replaces an
            // earlier one.
            const unsigned types = phoneTypesOf(attribute);
            if (isPhoneOfKind(types, kCell)) {
                record.mobile = firstValue(attribute);
            } else if (isPhoneOfKind(types, kHome)) {
                record.homeNum = firstValue(attribute);
            } else if (isPhoneOfKind(types, kWork)) {
                record.jobNum = firstValue(attribute);
            }
        }
    }
    // Computed from the names read, not taken from the card.
    record.displayName = contactDisplayName(record.firstName, record.lastName);
    return record;
}


// fields holds the family name, given name, home phone, mobile and e-mail at 0 to 4; at() throws
// std::out_of_range when fewer are given.
GObjectPtr<EContact> newContactFromFields(const std::vector<std::string>& fields) {
    GObjectPtr<EContact> contact(eds().e_contact_new());
    EVCard* card = EdsLibrary::card(contact.get());
    setNames(contact.get(), fields.at(0), fields.at(1));
    appendPhone(card, fields.at(2), "HOME");
    appendPhone(card, fields.at(3), "CELL");
    // The e-mail and its label share the group item1, so the label belongs to that e-mail.
    EVCardAttribute* email = typedAttribute("item1", EVC_EMAIL, "WORK");
    eds().e_vcard_attribute_add_value(email, fields.at(4).c_str());
    eds().e_vcard_append_attribute(card, email);
    appendLabel(card, "item1", "工作");
    EVCardAttribute* address = typedAttribute("item2", EVC_ADR, "HOME");
    // Seven empty components, one for each ADR part, give an empty home address under the label of
    // item2.
    for (int i = 0; i < 7; ++i) eds().e_vcard_attribute_add_value(address, "");
    eds().e_vcard_append_attribute(card, address);
    appendLabel(card, "item2", "住址");
    return contact;
}

void applyContactUpdate(EContact* contact, const std::vector<std::string>& fields) {
    EVCard* card = EdsLibrary::card(contact);
    // Here fields 1 and 2 are the family and given names, 3 and 4 the home phone and mobile, and 5
    // the e-mails.
    setNames(contact, fields.at(1), fields.at(2));
    // Every phone and e-mail goes, with the labels of their groups.
    std::vector<EVCardAttribute*> gone;
    std::set<std::string> goneGroups;
    for (GList* it = eds().e_vcard_get_attributes(card); it; it = it->next) {
        auto* attribute = static_cast<EVCardAttribute*>(it->data);
        const char* name = eds().e_vcard_attribute_get_name(attribute);
        if (name && (g_ascii_strcasecmp(name, EVC_TEL) == 0 || g_ascii_strcasecmp(name, EVC_EMAIL) == 0)) {
            gone.push_back(attribute);
            if (const char* group = eds().e_vcard_attribute_get_group(attribute)) goneGroups.insert(group);
        }
    }
    // Removed after the walk, so the list being walked is not changed under it.
    for (EVCardAttribute* attribute : gone) eds().e_vcard_remove_attribute(card, attribute);
    if (!goneGroups.empty()) {
        std::vector<EVCardAttribute*> labels;
        std::set<std::string> stillUsed;
        for (GList* it = eds().e_vcard_get_attributes(card); it; it = it->next) {
            auto* attribute = static_cast<EVCardAttribute*>(it->data);
            const char* group = eds().e_vcard_attribute_get_group(attribute);
            // Only groups that lost a phone or e-mail are looked at.
            if (!group || !goneGroups.count(group)) continue;
            if (g_ascii_strcasecmp(eds().e_vcard_attribute_get_name(attribute), kContactLabelAttribute) == 0) {
                labels.push_back(attribute);
            } else {
                stillUsed.insert(group);
            }
        }
        for (EVCardAttribute* label : labels) {
            // A label goes only when its group has nothing else left, e.g. item1 after its e-mail
            // went; a group that still holds another attribute keeps its label.
            if (!stillUsed.count(eds().e_vcard_attribute_get_group(label))) eds().e_vcard_remove_attribute(card, label);
        }
    }
    appendPhone(card, fields.at(3), "HOME");
    appendPhone(card, fields.at(4), "CELL");
    // A comma-separated list, e.g. "a@x,,b@y" gives two HOME e-mails; pieces are not trimmed, and
    // an empty text adds none.
    gchar** addresses = g_strsplit(fields.at(5).c_str(), ",", -1);
    for (gchar** a = addresses; *a; ++a) {
        if (!**a) continue;  // an empty piece is no address
        EVCardAttribute* email = typedAttribute(nullptr, EVC_EMAIL, "HOME");
        eds().e_vcard_attribute_add_value(email, *a);
        eds().e_vcard_append_attribute(card, email);
    }
    g_strfreev(addresses);
}

}  // namespace velmora
