// Includes in src/ point one way, lowest layer first. A lower layer that
// needs something of a higher one takes it as a value, a callback or a small
// interface; this test keeps a stray include from undoing that.
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Layers of equal rank may not include each other either: components and
// services stand side by side. The device services of the bridge (plugin)
// may use both. The bridge core (commands, arguments, replies) needs only
// the platform, so every layer above may speak to a page through it.
const std::map<std::string, int>& layerRanks() {
    static const std::map<std::string, int> ranks = {
        {"platform", 0}, {"bridge", 1}, {"config", 2}, {"app", 3},   {"components", 4}, {"services", 4},
        {"plugin", 5},   {"frame", 6},  {"pages", 7},  {"shell", 8},
    };
    return ranks;
}

// The web-process extension's folder under src/.
constexpr const char* kWebExtensionFolder = "web_extension";
// What the app and the extension say to each other. It lives with the
// extension and includes no layer, so every layer may include it.
constexpr const char* kExtensionContract = "web_extension/extension_contract.h";

std::vector<std::string> upwardIncludes(const fs::path& sourceRoot) {
    const std::regex include(R"re(^\s*#\s*include\s+"(([a-z_]+)/[^"]*)")re");
    std::vector<std::string> faults;
    for (const auto& entry : fs::recursive_directory_iterator(sourceRoot)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), sourceRoot);
        const std::string layer = relative.begin()->string();
        auto own = layerRanks().find(layer);
        // The web-process extension runs inside WebKit's web process, a
        // module of its own: it includes nothing of the app's layers.
        const bool extension = layer == kWebExtensionFolder;
        if (own == layerRanks().end() && !extension) {
            faults.push_back(relative.string() + ": file outside every layer");
            continue;
        }
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            if (match[1] == kExtensionContract) continue;
            const std::string target = match[2];
            auto other = layerRanks().find(target);
            if (extension) {
                faults.push_back(relative.string() + " includes " + target + "/ (the web extension includes no layer)");
            } else if (other == layerRanks().end()) {
                faults.push_back(relative.string() + " includes unknown layer " + target);
            } else if (other->second > own->second || (other->second == own->second && target != layer)) {
                faults.push_back(relative.string() + " includes " + target + "/");
            }
        }
    }
    return faults;
}

TEST(Layers, TheWebExtensionIsKnownAndIncludesNoLayer) {
    const fs::path folder = fs::path(VELMORA_SOURCE_DIR) / "src" / kWebExtensionFolder;
    ASSERT_TRUE(fs::is_directory(folder));
    for (const std::string& fault : upwardIncludes(fs::path(VELMORA_SOURCE_DIR) / "src")) {
        EXPECT_EQ(fault.find(kWebExtensionFolder), std::string::npos) << fault;
    }
}

TEST(Layers, OnlyTheExtensionContractIsSharedBetweenTheExtensionAndTheLayers) {
    const velmora::test::TempFolder tree;
    tree.write("pages/page.cpp", "#include \"web_extension/extension_contract.h\"\n"
                                 "#include \"web_extension/velmora_web_extension.h\"\n");
    tree.write("platform/files.cpp", "#include \"web_extension/extension_contract.h\"\n");
    tree.write("web_extension/extension.cpp", "#include \"extension_contract.h\"\n#include \"platform/files.h\"\n");
    std::vector<std::string> faults = upwardIncludes(tree.path());
    std::sort(faults.begin(), faults.end());
    EXPECT_EQ(faults, (std::vector<std::string>{
                          "pages/page.cpp includes unknown layer web_extension",
                          "web_extension/extension.cpp includes platform/ (the web extension includes no layer)",
                      }));
}

// The extension builds against WebKit's web-process headers and the app
// against the UI-process ones: the contract both include takes GLib at most.
TEST(Layers, TheExtensionContractIncludesNoToolkit) {
    std::ifstream in(fs::path(VELMORA_SOURCE_DIR) / "src" / kExtensionContract);
    ASSERT_TRUE(in);
    const std::regex toolkit(R"re(^\s*#\s*include\s+[<"](gtk|gdk|webkit|jsc)/)re");
    std::string line;
    while (std::getline(in, line)) EXPECT_FALSE(std::regex_search(line, toolkit)) << line;
}

TEST(Layers, NoIncludeRunsUpOrSideways) {
    const std::vector<std::string> faults = upwardIncludes(fs::path(VELMORA_SOURCE_DIR) / "src");
    std::string report;
    for (const std::string& fault : faults) report += fault + "\n";
    EXPECT_TRUE(faults.empty()) << report;
}

}  // namespace
