/*
 * Reads page link parameters and store item identifiers from an address by substring search, with
 * no percent-decoding. containsLinkParameter tests for any of the five names anywhere,
 * parseLinkParameters fills LinkParameters from the query, and storeItemIdentifier reads the
 * "/"-pieces on their own.
 */
#include "pages/link_parameters.h"

#include "platform/text_values.h"

#include <array>
#include <vector>

namespace velmora {

bool containsLinkParameter(std::string_view address) {
    for (std::string_view name : {kQexSetHeadBar, kQexSetDragRefresh, kQexSetMoreButton, kQexSetPopUp, kQexSetTitle}) {
        if (textContains(address, name)) return true;
    }
    return false;
}

LinkParameters parseLinkParameters(std::string_view address) {
    LinkParameters result;
    // With no "?" in the address, both urlStr and the query are the whole address.
    result.urlStr = std::string(address.substr(0, address.find('?')));

    const std::size_t lastQuestion = address.rfind('?');
    const std::string_view query =
        lastQuestion == std::string_view::npos ? address : address.substr(lastQuestion + 1);

    const std::array<std::pair<std::string_view, std::string*>, 5> targets{{
        {kQexSetHeadBar, &result.qexSetHeadBarStr},
        {kQexSetDragRefresh, &result.qexSetDragRefreshStr},
        {kQexSetMoreButton, &result.qexSetMoreButtonStr},
        {kQexSetPopUp, &result.qexSetPopUpStr},
        {kQexSetTitle, &result.qexSetTitleStr},
    }};
    for (std::string_view part : splitAll(query, "&")) {
        for (const auto& [name, value] : targets) {
            // Names are tested anywhere in the part, so a part that carries a name only in its
            // value also sets that parameter. A matching part without "=" resets the parameter to
            // empty.
            if (!textContains(part, name)) continue;
            const std::vector<std::string_view> pieces = splitAll(part, "=");
            *value = pieces.size() > 1 ? std::string(pieces[1]) : std::string();
        }
    }
    return result;
}

std::optional<std::string> storeItemIdentifier(std::string_view address) {
    std::optional<std::string> found;
    for (std::string_view piece : splitAll(address, "/")) {
        if (textContains(piece, "id")) found = removeAll(piece, "id");
    }
    if (!found) return std::nullopt;
    std::string identifier = found->substr(0, found->find('?'));
    if (identifier.empty()) return std::nullopt;
    return identifier;
}

}  // namespace velmora
