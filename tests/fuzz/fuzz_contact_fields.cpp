// fuzz max_len: 65536
// Contact fields as the pages see them: the display name made from first and
// last name, the contact number a page names (any text), and the list text
// the contact commands answer, which must read back as the records it was
// written from (invalid bytes replaced) and match the JSON library's form.
#include "plugin/contact_fields.h"
#include "support/fuzz_input.h"

#include <glib.h>

#include <climits>

using namespace velmora;

namespace {

// The text with bytes that are not UTF-8 replaced; a NUL is UTF-8 and stays.
std::string validUtf8(std::string_view text) {
    std::string out;
    size_t start = 0;
    while (true) {
        const size_t nul = text.find('\0', start);
        const std::string_view piece = text.substr(start, nul == std::string_view::npos ? nul : nul - start);
        gchar* valid = g_utf8_make_valid(piece.data(), static_cast<gssize>(piece.size()));
        out += valid;
        g_free(valid);
        if (nul == std::string_view::npos) return out;
        out += '\0';
        start = nul + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string number(input.text());
    const int id = contactIdValue(number);
    // Digits the page sends read back as their number.
    if (const std::string digits = std::to_string(id); contactIdValue(digits) != id) fuzz::finding("contacts: %s reads differently", digits.c_str());

    std::vector<ContactRecord> records;
    const size_t count = input.byte() % 4;
    for (size_t i = 0; i < count; ++i) {
        ContactRecord r;
        r.contactId = static_cast<long long>(input.number() % 1000000);
        r.firstName = input.text();
        r.lastName = input.text();
        r.displayName = contactDisplayName(r.firstName, r.lastName);
        if (r.displayName.size() != r.firstName.size() + r.lastName.size() &&
            !(r.firstName.empty() || r.lastName.empty())) {
            fuzz::finding("contacts: the display name lost a name");
        }
        r.email = input.text();
        r.mobile = input.text();
        r.homeNum = input.text();
        r.jobNum = input.text();
        records.push_back(std::move(r));
    }
    const std::string text = contactListText(records);
    const nlohmann::json back = nlohmann::json::parse(text, nullptr, false);
    if (!back.is_array() || back.size() != records.size()) fuzz::finding("contacts: the list text does not read back");
    for (size_t i = 0; i < records.size(); ++i) {
        const ContactRecord& r = records[i];
        const nlohmann::json& b = back[i];
        if (b.value("contactId", -1LL) != r.contactId || b.value("firstName", "") != validUtf8(r.firstName) ||
            b.value("jobNum", "") != validUtf8(r.jobNum) || b.value("displayName", "") != validUtf8(r.displayName)) {
            fuzz::finding("contacts: record %zu reads back differently", i);
        }
    }
    // Valid texts: the same text as the JSON library's pretty form.
    bool allValid = true;
    for (const ContactRecord& r : records) {
        for (const std::string* t : {&r.firstName, &r.lastName, &r.displayName, &r.email, &r.mobile, &r.homeNum, &r.jobNum}) {
            allValid = allValid && g_utf8_validate(t->data(), static_cast<gssize>(t->size()), nullptr);
        }
    }
    if (allValid && !records.empty()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const ContactRecord& r : records) list.push_back(contactRecordJson(r));
        if (list.dump(2) != text) fuzz::finding("contacts: the list text differs from the library's");
    }
    return 0;
}
