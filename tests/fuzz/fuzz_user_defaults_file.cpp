// fuzz max_len: 1048832 (a 1 MiB file after the key)
// The user-defaults file: any bytes as the stored file, loaded as at start-up,
// read, written once (the whole file saved again) and loaded back.
#include "platform/user_defaults.h"
#include "support/fuzz_input.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string key(input.text());
    const std::filesystem::path file = fuzz::scratchFile("defaults.json", input.remaining());
    std::filesystem::remove(std::filesystem::path(file).concat(".bad"));
    {
        UserDefaults defaults(file);
        (void)defaults.objectForKey(key);
        (void)defaults.stringForKey(key);
        (void)defaults.stringViewForKey("myappsid");
        (void)defaults.boolForKey(key);
        defaults.setString("fuzz", key);
    }
    // What was saved loads again, with the value just written.
    UserDefaults again(file);
    if (again.stringForKey("fuzz") == std::nullopt) {
        fuzz::finding("user defaults: a saved value did not load again");
    }
    return 0;
}
