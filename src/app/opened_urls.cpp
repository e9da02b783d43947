/*
 * Extracts a URL's host exactly as written and routes a URL opened by another app to the first
 * party that takes it. A payment result is matched by its exact host before any other party is
 * asked. The parties come in as callbacks, so the routing keeps no state of its own.
 */
#include "app/opened_urls.h"

namespace velmora {

std::string hostAsWritten(std::string_view url) {
    const std::size_t separator = url.find("://");
    if (separator == std::string_view::npos) return {};
    std::string_view rest = url.substr(separator + 3);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority.front() == '[') {
        std::size_t close = authority.find(']');
        return std::string(close == std::string_view::npos ? authority : authority.substr(0, close + 1));
    }
    return std::string(authority.substr(0, authority.find(':')));
}

bool routeOpenedUrl(const std::string& url, const std::string& sourceApplication, const OpenedUrlTargets& targets) {
    if (hostAsWritten(url) == "safepay") {
        if (targets.alipayResult) targets.alipayResult(url);
        return true;
    }
    if (targets.sharing && targets.sharing(url, sourceApplication)) return true;
    if (targets.weChat && targets.weChat(url)) return true;
    if (targets.qq && targets.qq(url)) return true;
    return targets.socialNetwork && targets.socialNetwork(url, sourceApplication);
}

}  // namespace velmora
