// The one check of an address handed on as a web address (push payloads,
// OpenWithSafari): http or https in any case, a host, read as written.
#include "platform/address_text.h"

#include <gtest/gtest.h>

#include <string>

using namespace velmora;

TEST(WebAddressWithHost, WebSchemesWithAHostOnly) {
    struct Case {
        std::string address;
        bool web;
    };
    const Case cases[] = {
        {"http://a.example/p?q=1#f", true},
        {"https://a.example", true},
        {"HTTPS://A.example/x", true},
        {"http://127.0.0.1:8080/", true},
        {"http://[::1]/x", true},
        {"http://user@a.example/", true},
        // Escapes stay escaped: any well-formed one is fine, a broken one is
        // no address.
        {"http://a.example/%00", true},
        {"http://a.example/%E4", true},
        {"http://a.example/%zz", false},
        {"http://a.example/?q=%zz", false},
        {"http://%zz/", false},
        // No host.
        {"http:///x", false},
        {"https://", false},
        {"http:x", false},
        // Other schemes, and no scheme.
        {"file:///etc/passwd", false},
        {"ftp://a.example/", false},
        {"javascript:alert(1)", false},
        {"httpx://a.example/", false},
        {"//a.example/p", false},
        {"a.example/p", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isWebAddressWithHost(c.address), c.web) << c.address;
}
