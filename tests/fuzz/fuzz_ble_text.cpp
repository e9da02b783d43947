// fuzz max_len: 65536
// The Bluetooth LE texts: UUID texts, the hexadecimal and Base64 values the
// pages send, descriptor values as they are typed for the page, property
// flags and the spaceless JSON strings of the answers.
#include "plugin/ble_text.h"
#include "support/fuzz_input.h"

#include <glib.h>

#include <string>
#include <vector>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string_view uuid = input.text();
    const std::string_view value = input.text();
    const std::string_view rest = input.remaining();

    // UUIDs: a text that reads as bits writes as a text that reads the same.
    const std::string platform = ble::uuidText(uuid);
    if (const auto bits = ble::uuidBits(uuid)) {
        const auto again = ble::uuidBits(platform);
        if (!again || *again != *bits) fuzz::finding("ble: the UUID text of %.*s reads differently", int(uuid.size()), uuid.data());
    }
    if (ble::isFullUuidText(uuid) && !ble::uuidBits(uuid)) fuzz::finding("ble: a full UUID text without bits");
    const std::string peripheral = ble::peripheralUuid(uuid, value);
    if (peripheral.size() != 36 || !ble::isFullUuidText(peripheral)) fuzz::finding("ble: a peripheral UUID not of 36 characters");

    // Hexadecimal: the bytes write back as the text without spaces, lower case.
    if (const auto bytes = ble::bytesFromHex(value)) {
        const std::string hex = ble::hexFromBytes(*bytes);
        const auto back = ble::bytesFromHex(hex);
        if (!back || *back != *bytes) fuzz::finding("ble: hexadecimal does not read back");
    }
    // Base64: what reads writes back as a text that reads as the same bytes
    // (the unused low bits of a last group may differ).
    if (const auto bytes = ble::bytesFromBase64(value)) {
        const std::string again = ble::base64FromBytes(*bytes);
        if (ble::bytesFromBase64(again) != bytes || again.size() != value.size()) fuzz::finding("ble: Base64 does not write back");
    }
    const std::vector<uint8_t> raw(rest.begin(), rest.end());
    const std::string written = ble::base64FromBytes(raw);
    const auto read = ble::bytesFromBase64(written);
    if (!read || *read != raw) fuzz::finding("ble: Base64 of %zu bytes does not read back", raw.size());

    // Descriptor values as the page gets them: valid UTF-8, and Base64 that
    // decodes to the bytes when marked so.
    if (const auto descriptor = ble::descriptorValue(uuid, raw)) {
        if (!g_utf8_validate(descriptor->value.data(), static_cast<gssize>(descriptor->value.size()), nullptr)) {
            fuzz::finding("ble: a descriptor value that is not UTF-8");
        }
        if (descriptor->decode && ble::bytesFromBase64(descriptor->value) != raw) fuzz::finding("ble: a descriptor's Base64 is not its bytes");
    }

    // Property flags and the answers' JSON strings: no space, no raw line feed.
    std::vector<std::string> flags;
    for (std::string_view f : {std::string_view(uuid), value}) flags.emplace_back(f);
    (void)ble::propertyWord(ble::propertyValue(flags));
    std::string json;
    ble::appendJsonString(json, rest);
    if (json.find_first_of(" \n") != std::string::npos) fuzz::finding("ble: a space or line feed in an answer's string");
    if (!g_utf8_validate(json.data(), static_cast<gssize>(json.size()), nullptr)) fuzz::finding("ble: an answer's string is not UTF-8");
    return 0;
}
