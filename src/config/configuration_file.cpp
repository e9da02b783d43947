/*
 * Builds the Documents path for a configuration copy: the "myappsid" default with the file's name
 * appended directly, under Documents.
 */
#include "config/configuration_file.h"

#include "platform/app_folders.h"
#include "platform/user_defaults.h"

namespace velmora {

std::optional<std::filesystem::path> documentsCopyPath(std::string_view documentsName) {
    std::optional<std::string> appId = UserDefaults::standard().stringForKey("myappsid");
    if (!appId) return std::nullopt;
    appId->append(documentsName);
    return appFolders().documents / *appId;
}

}  // namespace velmora
