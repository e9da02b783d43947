// What the push services hand over, read as the app reads it: the first
// service's transparent message and its record list, the second service's
// notification. Plain functions, so the readers run without the toolkit or
// an SDK.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A transparent message's payload: UTF-8 JSON whose "Data" list starts with
// a map, the element the message acts on.
struct FirstPushMessage {
    enum class Kind { NotText, NoDataList, Message };
    Kind kind = Kind::NotText;
    nlohmann::json element;  // the first map of "Data" when kind is Message
};
FirstPushMessage readFirstPushMessage(std::string_view payload);

// A message field in its text form: a missing or null value is "(null)",
// true/false "1"/"0", numbers and containers their JSON text.
std::string pushTextForm(const nlohmann::json& object, const char* key);

// What a message element asks for: "OpenPage" with "OpenConfirm" "True" opens
// its "WebAddress"; "DownloadApp" opens its "DownloadAddress"; anything else
// ("StartApp" included) does nothing more. The address is not checked here.
struct FirstPushAction {
    enum class Kind { None, OpenPage, DownloadApp };
    Kind kind = Kind::None;
    std::string title, content, address;
};
FirstPushAction firstPushAction(const nlohmann::json& element);

// The page a second-service notification names under "url", if it is text.
std::optional<std::string> secondPushPageAddress(const nlohmann::json& notification);

}  // namespace velmora
