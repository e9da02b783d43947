/*
 * Reads the link-parameter and store-item-id parts of an address with plain substring searches and
 * no decoding. interimHasLinkParameter only tests for a name, interimParseLinkParameters fills the
 * five optional slots from the query, and interimStoreItemId reads the id from the path pieces.
 */
#include "pages/interim_link_parameters.h"

#include "pages/bridge_arguments.h"

#include <array>

namespace velmora {
namespace {

constexpr std::array<std::string_view, 5> kNames = {"QEXSetHeadBar", "QEXSetDragRefresh", "QEXSetMoreButton",
                                                     "QEXSetPopUp", "QEXSetTitle"};

}  // namespace

bool interimHasLinkParameter(std::string_view address) {
    for (std::string_view name : kNames) {
        if (address.find(name) != std::string_view::npos) return true;
    }
    return false;
}

InterimLinkParameters interimParseLinkParameters(std::string_view address) {
    InterimLinkParameters result;
    // pageAddress stops at the first "?" but the query starts after the last one, so
    // "p?a?QEXSetTitle=x" gives pageAddress "p" and query "QEXSetTitle=x".
    result.pageAddress = std::string(address.substr(0, address.find('?')));
    const size_t lastQuestion = address.rfind('?');
    const std::string_view query = lastQuestion == std::string_view::npos ? address : address.substr(lastQuestion + 1);
    std::optional<std::string>* slots[] = {&result.headBar, &result.dragRefresh, &result.moreButton, &result.popUp,
                                           &result.title};
    for (const std::string& part : splitText(query, "&")) {
        std::optional<std::string> value;
        std::vector<std::string> pieces = splitText(part, "=");
        if (pieces.size() >= 2) value = pieces[1];
        for (size_t i = 0; i < kNames.size(); ++i) {
            // A matching part without "=" assigns an empty optional, which clears a value an
            // earlier part set. A part matches when the name appears anywhere in it, even inside
            // its value.
            if (part.find(kNames[i]) != std::string::npos) *slots[i] = value;
        }
    }
    return result;
}

std::optional<std::string> interimStoreItemId(std::string_view address) {
    std::optional<std::string> lastWithId;
    for (const std::string& piece : splitText(address, "/")) {
        if (piece.find("id") != std::string::npos) lastWithId = piece;
    }
    if (!lastWithId) return std::nullopt;
    std::string withoutId;
    for (size_t i = 0; i < lastWithId->size(); ++i) {
        // Both letters are skipped in one left-to-right pass, so "id123?mt=8" becomes "123?mt=8"
        // before the cut at "?".
        if (lastWithId->compare(i, 2, "id") == 0) {
            ++i;
            continue;
        }
        withoutId.push_back((*lastWithId)[i]);
    }
    std::string id = withoutId.substr(0, withoutId.find('?'));
    if (id.empty()) return std::nullopt;
    return id;
}

}  // namespace velmora
