#include "plugin/contact_records.h"

#include <glib.h>

#include <algorithm>
#include <climits>
#include <set>

namespace velmora {
namespace {

std::string textOr(const char* text) { return text ? text : ""; }

// The TYPE values of an attribute, upper-cased; a value may itself hold a
// comma-separated list.
std::set<std::string> typesOf(EVCardAttribute* attribute) {
    std::set<std::string> types;
    GList* values = e_vcard_attribute_get_param(attribute, EVC_TYPE);
    for (GList* it = values; it; it = it->next) {
        gchar** parts = g_strsplit(static_cast<const char*>(it->data), ",", -1);
        for (gchar** p = parts; *p; ++p) {
            gchar* upper = g_ascii_strup(g_strstrip(*p), -1);
            if (*upper) types.insert(upper);
            g_free(upper);
        }
        g_strfreev(parts);
    }
    return types;
}

// Whether the types name `kind`, with at most VOICE besides.
bool isPhoneOfKind(const std::set<std::string>& types, const char* kind) {
    if (!types.count(kind)) return false;
    return std::all_of(types.begin(), types.end(), [&](const std::string& t) { return t == kind || t == "VOICE"; });
}

std::string firstValue(EVCardAttribute* attribute) {
    GList* values = e_vcard_attribute_get_values(attribute);
    return values ? textOr(static_cast<const char*>(values->data)) : "";
}

EVCardAttribute* typedAttribute(const char* group, const char* name, const char* type) {
    EVCardAttribute* attribute = e_vcard_attribute_new(group, name);
    e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(EVC_TYPE), type);
    return attribute;
}

void appendPhone(EVCard* card, const std::string& number, const char* type) {
    EVCardAttribute* tel = typedAttribute(nullptr, EVC_TEL, type);
    e_vcard_attribute_add_value(tel, number.c_str());
    e_vcard_append_attribute(card, tel);
}

// The standard type where one fits, plus the label's exact text in the same
// group, so other address book programs show the type and we keep the text.
void appendLabel(EVCard* card, const char* group, const char* label) {
    EVCardAttribute* attribute = e_vcard_attribute_new(group, kContactLabelAttribute);
    e_vcard_attribute_add_value(attribute, label);
    e_vcard_append_attribute(card, attribute);
}

void setNames(EContact* contact, const std::string& family, const std::string& given) {
    EContactName* name = static_cast<EContactName*>(e_contact_get(contact, E_CONTACT_NAME));
    if (!name) name = e_contact_name_new();
    g_free(name->family);
    g_free(name->given);
    name->family = g_strdup(family.c_str());
    name->given = g_strdup(given.c_str());
    e_contact_set(contact, E_CONTACT_NAME, name);
    e_contact_name_free(name);
    // The full name is what address book programs list; it follows the names.
    e_contact_set(contact, E_CONTACT_FULL_NAME, contactDisplayName(given, family).c_str());
}

}  // namespace

std::string contactDisplayName(const std::string& firstName, const std::string& lastName) {
    if (!firstName.empty() && !lastName.empty()) return lastName + firstName;
    return lastName.empty() ? firstName : lastName;
}

ContactRecord contactRecordOf(EContact* contact, long long contactId) {
    ContactRecord record;
    record.contactId = contactId;
    if (auto* name = static_cast<EContactName*>(e_contact_get(contact, E_CONTACT_NAME))) {
        record.firstName = textOr(name->given);
        record.lastName = textOr(name->family);
        e_contact_name_free(name);
    }
    record.displayName = contactDisplayName(record.firstName, record.lastName);
    for (GList* it = e_vcard_get_attributes(E_VCARD(contact)); it; it = it->next) {
        auto* attribute = static_cast<EVCardAttribute*>(it->data);
        const char* name = e_vcard_attribute_get_name(attribute);
        if (!name) continue;
        if (g_ascii_strcasecmp(name, EVC_EMAIL) == 0) {
            record.email = firstValue(attribute);
        } else if (g_ascii_strcasecmp(name, EVC_TEL) == 0) {
            const std::set<std::string> types = typesOf(attribute);
            if (isPhoneOfKind(types, "CELL")) {
                record.mobile = firstValue(attribute);
            } else if (isPhoneOfKind(types, "HOME")) {
                record.homeNum = firstValue(attribute);
            } else if (isPhoneOfKind(types, "WORK")) {
                record.jobNum = firstValue(attribute);
            }
        }
    }
    return record;
}

nlohmann::ordered_json contactRecordJson(const ContactRecord& record) {
    nlohmann::ordered_json json;
    json["contactId"] = record.contactId;
    json["firstName"] = record.firstName;
    json["lastName"] = record.lastName;
    json["displayName"] = record.displayName;
    json["email"] = record.email;
    json["mobile"] = record.mobile;
    json["homeNum"] = record.homeNum;
    json["jobNum"] = record.jobNum;
    return json;
}

std::string contactListText(const std::vector<ContactRecord>& records) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const ContactRecord& record : records) list.push_back(contactRecordJson(record));
    // Text that is not UTF-8 is written with the bad bytes replaced, never thrown.
    return list.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

int contactIdValue(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

GObjectPtr<EContact> newContactFromFields(const std::vector<std::string>& fields) {
    GObjectPtr<EContact> contact(e_contact_new());
    EVCard* card = E_VCARD(contact.get());
    setNames(contact.get(), fields.at(0), fields.at(1));
    appendPhone(card, fields.at(2), "HOME");
    appendPhone(card, fields.at(3), "CELL");
    EVCardAttribute* email = typedAttribute("item1", EVC_EMAIL, "WORK");
    e_vcard_attribute_add_value(email, fields.at(4).c_str());
    e_vcard_append_attribute(card, email);
    appendLabel(card, "item1", "工作");
    EVCardAttribute* address = typedAttribute("item2", EVC_ADR, "HOME");
    for (int i = 0; i < 7; ++i) e_vcard_attribute_add_value(address, "");
    e_vcard_append_attribute(card, address);
    appendLabel(card, "item2", "住址");
    return contact;
}

void applyContactUpdate(EContact* contact, const std::vector<std::string>& fields) {
    EVCard* card = E_VCARD(contact);
    setNames(contact, fields.at(1), fields.at(2));
    // Every phone and e-mail goes, with the labels of their groups.
    std::vector<EVCardAttribute*> gone;
    std::set<std::string> goneGroups;
    for (GList* it = e_vcard_get_attributes(card); it; it = it->next) {
        auto* attribute = static_cast<EVCardAttribute*>(it->data);
        const char* name = e_vcard_attribute_get_name(attribute);
        if (name && (g_ascii_strcasecmp(name, EVC_TEL) == 0 || g_ascii_strcasecmp(name, EVC_EMAIL) == 0)) {
            gone.push_back(attribute);
            if (const char* group = e_vcard_attribute_get_group(attribute)) goneGroups.insert(group);
        }
    }
    for (EVCardAttribute* attribute : gone) e_vcard_remove_attribute(card, attribute);
    if (!goneGroups.empty()) {
        std::vector<EVCardAttribute*> labels;
        std::set<std::string> stillUsed;
        for (GList* it = e_vcard_get_attributes(card); it; it = it->next) {
            auto* attribute = static_cast<EVCardAttribute*>(it->data);
            const char* group = e_vcard_attribute_get_group(attribute);
            if (!group || !goneGroups.count(group)) continue;
            if (g_ascii_strcasecmp(e_vcard_attribute_get_name(attribute), kContactLabelAttribute) == 0) {
                labels.push_back(attribute);
            } else {
                stillUsed.insert(group);
            }
        }
        for (EVCardAttribute* label : labels) {
            if (!stillUsed.count(e_vcard_attribute_get_group(label))) e_vcard_remove_attribute(card, label);
        }
    }
    appendPhone(card, fields.at(3), "HOME");
    appendPhone(card, fields.at(4), "CELL");
    gchar** addresses = g_strsplit(fields.at(5).c_str(), ",", -1);
    for (gchar** a = addresses; *a; ++a) {
        if (!**a) continue;  // an empty piece is no address
        EVCardAttribute* email = typedAttribute(nullptr, EVC_EMAIL, "HOME");
        e_vcard_attribute_add_value(email, *a);
        e_vcard_append_attribute(card, email);
    }
    g_strfreev(addresses);
}

}  // namespace velmora
