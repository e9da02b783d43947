// fuzz max_len: 1048576
// The bundle's own JSON files: "Info.json" (name, version, identifier, URL
// schemes, and the app identity and URL matching made from them) and a
// strings table "strings/<language>.json" (the texts looked up by key, with
// the English table behind it).
#include "platform/bundle_info.h"
#include "platform/localized_strings.h"
#include "shell/app_identity.h"
#include "support/fuzz_input.h"

#include <glib.h>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const bool asStrings = input.byte() & 1;
    const std::string key(input.text());
    const std::string_view bytes = input.remaining();
    const std::filesystem::path bundle = fuzz::scratchFolder() / "bundle";
    std::error_code ec;
    std::filesystem::remove_all(bundle, ec);
    std::filesystem::create_directories(bundle / "strings", ec);
    if (!asStrings) {
        (void)fuzz::scratchFile("bundle/Info.json", bytes);
        const BundleInfo info = BundleInfo::read(bundle);
        if (info.version().empty()) fuzz::finding("Info.json: no version at all");
        const AppIdentity identity = AppIdentity::forBundle(bundle);
        for (const std::string& scheme : identity.schemes) {
            // Every scheme the app claims is a valid lower-case scheme that
            // its own URLs match.
            if (!isValidUrlScheme(scheme)) fuzz::finding("Info.json: an invalid scheme \"%s\" claimed", scheme.c_str());
            for (char c : scheme) {
                if (c >= 'A' && c <= 'Z') fuzz::finding("Info.json: scheme \"%s\" not in lower case", scheme.c_str());
            }
            if (!identity.handlesUrl(scheme + "://x")) fuzz::finding("Info.json: the app does not take its own scheme");
        }
        (void)identity.handlesUrl(key);
        return 0;
    }
    (void)fuzz::scratchFile("bundle/strings/de.json", bytes);
    (void)fuzz::scratchFile("bundle/strings/en.json", R"({"fallback":"Fallback"})");
    const LocalizedStrings strings(bundle / "strings", {"de"});
    // A key without text shows as the key; the English table stands behind.
    if (!strings.has(key) && strings.text(key) != key) fuzz::finding("strings: a missing key did not show as itself");
    if (strings.language() == "de" && !strings.has("fallback")) fuzz::finding("strings: the English table is not behind");
    (void)strings.text("fallback");
    return 0;
}
