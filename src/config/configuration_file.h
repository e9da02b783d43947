#pragma once
// Which copy of a configuration file a read uses, chosen afresh on every read:
// the Documents copy named by the user default "myappsid" followed by the
// file's name, when that default is set and the copy is there; else the bundle
// file. The two are never merged.
#include "config/parsed_file_cache.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace velmora {

// The Documents copy to look for, or nothing while "myappsid" is unset.
std::optional<std::filesystem::path> documentsCopyPath(std::string_view documentsName);

// The parse of the chosen file through `cache`; null when the chosen file is
// missing or cannot be read.
template <typename Parsed, typename ParseFn>
std::shared_ptr<const Parsed> readConfigurationFile(ParsedFileCache<Parsed>& cache, std::string_view documentsName,
                                                    const std::filesystem::path& bundleFile, ParseFn&& parse) {
    if (!documentsName.empty()) {
        if (std::optional<std::filesystem::path> copy = documentsCopyPath(documentsName)) {
            auto result = cache.read(*copy, parse);
            if (result.present) return result.parsed;
        }
    }
    return cache.read(bundleFile, parse).parsed;
}

}  // namespace velmora
