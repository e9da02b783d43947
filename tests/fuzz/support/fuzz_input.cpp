/*
 * Splits a fuzzer's bytes into typed pieces for the harnesses, keeps their scratch files in one
 * temporary folder, checks openid addresses and reports findings. FuzzInput reads from the front
 * of rest_ and consumes what it reads; on exhausted input it yields zero or empty instead of
 * failing, so an input of any length drives a whole run. The scratch folder is made once per
 * process and removed at exit by the handler set in LLVMFuzzerInitialize.
 */
#include "support/fuzz_input.h"

#include <glib.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace velmora::fuzz {

uint8_t FuzzInput::byte() {
    if (rest_.empty()) return 0;
    const auto b = static_cast<uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return b;
}

uint64_t FuzzInput::number() {
    uint64_t value = 0;
    // Up to eight bytes, in host byte order; a short tail fills only the low-address bytes, so 01
    // 02 left on a little-endian host gives 0x0201.
    const size_t n = std::min<size_t>(sizeof value, rest_.size());
    if (n) std::memcpy(&value, rest_.data(), n);
    rest_.remove_prefix(n);
    return value;
}

double FuzzInput::real() {
    // The raw bits become the double, so NaN and infinities come out too.
    const uint64_t bits = number();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string_view FuzzInput::text(std::string_view separator) {
    // Without the separator the whole rest is taken, so a missing separator makes this the last
    // field; the separator is dropped: "a,b" with "," gives "a" and leaves "b".
    const size_t at = rest_.find(separator);
    if (at == std::string_view::npos) return remaining();
    std::string_view out = rest_.substr(0, at);
    rest_.remove_prefix(at + separator.size());
    return out;
}

std::string_view FuzzInput::remaining() {
    std::string_view out = rest_;
    rest_ = {};
    return out;
}

std::filesystem::path scratchFolder() {
    // Made on first use and kept for the process; a failed mkdtemp aborts the run.
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

std::filesystem::path scratchFile(std::string_view name, std::string_view bytes) {
    const std::filesystem::path file = scratchFolder() / name;
    // Truncates, so a second file of the same name holds only the latest bytes.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

namespace {

void dropLog(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}
GLogWriterOutput dropStructured(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

}  // namespace

void checkAddressWithOpenId(std::string_view address, std::string_view result) {
    // The result must be the address with an openid field inserted before any fragment: "x?a=1#f"
    // must become "x?a=1&openid=…#f", with no &#?= inside the openid.
    const size_t hash = address.find('#');
    const std::string_view before = address.substr(0, hash);
    const std::string_view fragment = hash == std::string_view::npos ? std::string_view() : address.substr(hash);
    if (result.size() < before.size() + fragment.size() || result.substr(0, before.size()) != before ||
        result.substr(result.size() - fragment.size()) != fragment) {
        finding("openid address: the stored address was not kept around the new field");
    }
    std::string_view added = result.substr(before.size(), result.size() - before.size() - fragment.size());
    const std::string_view field = before.find('?') == std::string_view::npos ? "?openid=" : "&openid=";
    if (added.substr(0, field.size()) != field) finding("openid address: no openid field where expected");
    added.remove_prefix(std::min(field.size(), added.size()));
    if (added.find_first_of("&#?=") != std::string_view::npos) finding("openid address: the openid changed the address");
}

void finding(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    // Aborting makes the fuzzer keep the input as a crash.
    std::abort();
}

}  // namespace velmora::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    using namespace velmora::fuzz;
    // With VELMORA_FUZZ_LOG set, GLib's logging and fatal levels stay as they are.
    if (std::getenv("VELMORA_FUZZ_LOG")) return 0;
    g_log_set_default_handler(dropLog, nullptr);
    g_log_set_writer_func(dropStructured, nullptr, nullptr);
    // A warning must never abort a run: the readers warn on bad input by design.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_FATAL_MASK));
    // Remove the scratch folder when the fuzzer exits (made first, so that
    // it outlives the exit handler).
    (void)scratchFolder();
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(scratchFolder(), ec);
    });
    return 0;
}
