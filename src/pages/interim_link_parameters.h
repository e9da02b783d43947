#pragma once
// Interim copies of two address readings that both engines' navigation
// policies share: the page link parameters (QEXSet…) and the store item id of
// a store link. The legacy policy uses these until the shared versions are
// merged in; keep the behaviour identical to them.
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct InterimLinkParameters {
    std::string pageAddress;  // the address before its first "?"
    std::optional<std::string> headBar, dragRefresh, moreButton, popUp, title;
    bool operator==(const InterimLinkParameters&) const = default;
};

// Whether the address names any of the five link parameters.
bool interimHasLinkParameter(std::string_view address);

// The query is the text after the last "?", cut at "&"; a part that contains a
// parameter's name gives it the text between the part's first and second "="
// (no value without "="); a later part replaces an earlier one. No decoding.
InterimLinkParameters interimParseLinkParameters(std::string_view address);

// Store item id: of the "/"-pieces that contain "id", the last one with every
// "id" removed, up to its first "?". Nothing when no piece contains "id" or
// the id comes out empty.
std::optional<std::string> interimStoreItemId(std::string_view address);

}  // namespace velmora
