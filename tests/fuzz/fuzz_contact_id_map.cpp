// fuzz max_len: 1048832 (a 1 MiB file after the contact texts)
// The contact-number map file: any bytes as the stored file, loaded, asked for
// known and new numbers, saved and loaded back.
#include "plugin/contact_id_map.h"
#include "support/fuzz_input.h"

#include <glib.h>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    // The address book's ids arrive over D-Bus, which carries only UTF-8 text.
    auto utf8 = [](std::string_view text) {
        if (text.empty()) return std::string();
        gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
        std::string out(valid);
        g_free(valid);
        return out;
    };
    const std::string book = utf8(input.text()), uid = utf8(input.text());
    const std::filesystem::path file = fuzz::scratchFile("contact-ids.json", input.remaining());
    long long number = 0;
    {
        ContactIdMap map(file);
        number = map.numberFor(book, uid);
        const auto place = map.placeOf(number);
        if (!place || place->first != book || place->second != uid) {
            fuzz::finding("contact ids: a number does not lead back to its contact");
        }
        (void)map.numberFor(book + "x", uid);
        map.save();
    }
    ContactIdMap again(file);
    if (again.numberFor(book, uid) != number) {
        fuzz::finding("contact ids: a saved number changed on loading");
    }
    return 0;
}
