#pragma once
// A contact as the pages see it: its record, the JSON they read it as, and the
// number a page names a contact by. Pure text work, without the address book.
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace velmora {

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

// The record as the pages read it, keys in a fixed order.
nlohmann::ordered_json contactRecordJson(const ContactRecord& record);
// The pretty-printed JSON text of a list of records ("[]" when empty).
std::string contactListText(const std::vector<ContactRecord>& records);

// The integer value of a page's text: leading white space, an optional sign
// and the digits that follow; anything else gives 0. Clamped to int.
int contactIdValue(std::string_view text);

}  // namespace velmora
