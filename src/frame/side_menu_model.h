#pragma once
// What the drawer menu shows and does, without any widget: its rows from
// "topmenu.xml", the action of a row by its type, and the text of the cache
// row once the cache size is known.
#include "config/list_models.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr double kSideMenuRowHeight = 55;

// The drawer entries of "topmenu.xml" (list kind "menu"), in file order.
// Every read goes back to the file.
std::vector<TopMenuXmlBase> readSideMenuEntries();

// The rows as the menu shows them: texts and icon names side by side.
struct SideMenuRows {
    std::vector<std::string> strDataArray;  // entry names, in file order
    std::vector<std::string> imgDataArray;  // icon image names, same order
};

// The icon of the row at `index` (from 0): "db_%da" with index + 12, so the
// first row shows "db_12a".
std::string sideMenuIconName(std::size_t index);
SideMenuRows buildSideMenuRows(const std::vector<TopMenuXmlBase>& entries);

// Rows are separated by a line only when there is more than one.
inline bool sideMenuRowHasSeparator(std::size_t rowCount) { return rowCount > 1; }

// What a tap on an entry does.
enum class SideMenuActionKind {
    None,        // type "2", unknown types, a type "6" entry without a web address
    About,       // "1": the about screen in the drawer's centre
    Share,       // "3": the share sheet for the page on screen
    Scan,        // "4": the code scanner in the drawer's centre
    ClearCache,  // "5": clear the cache, then show the new size
    OpenPage,    // "6": the entry's address as a drawer page in the centre
};

struct SideMenuAction {
    SideMenuActionKind kind = SideMenuActionKind::None;
    std::string url;  // OpenPage: the entry's `weburl`, exactly as the file holds it
    bool operator==(const SideMenuAction&) const = default;
};

// The action of one entry; the type is compared exactly ("1 " is no type).
SideMenuAction sideMenuActionFor(const TopMenuXmlBase& entry);
// The action of a tap on row `row`: the entries are read again and the one at
// `row` taken. A row that the file no longer has (it changed since the rows
// were built) does nothing.
SideMenuAction sideMenuActionForRow(std::size_t row);
SideMenuAction sideMenuActionForRow(const std::vector<TopMenuXmlBase>& entries, std::size_t row);

// The cache row's text for a size in megabytes: `clearCacheText` then the
// size with two decimals and "M" in parentheses ("清除缓存(1.25M)"), written
// the same under every locale.
std::string cacheSizeRowText(std::string_view clearCacheText, float megabytes);

// Puts the size into the cache row: the first text that contains `cacheText`
// is replaced, at its place, by cacheSizeRowText(). Returns the index of the
// changed row, or nothing when no text contains `cacheText` (an empty
// `cacheText` is contained nowhere).
std::optional<std::size_t> updateCacheRow(std::vector<std::string>& texts, std::string_view cacheText,
                                          std::string_view clearCacheText, float megabytes);

}  // namespace velmora
