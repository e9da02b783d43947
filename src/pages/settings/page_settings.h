#pragma once
// The decisions behind the page-setting commands and the secondary pages, as
// plain functions: what SetGlobal does with its fields, which tab badges a
// PopUp sets, the address OpenWithSafari hands to the browser, the text-size
// script, the legacy engine's image-preview script, and which addresses the
// secondary pages hand to another application instead of showing them.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// ---- SetGlobal ------------------------------------------------------------------

// SetGlobal's fields #0 to #4 (and #7 when present), applied to a page whose
// current address is `currentUrlStr`: the end state of the page and the user
// defaults it stores.
struct SetGlobalPlan {
    bool navigationBarShown = true;
    std::string isShowNav;            // "YES" or "NO"
    bool refreshHeader = true;        // pull-to-refresh header (and bouncing) on
    std::string isEnableDragRefresh;  // "YES" or "NO"
    std::string isEnableClose;        // "YES" or "NO"
    std::optional<std::string> backgroundColor;  // #7, only with more than seven fields and #7 not empty
    bool operator==(const SetGlobalPlan&) const = default;
};
// Nothing with fewer than five fields.
std::optional<SetGlobalPlan> setGlobalPlan(const std::vector<std::string>& fields, std::string_view currentUrlStr);

// ---- PopUp ----------------------------------------------------------------------

struct BadgeSetting {
    int index = 0;
    std::string value;
    bool operator==(const BadgeSetting&) const = default;
};
// The badges of a PopUp whose (decoded) text was cut into `fields`: one tab
// when #0 holds no "|", else one per entry of the "|" lists of #0 and #1 when
// both have the same, non-zero number of entries. Negative tab numbers are
// left out (a page-given index outside the tabs sets nothing).
std::vector<BadgeSetting> popUpBadges(const std::vector<std::string>& fields);

// ---- OpenWithSafari ----------------------------------------------------------------

// Escapes the text as an address: bytes outside the unreserved and reserved
// characters of an address become %XX (UTF-8); a "%" that already starts a
// valid escape stays as it is, so "%20" is never turned into "%2520".
std::string percentEscapeAddress(std::string_view text);
// The address the system browser is asked to open: the escaped text when it
// is a valid http or https address with a host; nothing otherwise.
std::optional<std::string> systemBrowserAddress(std::string_view text);

// ---- SetFontSize -------------------------------------------------------------------

inline constexpr std::string_view kFontSizeAlertTitle = "设置字体大小";
inline constexpr std::string_view kFontSizeAlertCancel = "取消";
inline constexpr std::array<std::string_view, 5> kFontSizeButtons{"小号字", "中号字", "标准字", "大号字", "特大号字"};
inline constexpr std::array<int, 5> kFontSizePercents{70, 85, 100, 125, 150};
// document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= 'N%';
std::string fontSizeScript(int percent);

// ---- ImageViewState ------------------------------------------------------------------

// The legacy engine's image-preview script: images marked IsZQImg="true" (any
// case) whose parent is not a link navigate, when clicked, to "ZqBridge:zqimg"
// followed by the image list, "$$" and the clicked image's address.
extern const char* const kImagePreviewScript;

// ---- Addresses handed to other applications ----------------------------------------------

// Whether a pushed or presented page hands its address to another
// application: an absent address, or one that contains "site=qq",
// "weixin://", "itms-services", the QQ business-chat host or the URL
// shortener's host.
bool secondaryPageHandsOff(const std::optional<std::string>& urlStr);
// The same for the popup page (its address is never absent): "site=qq",
// "weixin://", "itms-services", the QQ business-chat host variant, the URL
// shortener's host and "mqqwpa://".
bool popupPageHandsOff(std::string_view url);

}  // namespace velmora
