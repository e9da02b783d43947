#pragma once
// The desktop address book's client library (libebook), loaded the first
// time a contacts operation needs it rather than when the app starts.
//
// libebook brings a long train with it (libcamel, NSS, Berkeley DB,
// libphonenumber with protobuf and abseil): linked into the program it added
// about 20 ms to every start, for a feature most runs never touch. The calls
// the app makes go through this table instead; the headers still give every
// entry its exact type.
#include <libebook/libebook.h>

#include <memory>
#include <string>

namespace velmora {

#define VELMORA_EDS_FUNCTIONS(X)                   \
    X(e_book_client_get_type)                      \
    X(e_book_client_connect)                       \
    X(e_book_client_connect_finish)                \
    X(e_book_client_get_contacts)                  \
    X(e_book_client_get_contacts_finish)           \
    X(e_book_client_get_contact)                   \
    X(e_book_client_get_contact_finish)            \
    X(e_book_client_add_contact)                   \
    X(e_book_client_add_contact_finish)            \
    X(e_book_client_modify_contact)                \
    X(e_book_client_modify_contact_finish)         \
    X(e_book_client_remove_contact_by_uid)         \
    X(e_book_client_remove_contact_by_uid_finish)  \
    X(e_book_query_any_field_contains)             \
    X(e_book_query_to_string)                      \
    X(e_book_query_unref)                          \
    X(e_source_get_type)                           \
    X(e_source_get_uid)                            \
    X(e_source_registry_new)                       \
    X(e_source_registry_new_finish)                \
    X(e_source_registry_ref_default_address_book)  \
    X(e_source_registry_ref_source)                \
    X(e_source_registry_list_enabled)              \
    X(e_contact_get_type)                          \
    X(e_contact_new)                               \
    X(e_contact_new_from_vcard_with_uid)           \
    X(e_contact_get)                               \
    X(e_contact_get_const)                         \
    X(e_contact_set)                               \
    X(e_contact_name_new)                          \
    X(e_contact_name_free)                         \
    X(e_vcard_to_string)                           \
    X(e_vcard_get_attributes)                      \
    X(e_vcard_append_attribute)                    \
    X(e_vcard_remove_attribute)                    \
    X(e_vcard_attribute_new)                       \
    X(e_vcard_attribute_get_name)                  \
    X(e_vcard_attribute_get_group)                 \
    X(e_vcard_attribute_get_values)                \
    X(e_vcard_attribute_get_param)                 \
    X(e_vcard_attribute_add_value)                 \
    X(e_vcard_attribute_param_new)                 \
    X(e_vcard_attribute_add_param_with_value)

struct EdsLibrary {
#define VELMORA_EDS_ENTRY(name) decltype(&::name) name = nullptr;
    VELMORA_EDS_FUNCTIONS(VELMORA_EDS_ENTRY)
#undef VELMORA_EDS_ENTRY

    // The contact as the vCard it is (EContact derives from EVCard).
    static EVCard* card(EContact* contact) { return &contact->parent; }
    // The checked casts the library's own macros make, through the table.
    EBookClient* bookClient(gpointer object) const {
        return G_TYPE_CHECK_INSTANCE_CAST(object, e_book_client_get_type(), EBookClient);
    }
    EContact* contact(gpointer object) const {
        return G_TYPE_CHECK_INSTANCE_CAST(object, e_contact_get_type(), EContact);
    }
    ESource* source(gpointer object) const { return G_TYPE_CHECK_INSTANCE_CAST(object, e_source_get_type(), ESource); }
};

// Loads the library file and every entry of the table; nullptr, with the
// reason logged, when the file or any entry is missing.
std::unique_ptr<EdsLibrary> loadEdsLibrary(const std::string& file);

// The installed libebook, loaded on the first call (which may come from any
// thread); nullptr when it is not there, logged once. The address book then
// cannot be opened, which the contacts commands already answer.
const EdsLibrary* edsLibrary();

// The loaded library where an open address book proves it is there.
const EdsLibrary& eds();

}  // namespace velmora
