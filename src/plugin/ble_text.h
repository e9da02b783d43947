#pragma once
// The texts of the Bluetooth LE service: UUID texts in the platform's form,
// the stable UUID text of a peripheral, characteristic property words, the
// hexadecimal and Base64 value texts the pages send and receive, descriptor
// value typing, adapter state words, and the compact JSON the answers use
// (every space and line feed removed, also inside values).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::ble {

// A 128-bit UUID text ("0000180d-0000-1000-8000-00805f9b34fb") in the
// platform's form: 4 upper-case hex digits for a 16-bit UUID on the Bluetooth
// base, 8 for a 32-bit one, else the 36-character upper-case form. A text
// that is not a UUID comes back upper-cased as it is.
std::string uuidText(std::string_view bluezUuid);

// The 128 bits of a 4-, 8- or 36-character UUID text (short forms on the
// Bluetooth base). Nothing for any other text.
std::optional<std::array<uint8_t, 16>> uuidBits(std::string_view text);

// Whether `text` is a 36-character UUID text (any case).
bool isFullUuidText(std::string_view text);

// The UUID text of a peripheral: a name-based (version 5) UUID of the adapter
// and device addresses under a namespace of ours; 36 upper-case characters,
// the same in every run.
std::string peripheralUuid(std::string_view adapterAddress, std::string_view deviceAddress);

// BlueZ characteristic flags as the platform's property value.
unsigned propertyValue(std::span<const std::string> flags);
// The word for a property value, by exact value ("broadcast" for the rest).
std::string_view propertyWord(unsigned value);
// Whether a write to a characteristic of that value goes without response.
inline bool writesAsCommand(unsigned value) { return value == 4; }

// A page's hexadecimal value: upper-cased, spaces removed, then non-empty,
// even length and 0-9A-F only.
std::optional<std::vector<uint8_t>> bytesFromHex(std::string_view text);
// Bytes as lower-case hexadecimal, two digits a byte.
std::string hexFromBytes(std::span<const uint8_t> bytes);
// Strict standard Base64: padded, only the alphabet, no line breaks.
std::optional<std::vector<uint8_t>> bytesFromBase64(std::string_view text);
std::string base64FromBytes(std::span<const uint8_t> bytes);

// A descriptor's value as the platform types it: numbers for the extended
// properties and the two configuration descriptors, text for the user
// description, Base64 of the bytes for the others ("decode" true).
struct DescriptorValue {
    std::string value;
    bool decode = false;
};
std::optional<DescriptorValue> descriptorValue(std::string_view descriptorUuidText, std::span<const uint8_t> bytes);

// The adapter state words.
enum class AdapterState { Unknown, Resetting, Unsupported, Unauthorized, PoweredOff, PoweredOn };
std::string_view stateWord(AdapterState state);

// Appends `text` as a JSON string with every space left out (a line feed
// is escaped, so none remains). Bytes that are not UTF-8 are replaced.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace velmora::ble
