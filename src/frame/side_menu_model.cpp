/*
 * Turns the "menu" entries of the top-menu XML into models, then derives the drawer's row texts
 * and icons, the action of a tapped row and the cache row's size text. Rows and actions are both
 * indexed by entry position, so a row index from buildSideMenuRows is the index
 * sideMenuActionForRow expects.
 */
#include "frame/side_menu_model.h"

#include "config/uxml.h"
#include "platform/text_values.h"

#include <charconv>

namespace velmora {

std::vector<TopMenuXmlBase> readSideMenuEntries() {
    std::vector<TopMenuXmlBase> entries;
    for (const auto& set : UXml::shareUxml().jiexiXML("topmenu", "menu")) {
        nlohmann::json dictionary = nlohmann::json::object();
        // Each attribute set becomes one JSON object; a name repeated within a set keeps its last
        // value.
        for (const auto& [name, value] : set) dictionary[name] = value;
        entries.push_back(TopMenuXmlBase::modelObjectWithDictionary(dictionary));
    }
    return entries;
}

std::string sideMenuIconName(std::size_t index) { return "db_" + std::to_string(index + 12) + "a"; }

SideMenuRows buildSideMenuRows(const std::vector<TopMenuXmlBase>& entries) {
    SideMenuRows rows;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        rows.imgDataArray.push_back(sideMenuIconName(i));
        // An entry without a name still gets a row, with empty text, so texts and icons stay
        // aligned with the entries.
        rows.strDataArray.push_back(entries[i].name.value_or(""));
    }
    return rows;
}

SideMenuAction sideMenuActionFor(const TopMenuXmlBase& entry) {
    const auto& type = entry.type;
    if (textIs(type, "1")) return {SideMenuActionKind::About, {}};
    if (textIs(type, "3")) return {SideMenuActionKind::Share, {}};
    if (textIs(type, "4")) return {SideMenuActionKind::Scan, {}};
    if (textIs(type, "5")) return {SideMenuActionKind::ClearCache, {}};
    if (textIs(type, "6")) {
        const std::string url = entry.weburl.value_or("");
        // A type "6" entry whose address contains neither scheme falls through to the default: a
        // None action with an empty url.
        if (textContains(url, "http://") || textContains(url, "https://")) return {SideMenuActionKind::OpenPage, url};
    }
    return {};
}

SideMenuAction sideMenuActionForRow(const std::vector<TopMenuXmlBase>& entries, std::size_t row) {
    // An index out of range, including any row of an empty list, gives None.
    if (row >= entries.size()) return {};
    return sideMenuActionFor(entries[row]);
}

SideMenuAction sideMenuActionForRow(std::size_t row) { return sideMenuActionForRow(readSideMenuEntries(), row); }

std::string cacheSizeRowText(std::string_view clearCacheText, float megabytes) {
    char number[64];
    auto [end, ec] = std::to_chars(number, number + sizeof number, static_cast<double>(megabytes),
                                   std::chars_format::fixed, 2);
    std::string text(clearCacheText);
    text += '(';
    // If the conversion fails, the number is left out and the text ends in "(M)"; 3 megabytes
    // gives "(3.00M)".
    if (ec == std::errc()) text.append(number, end);
    text += "M)";
    return text;
}

std::optional<std::size_t> updateCacheRow(std::vector<std::string>& texts, std::string_view cacheText,
                                          std::string_view clearCacheText, float megabytes) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (textContains(texts[i], cacheText)) {
            texts[i] = cacheSizeRowText(clearCacheText, megabytes);
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace velmora
