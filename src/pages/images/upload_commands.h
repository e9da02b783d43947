#pragma once
// UploadImage: the page has the user take or pick a photo or video, which is
// prepared and sent as a multipart POST to the page's address; the server's
// reply text goes back to the page's reply function.
//
// The argument's fields, by position: 0 address, 1 reply function, 2 and 3
// extra form fields "key:value", 4 "1" = scale the picked image to exactly
// fields 5 × 6, 7 the source choice (only with exactly 8 fields: "1" camera,
// "2" library). There is no editing step on the desktop: with field 4 "1" the
// picked image, made upright, stands in for the edited one.
#include "bridge/bridge_arguments.h"
#include "pages/images/upload_order.h"
#include "platform/http_client.h"
#include "platform/media_picker.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

class BridgeCommandRegistry;

// The kind of a picked file by its content type: "public.image",
// "public.movie", or nothing for anything else.
std::optional<std::string> uploadMediaKind(const std::filesystem::path& file);

// A picked image made ready for upload: upright, then either scaled to
// exactly width × height and encoded as JPEG at quality 100, or encoded as
// JPEG at quality 10. A scale without a usable size sends the upright image
// at its own size, at quality 100. Nothing when the file does not decode.
std::optional<std::string> prepareUploadImage(const std::filesystem::path& file, const UploadOrder& order);

// The source sheet and the upload of a picked file belong to the page's
// images (PageImages in page_images.h).

void registerUploadCommands(BridgeCommandRegistry& registry);

}  // namespace velmora
