// fuzz max_len: 1048832 (a 1 MiB file after the record texts)
// The first push service's record list file ("apnsRecord.plist"): any bytes
// as the stored file, loaded, a record added, saved and loaded back.
#include "services/ge_tui_tool.h"
#include "support/fuzz_input.h"

#include <cstdlib>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const std::string title(input.text()), address(input.text());
    const std::filesystem::path file = fuzz::scratchFile("apnsRecord.plist", input.remaining());
    nlohmann::json records = GeTuiTool::loadFromFileUnarchiver(file);
    if (!records.is_array()) fuzz::finding("record list: loaded as something other than a list");
    const size_t before = records.size();
    records.push_back({{title, address}});
    if (GeTuiTool::saveToFileArchiver(records, file)) {
        // What was saved loads again whole.
        if (GeTuiTool::loadFromFileUnarchiver(file).size() != before + 1) {
            fuzz::finding("record list: a saved list did not load again whole");
        }
    }
    return 0;
}
