// fuzz max_len: 65536
// URLs opened by other programs: whether the app takes the URL's scheme (its
// identity's schemes), the host as written, and which party the URL is routed
// to (the payment result for the host "safepay", else sharing, WeChat, QQ and
// the social network SDK in turn).
#include "app/opened_urls.h"
#include "shell/app_identity.h"
#include "support/fuzz_input.h"

#include <glib.h>

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t takers = input.byte();
    const std::string source(input.text());
    const std::string url(input.remaining());

    AppIdentity identity;
    identity.schemes = {"velmora", "wx1234", "tencent100"};
    if (identity.handlesUrl(url)) {
        const size_t colon = url.find(':');
        gchar* scheme = g_ascii_strdown(url.data(), static_cast<gssize>(colon));
        const bool known = std::string(scheme) == "velmora" || std::string(scheme) == "wx1234" || std::string(scheme) == "tencent100";
        g_free(scheme);
        if (!known) fuzz::finding("opened URL: taken for a scheme the app does not have");
    }

    const std::string host = hostAsWritten(url);
    if (host.size() > url.size() || (!host.empty() && url.find(host) == std::string::npos)) {
        fuzz::finding("opened URL: a host that is not in the URL");
    }
    std::vector<std::string> asked;
    OpenedUrlTargets targets;
    targets.alipayResult = [&](const std::string&) { asked.push_back("alipay"); };
    targets.sharing = [&](const std::string&, const std::string&) { asked.push_back("sharing"); return (takers & 1) != 0; };
    targets.weChat = [&](const std::string&) { asked.push_back("wechat"); return (takers & 2) != 0; };
    targets.qq = [&](const std::string&) { asked.push_back("qq"); return (takers & 4) != 0; };
    targets.socialNetwork = [&](const std::string&, const std::string&) { asked.push_back("social"); return (takers & 8) != 0; };
    const bool taken = routeOpenedUrl(url, source, targets);
    if (host == "safepay") {
        if (!taken || asked != std::vector<std::string>{"alipay"}) fuzz::finding("opened URL: a payment result not routed to the payment");
    } else {
        if (asked.empty() || asked.front() != "sharing") fuzz::finding("opened URL: sharing not asked first");
        const bool anyone = (takers & 15) != 0;
        if (taken != anyone) fuzz::finding("opened URL: taken %d with takers %u", taken, takers & 15u);
    }
    return 0;
}
