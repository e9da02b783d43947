/*
 * Gathers the web origins and registrable domains that the bundled configuration names, so that
 * contains() can tell whether an address belongs to the app's own site. siteOriginsOfBundle adds,
 * in order, the strings XML entries, the weburl attributes of two XML lists, the addresses last
 * handed to rememberAppRecordAddresses, and finally the fixed service bases. Those remembered
 * addresses are process-wide and are written and read under one mutex.
 */
#include "config/site_origins.h"

#include "config/strings_xml.h"
#include "config/uxml.h"
#include "platform/log_excerpt.h"
#include "platform/text_values.h"
#include "platform/velmora_hosts.h"

#include <gio/gio.h>
#include <glib.h>
#include <libsoup/soup.h>

#include <mutex>
#include <optional>

namespace velmora {

namespace {

struct WebOrigin {
    std::string origin;  // "scheme://host[:port]", the default port left out
    std::string host;    // lower case, IPv6 without brackets
};

// The origin of an http or https address with a host; nothing otherwise.
std::optional<WebOrigin> webOriginOf(std::string_view address) {
    const std::string text(address);
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!uri) return std::nullopt;
    std::optional<WebOrigin> out;
    const char* scheme = g_uri_get_scheme(uri);
    const char* host = g_uri_get_host(uri);
    const std::string lowerScheme = scheme ? textLowerAscii(scheme) : std::string();
    if ((lowerScheme == "http" || lowerScheme == "https") && host && *host) {
        WebOrigin o;
        o.host = textLowerAscii(host);
        o.origin = lowerScheme + "://" + (o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host);
        const int port = g_uri_get_port(uri);
        // A missing port reads as -1, and the scheme's default port is dropped, so an explicit
        // default port and an implicit one give the same origin.
        if (port > 0 && port != (lowerScheme == "https" ? 443 : 80)) o.origin += ":" + std::to_string(port);
        out = std::move(o);
    }
    g_uri_unref(uri);
    return out;
}

// The registrable domain of a host name ("shop.example.com" → "example.com");
// empty for IP addresses, "localhost" and names without one.
std::string registrableDomain(const std::string& host) {
    // IP addresses and localhost names are kept out of the public-suffix lookup. A null result,
    // where no base domain was found, becomes an empty text.
    if (isWholeOriginHost(host)) return {};
    const char* base = soup_tld_get_base_domain(host.c_str(), nullptr);
    return base ? textLowerAscii(base) : std::string();
}

// These statics are built on first use and shared by every thread. recordAddresses is only touched
// while this mutex is held.
std::mutex& recordMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& recordAddresses() {
    static std::vector<std::string> addresses;
    return addresses;
}

}  // namespace

bool isWholeOriginHost(std::string_view host) {
    if (host.empty()) return true;
    const std::string h = textLowerAscii(host);
    if (h == "localhost" || h.ends_with(".localhost")) return true;
    std::string bare = h;
    if (bare.starts_with('[') && bare.ends_with(']')) bare = bare.substr(1, bare.size() - 2);
    return g_hostname_is_ip_address(bare.c_str());
}

void SiteOrigins::addAddress(std::string_view address) {
    const std::optional<WebOrigin> o = webOriginOf(address);
    if (!o) return;
    origins_.insert(o->origin);
    if (std::string domain = registrableDomain(o->host); !domain.empty()) domains_.insert(std::move(domain));
}

void SiteOrigins::addHost(std::string_view host) {
    if (textContains(host, "://")) {
        addAddress(host);
        return;
    }
    // A bare host keeps only its registrable domain. An IP or localhost has no domain, so it is
    // dropped with a message, since only a whole address can give it a scheme and port.
    const std::string h = textLowerAscii(host);
    if (h.empty()) return;
    const std::string domain = registrableDomain(h);
    if (domain.empty()) {
        g_message("site: \"%s\" of %s names no registrable domain: give it as a whole address (scheme, host, port)",
                  logExcerpt(h).c_str(), std::string(kSiteHostsKey).c_str());
        return;
    }
    domains_.insert(domain);
}

bool SiteOrigins::contains(std::string_view origin) const {
    const std::optional<WebOrigin> o = webOriginOf(origin);
    if (!o) return false;
    // An exact origin matches first. Otherwise the domain must match, which an IP or localhost
    // origin never does because its domain is empty.
    if (origins_.count(o->origin)) return true;
    const std::string domain = registrableDomain(o->host);
    return !domain.empty() && domains_.count(domain);
}

SiteOrigins siteOriginsOfBundle() {
    SiteOrigins site;
    for (const auto& [name, value] : StringsXML::shareStringsXML().jiexiStringsXML()) {
        if (name == kSiteHostsKey) {
            for (std::string_view host : splitAll(value, ",")) site.addHost(host);
        } else {
            site.addAddress(value);
        }
    }
    for (const AttributeSet& item : UXml::shareUxml().jiexiXML("myxml", "daohang")) {
        if (auto url = item.find("weburl"); url != item.end()) site.addAddress(url->second);
    }
    for (const AttributeSet& row : UXml::shareUxml().jiexiXML("topmenu", "menu")) {
        if (auto url = row.find("weburl"); url != row.end()) site.addAddress(url->second);
    }
    {
        // The remembered list is replaced as a whole under the same lock, so this loop sees either
        // the old list or the new one entirely.
        std::lock_guard lock(recordMutex());
        for (const std::string& address : recordAddresses()) site.addAddress(address);
    }
    // This is set before the service bases are added, so those bases never count toward it.
    site.namedByBundle = !site.empty();
    for (const std::string& base : {hosts::appRecordBase(), hosts::registrationBase(), hosts::scriptBase()}) {
        site.addAddress(base);
    }
    return site;
}

void rememberAppRecordAddresses(std::vector<std::string> addresses) {
    std::lock_guard lock(recordMutex());
    recordAddresses() = std::move(addresses);
}

}  // namespace velmora
