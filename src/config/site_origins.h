#pragma once
// Which web origins are the site's. The bridge acts for the site alone, so a
// page whose main frame shows another origin gets none. The site is what the
// bundle names: the origin of every address it configures (navigation items,
// drawer menu, the addresses in "strings.xml", the Velmora service hosts the
// app is set up with, the addresses the app record reply gives), and every
// host under the registrable domain of such an address's host, on any port.
// Hosts that are IP addresses or "localhost" have no registrable domain: they
// match only as whole origins (scheme, host and port). The "strings.xml"
// setting `SiteHosts` names further hosts (comma-separated host names, or
// whole addresses for IP hosts).
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

inline constexpr std::string_view kSiteHostsKey = "SiteHosts";

class SiteOrigins {
public:
    // An address the bundle names; anything but an http or https address
    // with a host is ignored.
    void addAddress(std::string_view address);
    // A host name of the `SiteHosts` setting; a whole address is taken as
    // addAddress takes it. An IP address or "localhost" without a scheme and
    // port names no origin and is ignored (logged).
    void addHost(std::string_view host);
    // Whether any origin is the site's at all.
    bool empty() const { return origins_.empty() && domains_.empty(); }
    // Whether the bundle's own files or the app record named a web address
    // (the service hosts aside). A bundle that names none has no site to
    // tell apart from other origins.
    bool namedByBundle = false;
    // Whether an origin ("scheme://host[:port]", as addressOrigin writes it)
    // is the site's.
    bool contains(std::string_view origin) const;

private:
    std::set<std::string> origins_;  // whole origins
    std::set<std::string> domains_;  // registrable domains
};

// The host is an IP address or "localhost" (or below it): no registrable domain.
bool isWholeOriginHost(std::string_view host);

// The site as the bundle names it now (files read afresh), with the service
// hosts the app is set up with.
SiteOrigins siteOriginsOfBundle();

// The addresses of the latest app record reply (its page and package
// addresses); they belong to the site until the next reply.
void rememberAppRecordAddresses(std::vector<std::string> addresses);

}  // namespace velmora
