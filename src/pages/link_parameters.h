#pragma once
// Page link parameters and store links: the address rules both web engines
// share. A link whose address carries one of the five QEXSet… names opens a
// secondary page configured by them; a store link opens the store sheet for
// the item it names.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr std::string_view kQexSetHeadBar = "QEXSetHeadBar";
inline constexpr std::string_view kQexSetDragRefresh = "QEXSetDragRefresh";
inline constexpr std::string_view kQexSetMoreButton = "QEXSetMoreButton";
inline constexpr std::string_view kQexSetPopUp = "QEXSetPopUp";
inline constexpr std::string_view kQexSetTitle = "QEXSetTitle";

// The secondary page a parameter link opens. Values are used as they stand
// (no percent-decoding); a parameter that does not occur, or occurs without
// "=", is empty.
struct LinkParameters {
    std::string urlStr;  // the address up to its first "?"
    std::string qexSetHeadBarStr;
    std::string qexSetDragRefreshStr;
    std::string qexSetMoreButtonStr;
    std::string qexSetPopUpStr;
    std::string qexSetTitleStr;
    bool operator==(const LinkParameters&) const = default;
};

// Whether the address contains any of the five parameter names, anywhere.
bool containsLinkParameter(std::string_view address);

// The query is the text after the last "?" (the whole address when there is
// none), split at "&". A part that contains a parameter name gives that
// parameter the text between its first and second "="; later parts replace
// earlier ones. "QEXSetTitle=a=b" gives the title "a".
LinkParameters parseLinkParameters(std::string_view address);

// The store item identifier of a store link: of the "/"-separated pieces of
// the address that contain "id", the last one, with every "id" removed, up to
// its first "?". Nothing when no piece contains "id" or the result is empty.
// ".../app/id123456?mt=8" → "123456".
std::optional<std::string> storeItemIdentifier(std::string_view address);

}  // namespace velmora
