/*
 * Reads the push services' payloads into plain values. readFirstPushMessage checks a transparent
 * message and pulls out its first "Data" map, and firstPushAction turns that map into an open-page
 * or download request using the text forms from pushTextForm. The second service's page address
 * and alert text are read from its notification. The first service's record list is written as
 * tab-indented JSON and read back only when every record is a one-entry map; otherwise an empty
 * list comes back.
 */
#include "services/push_payloads.h"

#include "platform/app_folders.h"
#include "platform/kept_file.h"
#include "platform/outside_json.h"
#include "services/ge_tui_tool.h"
#include "services/umengtuis.h"

#include <glib.h>

namespace velmora {

FirstPushMessage readFirstPushMessage(std::string_view payload) {
    FirstPushMessage out;
    if (!g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr)) return out;
    // Set before parsing: once the bytes are valid UTF-8, any later failure reports NoDataList
    // rather than NotText.
    out.kind = FirstPushMessage::Kind::NoDataList;
    std::optional<nlohmann::json> read = parseOutsideJson(payload, "push message");
    if (!read || !read->is_object()) return out;
    nlohmann::json& message = *read;
    auto data = message.find("Data");
    if (data == message.end() || !data->is_array() || data->empty() || !data->front().is_object()) return out;
    out.kind = FirstPushMessage::Kind::Message;
    out.element = std::move(data->front());
    return out;
}

std::string pushTextForm(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return "(null)";
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return "(null)";
    // A string comes back without quotes, while numbers and containers go through dump, so 5 gives
    // "5" and "x" gives x.
    if (it->is_string()) return it->get<std::string>();
    if (it->is_boolean()) return it->get<bool>() ? "1" : "0";
    return it->dump();
}

FirstPushAction firstPushAction(const nlohmann::json& element) {
    FirstPushAction out;
    const std::string action = pushTextForm(element, "AfterAction");
    out.title = pushTextForm(element, "NoticeTitle");
    out.content = pushTextForm(element, "NoticeContent");
    const nlohmann::json* parameters = nullptr;
    if (element.is_object()) {
        auto it = element.find("Action");
        if (it != element.end() && it->is_object()) parameters = &*it;
    }
    if (!parameters) return out;
    if (action == "OpenPage") {
        // The check is on the text form, so only the string "True" opens the page; a JSON true
        // becomes "1" and does not.
        if (pushTextForm(*parameters, "OpenConfirm") != "True") return out;
        out.kind = FirstPushAction::Kind::OpenPage;
        out.address = pushTextForm(*parameters, "WebAddress");
    } else if (action == "DownloadApp") {
        out.kind = FirstPushAction::Kind::DownloadApp;
        out.address = pushTextForm(*parameters, "DownloadAddress");
    }
    return out;
}

std::optional<std::string> secondPushPageAddress(const nlohmann::json& notification) {
    if (!notification.is_object()) return std::nullopt;
    auto url = notification.find("url");
    if (url == notification.end() || !url->is_string()) return std::nullopt;
    return url->get<std::string>();
}

std::string Umengtuis::alertMessage(const nlohmann::json& notification) {
    if (!notification.is_object()) return {};
    auto aps = notification.find("aps");
    if (aps == notification.end() || !aps->is_object()) return {};
    auto alert = aps->find("alert");
    if (alert == aps->end()) return {};
    // "aps"."alert" may be the text itself or a map whose "body" is the text; anything else gives
    // an empty string.
    if (alert->is_string()) return alert->get<std::string>();
    if (alert->is_object()) {
        auto body = alert->find("body");
        if (body != alert->end() && body->is_string()) return body->get<std::string>();
    }
    return {};
}

// ---------------------------------------------------------------------------
// The first service's record list

bool GeTuiTool::saveToFileArchiver(const nlohmann::json& list, const std::filesystem::path& path) {
    std::string text;
    try {
        // dump throws when a string is not valid UTF-8; that case is logged and reported as false.
        text = list.dump(1, '\t');
    } catch (const nlohmann::json::exception& e) {
        g_warning("Exception : %s", e.what());
        return false;
    }
    saveKeptText(path, std::move(text));
    return true;
}

nlohmann::json GeTuiTool::loadFromFileUnarchiver(const std::filesystem::path& path) {
    std::string bytes;
    if (!readKeptText(path, bytes)) {
        std::error_code ec;
        // A file that does not exist returns an empty list without a log line; one that exists but
        // cannot be read is logged.
        if (!std::filesystem::exists(path, ec)) return nlohmann::json::array();
        g_message("Exception : cannot read %s", path.c_str());
        return nlohmann::json::array();
    }
    std::optional<nlohmann::json> read = parseOutsideJson(bytes, path.string());
    nlohmann::json list = read ? std::move(*read) : nlohmann::json();
    bool wellFormed = list.is_array();
    if (wellFormed) {
        for (const nlohmann::json& record : list) {
            // One bad record discards the whole list: [{"a":1},{"b":2,"c":3}] loads as [].
            if (!record.is_object() || record.size() != 1) wellFormed = false;
        }
    }
    if (!wellFormed) {
        g_message("Exception : %s is not a list of one-entry maps", path.c_str());
        return nlohmann::json::array();
    }
    return list;
}

}  // namespace velmora
