// The texts of the Bluetooth LE service, as tables: UUID forms, peripheral
// UUIDs, property words, value texts in and out, descriptor typing, state
// words and the stripped JSON.
#include "plugin/ble_text.h"

#include <gtest/gtest.h>

#include <vector>

using namespace velmora::ble;

namespace {

using Bytes = std::vector<uint8_t>;

// uuidText shortens UUIDs on the Bluetooth base to upper case: 4 digits when the leading 16 bits
// are zero, otherwise 8. Any UUID off the base, even by its last digit, stays full length in upper
// case. Empty text stays empty.
TEST(BleText, UuidTextInThePlatformForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"0000180d-0000-1000-8000-00805f9b34fb", "180D"},
        {"12345678-0000-1000-8000-00805f9b34fb", "12345678"},
        {"6e400002-b5a3-f393-e0a9-e50e24dcca9e", "6E400002-B5A3-F393-E0A9-E50E24DCCA9E"},
        {"0000180d-0000-1000-8000-00805f9b34fc", "0000180D-0000-1000-8000-00805F9B34FC"},
        {"", ""},
    };
    for (const auto& [bluez, expected] : cases) EXPECT_EQ(uuidText(bluez), expected) << bluez;
}

// uuidBits reads 4-digit, 8-digit or full text in any case as one 128-bit value, so 180D equals
// its long form. Text of another length, with spaces or with non-hex digits gives no value.
TEST(BleText, UuidBitsCompareShortAndLongForms) {
    EXPECT_EQ(uuidBits("180D"), uuidBits("0000180d-0000-1000-8000-00805f9b34fb"));
    EXPECT_EQ(uuidBits("0000180D"), uuidBits("180d"));
    EXPECT_NE(uuidBits("180D"), uuidBits("180F"));
    for (const char* bad : {"", "180", "18 0D", "180G", "garbage", "0000180d-0000-1000-8000-00805f9b34f"}) {
        EXPECT_FALSE(uuidBits(bad)) << bad;
    }
}

// The peripheral UUID depends on both the adapter and the device address, ignores address case,
// and is full upper-case UUID text.
TEST(BleText, PeripheralUuidIsStableUpperCaseAndPerDevice) {
    const std::string a = peripheralUuid("00:01:02:03:04:05", "AA:BB:CC:00:11:22");
    EXPECT_EQ(a, peripheralUuid("00:01:02:03:04:05", "aa:bb:cc:00:11:22"));
    EXPECT_TRUE(isFullUuidText(a)) << a;
    for (char c : a) EXPECT_FALSE(c >= 'a' && c <= 'z') << a;
    EXPECT_EQ(a[14], '5');  // name-based, SHA-1
    EXPECT_NE(a, peripheralUuid("00:01:02:03:04:05", "AA:BB:CC:00:11:23"));
    EXPECT_NE(a, peripheralUuid("00:01:02:03:04:06", "AA:BB:CC:00:11:22"));
}

// Flags add up as read 2, write-without-response 4, write 8, notify 16 and extended-properties
// 128; reliable-write and encrypt-read add nothing. Only a single known bit has its own word, so
// 0, 12 and 18 all read broadcast. Only 4, write-without-response alone, writes as a command.
TEST(BleText, FlagsGiveValueWordAndWriteType) {
    struct Case {
        std::vector<std::string> flags;
        unsigned value;
        const char* word;
        bool command;
    };
    const Case cases[] = {
        {{"read", "notify"}, 18, "broadcast", false},
        {{"write-without-response"}, 4, "writeWithoutResponse", true},
        {{"write", "write-without-response"}, 12, "broadcast", false},
        {{"read"}, 2, "read", false},
        {{"notify", "reliable-write", "encrypt-read"}, 16, "notify", false},
        {{"extended-properties"}, 128, "extendedProperties", false},
        {{}, 0, "broadcast", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(propertyValue(c.flags), c.value);
        EXPECT_EQ(propertyWord(c.value), c.word) << c.value;
        EXPECT_EQ(writesAsCommand(c.value), c.command) << c.value;
    }
}

// Whitespace anywhere is ignored and case does not matter. An odd digit count, a 0x prefix,
// non-hex or non-ASCII bytes, and input with no digits are all rejected.
TEST(BleText, HexInput) {
    for (const char* good : {"0a1B", "0A 1B", "0a1b", " 0 a1b "}) EXPECT_EQ(bytesFromHex(good), (Bytes{0x0a, 0x1b})) << good;
    for (const char* bad : {"ABC", "0G", "", " ", "0x0A", "é1"}) EXPECT_FALSE(bytesFromHex(bad)) << bad;
}

// Base64 must use the standard alphabet, be padded to a multiple of four, carry padding only at
// the end and contain no whitespace.
TEST(BleText, Base64InputIsStrict) {
    EXPECT_EQ(bytesFromBase64("QQ=="), (Bytes{0x41}));
    EXPECT_EQ(bytesFromBase64("AQID"), (Bytes{1, 2, 3}));
    for (const char* bad : {"QQ", "QQ=", "QQ==\n", "Q Q==", "Q===", "QQ==QQ==", "Q=Q=", "QQ-_"}) {
        EXPECT_FALSE(bytesFromBase64(bad)) << bad;
    }
}

// Hex output is lower case with no separators; empty bytes give empty text.
TEST(BleText, HexAndBase64Output) {
    EXPECT_EQ(hexFromBytes(Bytes{0x0a, 0xff, 0x00}), "0aff00");
    EXPECT_EQ(hexFromBytes(Bytes{}), "");
    EXPECT_EQ(base64FromBytes(Bytes{0x41}), "QQ==");
}

// 2900, 2902 and 2903 read as little-endian unsigned integers: 02 01 gives 0x0102 = 258, and no
// bytes give 0. 2901 must be valid UTF-8, or there is no value. Others, such as 2904 and a custom
// UUID, give base64 with decode true.
TEST(BleText, DescriptorValuesAreTypedByKind) {
    struct Case {
        const char* uuid;
        Bytes bytes;
        std::optional<DescriptorValue> expected;
    };
    const Case cases[] = {
        {"2900", {0x01, 0x00}, DescriptorValue{"1", false}},
        {"2902", {0x02, 0x01}, DescriptorValue{"258", false}},
        {"2903", {}, DescriptorValue{"0", false}},
        {"2901", {'B', 'P', 'M'}, DescriptorValue{"BPM", false}},
        {"2901", {0xff, 0xfe}, std::nullopt},
        {"2904", {0x04, 0x00}, DescriptorValue{"BAA=", true}},
        {"12345678-1234-5678-1234-56789ABCDEF0", {0x41}, DescriptorValue{"QQ==", true}},
    };
    for (const Case& c : cases) {
        const auto got = descriptorValue(c.uuid, c.bytes);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.uuid;
        if (got) {
            EXPECT_EQ(got->value, c.expected->value) << c.uuid;
            EXPECT_EQ(got->decode, c.expected->decode) << c.uuid;
        }
    }
}

TEST(BleText, StateWords) {
    EXPECT_EQ(stateWord(AdapterState::Unknown), "unknown");
    EXPECT_EQ(stateWord(AdapterState::Resetting), "resetting");
    EXPECT_EQ(stateWord(AdapterState::Unsupported), "unsupported");
    EXPECT_EQ(stateWord(AdapterState::Unauthorized), "unauthorized");
    EXPECT_EQ(stateWord(AdapterState::PoweredOff), "poweredOff");
    EXPECT_EQ(stateWord(AdapterState::PoweredOn), "poweredOn");
}

TEST(BleText, JsonStringsCarryNoSpacesAndStayEscaped) {
    const std::pair<const char*, const char*> cases[] = {
        {"Heart Rate", "\"HeartRate\""},
        {"a \"b\" \\c </script>", "\"a\\\"b\\\"\\\\c</script>\""},
        {"line\nfeed\ttab\x01", "\"line\\nfeed\\ttab\\u0001\""},
        {"心率 带", "\"心率带\""},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        appendJsonString(out, text);
        EXPECT_EQ(out, expected) << text;
    }
    // An invalid byte becomes U+FFFD, written as the bytes EF BF BD.
    std::string broken;
    appendJsonString(broken, std::string("a\xff", 2));
    EXPECT_EQ(broken, "\"a\xef\xbf\xbd\"");  // replaced, never invalid JSON
}

}  // namespace
