/*
 * Builds the display name, the JSON object and the pretty list text that pages get for contact
 * records, and reads a page's contact number text. contactListText writes the same members as
 * contactRecordJson by hand, so a key added to one must be added to the other.
 */
#include "plugin/contact_fields.h"

#include "platform/json_text.h"

#include <glib.h>

#include <climits>

namespace velmora {

std::string contactDisplayName(const std::string& firstName, const std::string& lastName) {
    // When both are present the last name comes first with nothing between, e.g. first "Ann" and
    // last "Lee" give "LeeAnn".
    if (!firstName.empty() && !lastName.empty()) return lastName + firstName;
    return lastName.empty() ? firstName : lastName;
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

namespace {

// Writes one member at the four-space indent of a record's members; only the last member of a
// record leaves out the comma.
void appendMember(std::string& out, const char* key, const std::string& value, bool last = false) {
    out += "    \"";
    out += key;
    out += "\": ";
    appendJsonString(out, value);
    out += last ? "\n" : ",\n";
}

}  // namespace

std::string contactListText(const std::vector<ContactRecord>& records) {
    // Written directly (the same text as the JSON library's pretty form): a
    // long list is the answer the page waits for.
    if (records.empty()) return "[]";
    std::string out = "[\n";
    out.reserve(records.size() * 256);
    for (size_t i = 0; i < records.size(); ++i) {
        const ContactRecord& r = records[i];
        out += "  {\n    \"contactId\": ";
        // The id is a number, written without quotes, unlike the other members.
        out += std::to_string(r.contactId);
        out += ",\n";
        appendMember(out, "firstName", r.firstName);
        appendMember(out, "lastName", r.lastName);
        appendMember(out, "displayName", r.displayName);
        appendMember(out, "email", r.email);
        appendMember(out, "mobile", r.mobile);
        appendMember(out, "homeNum", r.homeNum);
        appendMember(out, "jobNum", r.jobNum, true);
        out += i + 1 < records.size() ? "  },\n" : "  }\n";
    }
    out += "]";
    return out;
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
        // Stops before the long long can overflow, since anything above INT_MAX + 1 clamps to
        // INT_MAX anyway. INT_MAX + 1 itself is kept, so "-2147483648" gives INT_MIN.
        if (value > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace velmora
