#include "pages/link_parameters.h"

#include "platform/text_values.h"

#include <array>
#include <vector>

namespace velmora {

namespace {

// Splits like the platform's componentsSeparatedByString: n separators give
// n + 1 pieces, empty ones included.
std::vector<std::string_view> splitAll(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string removeAll(std::string_view text, std::string_view needle) {
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(needle, start);
        if (at == std::string_view::npos) {
            out.append(text.substr(start));
            return out;
        }
        out.append(text.substr(start, at - start));
        start = at + needle.size();
    }
}

}  // namespace

bool containsLinkParameter(std::string_view address) {
    for (std::string_view name : {kQexSetHeadBar, kQexSetDragRefresh, kQexSetMoreButton, kQexSetPopUp, kQexSetTitle}) {
        if (textContains(address, name)) return true;
    }
    return false;
}

LinkParameters parseLinkParameters(std::string_view address) {
    LinkParameters result;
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
