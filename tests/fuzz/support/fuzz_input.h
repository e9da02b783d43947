// Small helpers shared by the fuzz targets: splitting one input into several
// texts and flags, a scratch file for the file loaders, and quiet logging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::fuzz {

// Reads an input front to back: a byte at a time for choices, and texts cut
// at a separator byte sequence (the rest of the input when none is left).
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }
    uint8_t byte();                                  // 0 once the input is used up
    uint64_t number();                               // eight bytes, zero-filled
    double real();                                   // eight raw bytes as a double (any bit pattern)
    std::string_view text(std::string_view separator = "\n\x1f");
    std::string_view remaining();

private:
    std::string_view rest_;
};

// A file in a scratch folder of this process, written with `bytes`.
std::filesystem::path scratchFile(std::string_view name, std::string_view bytes);
std::filesystem::path scratchFolder();

// A finding unless `result` is `address` with one query field "openid"
// added before its fragment, the value escaped so that it cannot add a field,
// a query or a fragment of its own.
void checkAddressWithOpenId(std::string_view address, std::string_view result);

// Reports a finding and aborts, so the fuzzer keeps the input: printf-style
// text on stderr.
[[noreturn]] void finding(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every target's LLVMFuzzerInitialize (defined with these helpers) silences
// the app's log lines, which every input would print several of, unless
// VELMORA_FUZZ_LOG is set.

}  // namespace velmora::fuzz
