#pragma once
// What one UploadImage command asks for, read from the page's fields (see
// upload_commands.h for their order). Pure text work.
#include "platform/http_client.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

inline constexpr std::string_view kUploadSheetTitle = "上传图片";
inline constexpr std::string_view kUploadCameraButton = "拍照";
inline constexpr std::string_view kUploadLibraryButton = "相册";
inline constexpr std::string_view kUploadCancelButton = "取消";

// One extra form field: the key is the text before the first ":", the value
// the text after it (so "redirect:http://h/x" keeps its address whole); a
// text without ":" is key and value at once.
std::pair<std::string, std::string> splitExtraField(std::string_view field);

// What one UploadImage command asked for.
struct UploadOrder {
    std::string address;
    std::string replyFunction;
    http::Fields extraFields;  // the second of two equal keys wins
    bool scaleToTarget = false;
    double targetWidth = 0, targetHeight = 0;  // points = pixels here; 0 when not a number
    std::vector<std::string> sourceButtons;    // "拍照" and/or "相册", in sheet order
};
// Nothing for fewer than seven fields.
std::optional<UploadOrder> readUploadOrder(const std::vector<std::string>& fields);

}  // namespace velmora
