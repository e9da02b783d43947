/*
 * Provides helpers behind page commands and page loads: planning SetGlobal from its fields and
 * reading PopUp badges. It also percent-escapes addresses for the system browser, builds the
 * font-size and image-preview scripts, and decides which addresses the secondary and popup pages
 * hand off.
 */
#include "pages/settings/page_settings.h"

#include "bridge/bridge_arguments.h"
#include "pages/page_hosts.h"
#include "platform/address_text.h"
#include "platform/text_values.h"

#include <glib.h>

#include <cstdio>

namespace velmora {

std::optional<SetGlobalPlan> setGlobalPlan(const std::vector<std::string>& fields, std::string_view currentUrlStr) {
    if (fields.size() < 5) return std::nullopt;
    SetGlobalPlan plan;
    // The bar: "0" hides it and stores "NO"; a page whose address holds #2
    // shows it again at once (the stored "NO" stays for the other pages).
    if (fields[0] == "0") {
        plan.isShowNav = "NO";
        plan.navigationBarShown = textContains(currentUrlStr, fields[2]);
    } else {
        plan.isShowNav = "YES";
        plan.navigationBarShown = true;
    }
    if (fields[1] == "0") {
        plan.isEnableDragRefresh = "NO";
        plan.refreshHeader = textContains(currentUrlStr, fields[3]);
    } else {
        plan.isEnableDragRefresh = "YES";
        plan.refreshHeader = true;
    }
    // Example: fields "0","1","abc","x","0" with a current address containing "abc" give isShowNav
    // "NO" but a shown bar, refresh "YES" and on, and isEnableClose "NO".
    plan.isEnableClose = fields[4] == "0" ? "NO" : "YES";
    if (fields.size() > 7 && !fields[7].empty()) plan.backgroundColor = fields[7];
    return plan;
}

std::vector<BadgeSetting> popUpBadges(const std::vector<std::string>& fields) {
    std::vector<BadgeSetting> badges;
    if (fields.size() < 2) return badges;
    auto add = [&badges](std::string_view indexText, const std::string& value) {
        const int index = textIntValue(indexText);
        // Negative indexes are skipped.
        if (index < 0) return;
        badges.push_back({index, value});
    };
    // Without '|' the first two fields are a single index and value; with it they are parallel
    // lists.
    if (fields[0].find('|') == std::string::npos) {
        add(fields[0], fields[1]);
        return badges;
    }
    const std::vector<std::string> indexes = splitText(fields[0], "|");
    const std::vector<std::string> values = splitText(fields[1], "|");
    // Lists of different lengths give no badges at all. Example: "0|2" with "5|new" gives tab 0
    // the value "5" and tab 2 the value "new".
    if (indexes.size() != values.size() || indexes.empty()) return badges;
    for (size_t i = 0; i < indexes.size(); ++i) add(indexes[i], values[i]);
    return badges;
}

namespace {

bool isHexDigit(char c) { return g_ascii_isxdigit(c); }

bool keptInAddress(unsigned char c) {
    if (g_ascii_isalnum(c)) return true;
    switch (c) {
    // unreserved
    case '-': case '.': case '_': case '~':
    // reserved
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
        return true;
    default:
        return false;
    }
}

}  // namespace

std::string percentEscapeAddress(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A '%' followed by two hex digits is copied as it is; the two digits then pass through as
        // alphanumerics.
        if (c == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            out += '%';
            continue;  // a valid escape stays as it is
        }
        // A '%' that does not start a valid escape is itself escaped, so a lone one becomes "%25".
        if (c != '%' && keptInAddress(c)) {
            out += static_cast<char>(c);
            continue;
        }
        // Every other byte, including each byte of multibyte UTF-8, becomes % plus two upper-case
        // hex digits. For example, a space gives "%20".
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    return out;
}

std::optional<std::string> systemBrowserAddress(std::string_view text) {
    std::string escaped = percentEscapeAddress(text);
    // An escaped text is returned only if it is a web address with a host.
    if (!isWebAddressWithHost(escaped)) return std::nullopt;
    return escaped;
}

std::string fontSizeScript(int percent) {
    // Example: 120 gives a script that sets webkitTextSizeAdjust to '120%' on the first body
    // element.
    return "document.getElementsByTagName('body')[0].style.webkitTextSizeAdjust= '" + std::to_string(percent) + "%';";
}

// The script collects images whose IsZQImg attribute is "true" in any case and that are not
// directly inside a link, and builds a JSON list of their titles and sources. A click on one of
// them navigates to a ZqBridge:zqimg address carrying that list, "$$" and the clicked image's
// source.
const char* const kImagePreviewScript =
    "(function(){var objs=document.getElementsByTagName('img');var marked=[];"
    "for(var j=0;j<objs.length;j++){var o=objs[j];"
    "if(o.parentElement&&o.parentElement.tagName=='A')continue;"
    "var v=o.getAttribute('IsZQImg');if(v==null||v.toLowerCase()!='true')continue;marked.push(o);}"
    "var mydata='{\"root\":['+marked.map(function(o){return '{\"title\":\"'+o.title+'\",\"url\":\"'+o.src+'\"}';})"
    ".join(',')+']}';"
    "marked.forEach(function(o){o.onclick=function(){window.location.href='ZqBridge:zqimg'+mydata+'$$'+this.src;};});"
    "})();";

namespace {

bool containsAny(std::string_view text, std::initializer_list<std::string_view> marks) {
    for (std::string_view mark : marks) {
        if (textContains(text, mark)) return true;
    }
    return false;
}

}  // namespace

bool secondaryPageHandsOff(const std::optional<std::string>& urlStr) {
    // An absent address always hands off.
    if (!urlStr) return true;
    return containsAny(*urlStr, {"site=qq", "weixin://", "itms-services", page_hosts::kQqBusinessChatHost,
                                 page_hosts::kUrlShortenerHost});
}

bool popupPageHandsOff(std::string_view url) {
    return containsAny(url, {"site=qq", "weixin://", "itms-services", page_hosts::kQqBusinessChatHostVariant,
                             page_hosts::kUrlShortenerHost, "mqqwpa://"});
}

}  // namespace velmora
