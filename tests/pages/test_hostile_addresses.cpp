// Every address and document the app builds from outside text, fed every
// value of the hostile corpus: the built address parses to the same scheme,
// host, path, fragment and query keys as with a harmless value, and the
// value comes back whole when decoded; the prepay XML keeps its elements and
// its texts. A value can never add, cut or rename a parameter or an element.
#include "pages/images/upload_commands.h"
#include "pages/payment/payment_commands.h"
#include "platform/address_text.h"
#include "platform/http_client.h"
#include "plugin/map_navigation_manager.h"
#include "services/hw_tools.h"
#include "services/pay_requsest_handler.h"
#include "support/hostile_values.h"
#include "support/loopback_server.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <regex>

namespace velmora::test {
// Test names show the corpus entry's name, not its bytes.
void PrintTo(const HostileValue& value, std::ostream* out) { *out << value.name; }
}  // namespace velmora::test

using namespace velmora;
using namespace std::chrono_literals;
using test::hostileValues;
using test::HostileValue;

namespace {

// Builders are called once with this value to get the expected shape of an address or document,
// and it replaces one field wherever a test needs that field kept plain.
constexpr const char* kHarmless = "harmless";

// An address taken apart; the query's keys and values percent-decoded to
// their bytes.
struct Address {
    // Stays false when g_uri_parse rejects the text; every other field then keeps its default, and
    // expectSameShape stops at its ASSERT on this flag.
    bool parsed = false;
    std::string scheme, host, path;
    int port = -1;
    // Optional, so an address ending in a bare "#" (empty fragment) is told apart from one with no
    // fragment at all.
    std::optional<std::string> fragment;
    // The query exactly as written, still percent-encoded; the Alipay test decodes it whole
    // instead of splitting it into pairs.
    std::optional<std::string> rawQuery;
    // Keeps order and duplicates, so an extra or repeated key changes keys() even when every value
    // looks right.
    std::vector<std::pair<std::string, std::string>> query;

    std::vector<std::string> keys() const {
        std::vector<std::string> out;
        for (const auto& [key, value] : query) out.push_back(key);
        return out;
    }
    // Gives the first match; a missing key yields "(absent)" rather than "", so a parameter that
    // vanished is not mistaken for one carrying an empty value.
    std::string value(const std::string& key) const {
        for (const auto& [k, v] : query) {
            if (k == key) return v;
        }
        return "(absent)";
    }
};

// g_uri_unescape_bytes turns "%xx" into raw bytes, NULs included, and leaves "+" as it is; a
// malformed escape such as "%zz" returns null, and "(undecodable)" then fails any comparison with
// the expected value.
std::string decoded(std::string_view text) {
    GBytes* bytes = g_uri_unescape_bytes(std::string(text).c_str(), static_cast<gssize>(text.size()), nullptr, nullptr);
    if (!bytes) return "(undecodable)";
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // An empty GBytes may hand back null data with size 0; this builds "" in that case instead of
    // reading from null.
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
}

Address parseAddress(const std::string& text) {
    Address a;
    GError* error = nullptr;
    // G_URI_FLAGS_ENCODED keeps every part percent-encoded as written, so the query is split on
    // literal "&" and "=" first and decoded after; an encoded "%26" inside a value therefore stays
    // inside that value.
    GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, &error);
    if (!uri) {
        g_clear_error(&error);
        return a;
    }
    a.parsed = true;
    // Scheme and host may be null, for example for an address with no authority part; both become
    // "" so they can be compared.
    a.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
    a.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    a.port = g_uri_get_port(uri);
    a.path = g_uri_get_path(uri);
    if (const char* fragment = g_uri_get_fragment(uri)) a.fragment = fragment;
    // Splits "a=1&b&c=%3D=x": pair "a=1" gives (a,"1"), "b" has no "=" and gives (b,""), "c=%3D=x"
    // splits at its first "=" only and gives (c,"==x"). A trailing "&" ends the loop with no empty
    // pair.
    if (const char* query = g_uri_get_query(uri)) {
        a.rawQuery = query;
        std::string_view rest(query);
        while (!rest.empty()) {
            const size_t amp = rest.find('&');
            const std::string_view pair = rest.substr(0, amp);
            const size_t eq = pair.find('=');
            a.query.emplace_back(decoded(pair.substr(0, eq)),
                                 eq == std::string_view::npos ? "" : decoded(pair.substr(eq + 1)));
            if (amp == std::string_view::npos) break;
            rest.remove_prefix(amp + 1);
        }
    }
    g_uri_unref(uri);
    return a;
}

// The built address has the shape of the harmless one, and each of
// `carrying` decodes to `value`.
void expectSameShape(const std::string& harmless, const std::string& built, const std::vector<std::string>& carrying,
                     const std::string& value) {
    // Both addresses go through the same parser, so only real differences in structure fail, not
    // differences in how the parser normalises things.
    const Address want = parseAddress(harmless);
    const Address got = parseAddress(built);
    ASSERT_TRUE(want.parsed) << harmless;
    // Output is cut to 300 characters so a long hostile value doesn't flood the failure message.
    ASSERT_TRUE(got.parsed) << "does not parse: " << built.substr(0, 300);
    EXPECT_EQ(got.scheme, want.scheme);
    EXPECT_EQ(got.host, want.host);
    EXPECT_EQ(got.port, want.port);
    EXPECT_EQ(got.path, want.path);
    EXPECT_EQ(got.fragment, want.fragment);
    // Keys are compared in order, so an injected "&x=1" adds a key and a value holding "#" moves
    // text into the fragment; either breaks the shape.
    EXPECT_EQ(got.keys(), want.keys()) << built.substr(0, 300);
    // An empty `carrying` checks the shape alone; this is used where the value is turned into
    // numbers and so cannot come back whole.
    for (const std::string& key : carrying) EXPECT_EQ(got.value(key), value) << "parameter " << key;
}

class HostileAddresses : public ::testing::TestWithParam<HostileValue> {};

// gtest allows only letters, digits and underscores in parameter names, so each other character
// becomes '_'; for example "tab\tend" becomes "tab_end".
std::string valueName(const ::testing::TestParamInfo<HostileValue>& info) {
    std::string name;
    for (char c : info.param.name) name += g_ascii_isalnum(c) ? c : '_';
    return name;
}

// ---- Map routes ----------------------------------------------------------------

TEST_P(HostileAddresses, MapRoutesKeepTheirParametersAndCarryPlaceNamesWhole) {
    const std::string& v = GetParam().bytes;
    const std::string app = MapNavigationManager::sharedObject().appName;
    // Place names as the page sent them.
    auto named = [](const std::string& name) {
        // Two identical groups of three, with the place name at positions 2 and 5 and fixed
        // coordinates around it.
        return std::vector<std::string>{"39.9", "116.4", name, "40.0", "116.5", name};
    };
    expectSameShape(*gaodeRouteAddress(named(kHarmless), app), *gaodeRouteAddress(named(v), app), {"sname", "dname"}, v);

    // Coordinates: whatever the page sent becomes a printed number.
    const std::vector<std::string> harmless(5, "1"), hostile(5, v);
    // Matches an optional minus, at least one digit, a dot and exactly six digits: "1.000000" and
    // "-0.500000" pass, while "1", "1e5" and "nan" fail.
    const std::regex number("-?[0-9]+\\.[0-9]{6}");
    const auto expectNumbers = [&](const std::string& address, const std::vector<std::string>& keys) {
        const Address a = parseAddress(address);
        for (const std::string& key : keys) {
            std::string text = a.value(key);
            std::smatch m;
            // Each comma-separated part must be a number, so "39.900000,116.400000" gives two
            // checks. Because the loop runs while start <= size, an empty or "(absent)" value
            // still gets one check and fails it.
            for (size_t start = 0; start <= text.size();) {
                const size_t comma = text.find(',', start);
                const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                EXPECT_TRUE(std::regex_match(part, number)) << key << " = " << text;
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
    };
    // The builder's optional is dereferenced directly, so the test requires an address even when
    // every field is hostile.
    const std::string baidu = *baiduRouteAddress(hostile, app);
    expectSameShape(*baiduRouteAddress(harmless, app), baidu, {}, v);
    expectNumbers(baidu, {"origin", "destination"});
    const std::string system = *systemMapRouteAddress(hostile);
    expectSameShape(*systemMapRouteAddress(harmless), system, {}, v);
    expectNumbers(system, {"saddr", "daddr"});
    // Position 2 was the start place name in the first call, and gaode carries it as text; it is
    // set to the harmless value so only the coordinate fields carry hostile input here.
    std::vector<std::string> gaodeFields = hostile;
    gaodeFields[2] = kHarmless;
    const std::string gaode = *gaodeRouteAddress(gaodeFields, app);
    expectSameShape(*gaodeRouteAddress(harmless, app), gaode, {}, v);
    expectNumbers(gaode, {"slat", "slon", "dlat", "dlon"});
}

// ---- Login and payment return addresses -----------------------------------------

TEST_P(HostileAddresses, LoginReturnAddressesCarryTheOpenIdAsOneParameter) {
    const std::string& v = GetParam().bytes;
    // The four bases cover no query, an existing query, a query with a fragment and a fragment
    // alone; the openid has to go into the query without moving or swallowing "#top".
    for (const std::string base : {"http://127.0.0.1:8080/login/back.aspx", "http://127.0.0.1:8080/login?from=page",
                                   "http://127.0.0.1:8080/login?from=page#top", "http://127.0.0.1:8080/login#top"}) {
        SCOPED_TRACE(base);
        expectSameShape(addressWithOpenId(base, kHarmless), addressWithOpenId(base, v), {"openid"}, v);
    }
}

TEST_P(HostileAddresses, WeChatPayReturnAddressCarriesOrderAndAttachAsTwoParameters) {
    const std::string& v = GetParam().bytes;
    const std::string base = "http://127.0.0.1:8080/pay/done.aspx";
    expectSameShape(weChatPayReturnAddress(base, kHarmless, kHarmless), weChatPayReturnAddress(base, v, v),
                    {"outtradeno", "attach"}, v);
    // With an empty attach both sides are the same call, so the shape matches trivially and only
    // the decoded "outtradeno" is really checked.
    expectSameShape(weChatPayReturnAddress(base, v, ""), weChatPayReturnAddress(base, v, ""), {"outtradeno"}, v);
}

TEST_P(HostileAddresses, AlipayReturnAddressCarriesTheResultAsItsWholeQuery) {
    const std::string& v = GetParam().bytes;
    const std::string base = "http://127.0.0.1:8080/alipay/return.aspx";
    const Address harmless = parseAddress(alipayReturnAddress(base, kHarmless));
    const std::string built = alipayReturnAddress(base, v);
    const Address got = parseAddress(built);
    ASSERT_TRUE(got.parsed) << built.substr(0, 300);
    EXPECT_EQ(got.scheme, harmless.scheme);
    EXPECT_EQ(got.host, harmless.host);
    EXPECT_EQ(got.port, harmless.port);
    EXPECT_EQ(got.path, harmless.path);
    // A raw "#" in the result text would start a fragment and cut the query short, so there must
    // be no fragment at all.
    EXPECT_EQ(got.fragment, std::nullopt) << "the result text opened a fragment";
    ASSERT_TRUE(got.rawQuery);
    // The result is the whole query, not key/value pairs, so the raw query decoded in one piece
    // must equal the value byte for byte.
    EXPECT_EQ(decoded(*got.rawQuery), v);
}

// ---- The push binding --------------------------------------------------------------

class HostileAddressesPushBinding : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the registration base at the loopback server before any push binding is sent;
        // TRUE overwrites any value already set.
        g_setenv("VELMORA_REGISTRATION_BASE", server.baseUrl().c_str(), TRUE);
        // Supplies the appsid that the test later expects as the "appid" field, "100".
        sandbox.writeBundleFile("strings.xml", "<resources><string name=\"appsid\">100</string></resources>");
        server.reply("/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx", test::CannedReply::json(R"({"code":0})"));
    }
    void TearDown() override {
        // Undoes SetUp's environment so later tests don't reach this fixture's server.
        http::resetSession();
        g_unsetenv("VELMORA_REGISTRATION_BASE");
    }
    test::AppSandbox sandbox;
    test::LoopbackServer server;
};

// Not parameterised: one server and one sandbox serve every corpus value in turn.
TEST_F(HostileAddressesPushBinding, EveryValueArrivesAsTheOneFieldItWasGiven) {
    for (const HostileValue& value : hostileValues()) {
        SCOPED_TRACE(value.name);
        // Cleared for each value, so requestCount and lastRequest refer only to this value's
        // request.
        server.clearRequests();
        bool answered = false;
        HwTools::sendPushBinding(value.bytes, value.bytes, [&](const http::JsonReply&) { answered = true; });
        // The reply arrives through the main loop, which runUntil keeps running for up to 15
        // seconds.
        ASSERT_TRUE(test::runUntil([&] { return answered; }, 15s));
        ASSERT_EQ(server.requestCount(), 1u);
        const test::RecordedRequest got = server.lastRequest();
        EXPECT_EQ(got.target(), "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx");
        std::vector<std::string> keys;
        for (const auto& [key, field] : got.form) keys.push_back(key);
        // Exactly these four field names: a value that broke the form encoding would add, split or
        // rename a field.
        EXPECT_EQ(keys, (std::vector<std::string>{"appid", "clientid", "themename", "username"}));
        EXPECT_EQ(got.form.at("clientid"), value.bytes);
        EXPECT_EQ(got.form.at("username"), value.bytes);
        EXPECT_EQ(got.form.at("appid"), "100");
    }
}

// ---- Upload fields --------------------------------------------------------------------

struct Part {
    std::string name, fileName, body;
    // Counts every header line of the part, so a name that smuggled in a CRLF shows up as an extra
    // header.
    int headers = 0;
};

// The parts of a multipart body as libsoup reads them.
std::vector<Part> readParts(const std::string& contentType, const std::string& body) {
    std::vector<Part> parts;
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_MULTIPART);
    soup_message_headers_replace(headers, "Content-Type", contentType.c_str());
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    // Returns null when the Content-Type is not multipart or carries no boundary; an empty vector
    // then fails the caller's size assertion.
    SoupMultipart* multipart = soup_multipart_new_from_message(headers, bytes);
    g_bytes_unref(bytes);
    soup_message_headers_unref(headers);
    if (!multipart) return parts;
    for (int i = 0; i < soup_multipart_get_length(multipart); ++i) {
        SoupMessageHeaders* partHeaders = nullptr;
        GBytes* partBody = nullptr;
        if (!soup_multipart_get_part(multipart, i, &partHeaders, &partBody)) continue;
        Part part;
        SoupMessageHeadersIter iter;
        soup_message_headers_iter_init(&iter, partHeaders);
        const char *name = nullptr, *value = nullptr;
        while (soup_message_headers_iter_next(&iter, &name, &value)) ++part.headers;
        char* disposition = nullptr;
        GHashTable* params = nullptr;
        // libsoup unquotes the disposition parameters, so name and filename are compared in
        // decoded form.
        if (soup_message_headers_get_content_disposition(partHeaders, &disposition, &params)) {
            if (const char* n = static_cast<const char*>(g_hash_table_lookup(params, "name"))) part.name = n;
            if (const char* f = static_cast<const char*>(g_hash_table_lookup(params, "filename"))) part.fileName = f;
            g_free(disposition);
            g_hash_table_destroy(params);
        }
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(partBody, &size));
        part.body.assign(data ? data : "", size);
        parts.push_back(std::move(part));
    }
    soup_multipart_free(multipart);
    return parts;
}

// Every part's header block read the strict way: lines ended by CRLF, no
// other CR or LF, each "Name: value". The header line counts, part by part;
// nothing for a block that breaks those rules.
std::optional<std::vector<int>> strictHeaderLines(const std::string& contentType, const std::string& body) {
    // Takes everything after "boundary=" as the boundary, as in "multipart/form-data;
    // boundary=abc", which gives the delimiter "--abc".
    const size_t at = contentType.find("boundary=");
    if (at == std::string::npos) return std::nullopt;
    const std::string delimiter = "--" + contentType.substr(at + 9);
    std::vector<int> counts;
    for (size_t start = body.find(delimiter); start != std::string::npos;) {
        start += delimiter.size();
        // "--" right after the delimiter marks the closing delimiter, so the parts end here.
        if (body.compare(start, 2, "--") == 0) break;
        if (body.compare(start, 2, "\r\n") != 0) return std::nullopt;
        start += 2;
        // A header block ends at its first blank line; with no blank line the body is rejected.
        const size_t end = body.find("\r\n\r\n", start);
        if (end == std::string::npos) return std::nullopt;
        int lines = 0;
        // Runs up to end + 2 so the last header's own CRLF is covered. For a block holding only
        // "Content-Disposition: form-data; name=\"a\"\r\n\r\n", the first eol is end itself,
        // giving one line.
        for (size_t line = start; line < end + 2;) {
            const size_t eol = body.find("\r\n", line);
            const std::string text = body.substr(line, eol - line);
            if (text.find_first_of("\r\n") != std::string::npos || text.find(": ") == std::string::npos) {
                return std::nullopt;
            }
            ++lines;
            line = eol + 2;
        }
        counts.push_back(lines);
        // The next delimiter must follow a CRLF; start skips that CRLF so it points at the "--".
        // With no further delimiter the loop ends and the counts so far are returned.
        start = body.find("\r\n" + delimiter, end);
        if (start != std::string::npos) start += 2;
    }
    return counts;
}

// The whole body of a request, streamed pieces read from disk.
std::string wholeBody(const http::Request& request) {
    // Requests with nothing streamed keep their whole body in `body`.
    if (request.streamedBody.empty()) return request.body;
    std::string out;
    for (const http::BodyPiece& piece : request.streamedBody) {
        if (piece.file.empty()) {
            out += piece.bytes;
        } else {
            std::string bytes;
            // A piece that names a file is read from disk, so the streamed upload is checked byte
            // for byte like the in-memory one.
            readWholeFile(piece.file, bytes);
            out += bytes;
        }
    }
    return out;
}

// A name a header can carry as it is: no quote, backslash, line break or
// byte outside printable ASCII.
bool plainName(const std::string& name) {
    // char may be signed, so bytes of 0x80 and above are negative and fail c >= 0x20, together
    // with control characters.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
    });
}

TEST_P(HostileAddresses, UploadFieldsStayTwoTextPartsBeforeTheFile) {
    const std::string& v = GetParam().bytes;
    test::TempFolder folder;
    // The expected body of the streamed part at the end of the test.
    const std::filesystem::path video = folder.write("clip.mov", "not really a video");
    // The page's two extra fields: one with the value after "key:", one with
    // no colon (its text is both name and value).
    const std::vector<std::string> page = {"http://127.0.0.1:8080/upload.aspx", "done", "k:" + v, v, "0", "0", "0", "0"};
    const std::optional<UploadOrder> order = readUploadOrder(page);
    ASSERT_TRUE(order);
    // Two files: one whose bytes are held in memory, one with no bytes and a path, which goes
    // through the streamed-body path.
    http::FilePart image{"file", "qex.jpg", "application/octet-stream", "JPEG bytes", {}};
    http::FilePart streamed{"file", "qex.mov", "application/octet-stream", {}, video};
    for (const http::FilePart& file : {image, streamed}) {
        SCOPED_TRACE(file.fileName);
        const http::Request request = http::multipartRequest(order->address, order->extraFields, {file});
        // The first entry of the page's list is the upload address, taken over unchanged.
        EXPECT_EQ(request.url, page[0]);
        const std::string body = wholeBody(request);
        const auto lines = strictHeaderLines(request.bodyContentType, body);
        ASSERT_TRUE(lines) << "a part's header block is broken:\n" << body.substr(0, 600);
        // One header line (Content-Disposition) for each text field, then two for the file part
        // (disposition and content type).
        std::vector<int> wantLines(order->extraFields.size(), 1);
        wantLines.push_back(2);
        EXPECT_EQ(*lines, wantLines);
        const std::vector<Part> parts = readParts(request.bodyContentType, body);
        ASSERT_EQ(parts.size(), order->extraFields.size() + 1) << "the parts of the body changed";
        size_t i = 0;
        for (const auto& [name, value] : order->extraFields) {
            SCOPED_TRACE("field " + std::to_string(i));
            EXPECT_EQ(parts[i].headers, 1) << "a name added header lines to its part";
            EXPECT_EQ(parts[i].body, value);
            EXPECT_FALSE(parts[i].name.empty());
            // Names holding other bytes may be escaped by the builder, so only a non-empty name is
            // required; plain names must come through exactly.
            if (plainName(name)) {
                EXPECT_EQ(parts[i].name, name);
            }
            EXPECT_TRUE(parts[i].fileName.empty());
            ++i;
        }
        EXPECT_EQ(parts.back().name, "file");
        EXPECT_EQ(parts.back().fileName, file.fileName);
        EXPECT_EQ(parts.back().headers, 2);
        EXPECT_EQ(parts.back().body, file.file.empty() ? file.bytes : "not really a video");
    }
}

// ---- Prepay XML ------------------------------------------------------------------------

struct XmlElement {
    std::string name, text;
    bool hasChildElements = false;
};

// The children of the root element; nothing when the text is not XML.
std::optional<std::vector<XmlElement>> readElements(const std::string& xml, std::string& rootName) {
    // NONET stops the parser from loading anything from the network; NOERROR and NOWARNING keep
    // hostile input from printing libxml diagnostics. Only a document that fails to parse gives
    // nullopt.
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "prepay.xml", nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    std::vector<XmlElement> out;
    xmlNodePtr root = xmlDocGetRootElement(doc);
    rootName = root ? reinterpret_cast<const char*>(root->name) : "";
    for (xmlNodePtr child = root ? root->children : nullptr; child; child = child->next) {
        // Skips text and comment nodes between elements, such as the newlines genPackage writes.
        if (child->type != XML_ELEMENT_NODE) continue;
        XmlElement element;
        element.name = reinterpret_cast<const char*>(child->name);
        for (xmlNodePtr inner = child->children; inner; inner = inner->next) {
            // A nested element means a value opened markup of its own.
            if (inner->type == XML_ELEMENT_NODE) element.hasChildElements = true;
        }
        // xmlNodeGetContent joins all descendant text with entities resolved, so "&lt;1&gt;" reads
        // back as "<1>"; the copy is released with xmlFree.
        xmlChar* content = xmlNodeGetContent(child);
        element.text = content ? reinterpret_cast<const char*>(content) : "";
        xmlFree(content);
        out.push_back(std::move(element));
    }
    xmlFreeDoc(doc);
    return out;
}

// Whether XML 1.0 can carry the text as it is: UTF-8 without the control
// characters XML leaves out.
bool xmlCarries(const std::string& text) {
    // Invalid UTF-8, and C0 controls other than tab, LF and CR, are outside XML 1.0's characters;
    // for such values only UTF-8 validity is checked below, not equality.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 && u != '\t' && u != '\n' && u != '\r';
    });
}

TEST_P(HostileAddresses, PrepayXmlKeepsItsElementsAndCarriesTheTexts) {
    const std::string& v = GetParam().bytes;
    auto handler = payRequsestHandler::make();
    handler->init("wxappid", "mch1");
    handler->setKey("merchantkey");
    // The same text goes into several fields with a fixed timestamp, so the harmless and hostile
    // builds differ only in that text.
    const auto build = [&](const std::string& text) {
        return handler->genPackage(handler->requestFields(text, "1", text, text, text, 1700000000));
    };
    std::string wantRoot, gotRoot;
    const auto want = readElements(build(kHarmless), wantRoot);
    ASSERT_TRUE(want);
    const std::string xml = build(v);
    const auto got = readElements(xml, gotRoot);
    ASSERT_TRUE(got) << "the request is not XML: " << xml.substr(0, 300);
    EXPECT_EQ(gotRoot, "xml");
    ASSERT_EQ(got->size(), want->size());
    // The texts as the parser read them, without the sign, so the sign can be recomputed from
    // exactly what a server would see.
    OrderedTexts sent;
    for (size_t i = 0; i < got->size(); ++i) {
        EXPECT_EQ((*got)[i].name, (*want)[i].name);
        EXPECT_FALSE((*got)[i].hasChildElements) << (*got)[i].name;
        if ((*got)[i].name != "sign") sent.set((*got)[i].name, (*got)[i].text);
    }
    for (const char* key : {"body", "out_trade_no", "notify_url", "attach"}) {
        const std::string text = sent.value(key);
        EXPECT_TRUE(g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) << key;
        if (xmlCarries(v)) {
            EXPECT_EQ(text, v) << key;
        }
    }
    // The server checks the sign over the texts it reads.
    EXPECT_EQ(got->back().name, "sign");
    // The sign has to match one computed over the parsed texts, so escaping must not change what
    // is signed.
    EXPECT_EQ(got->back().text, handler->createMd5Sign(sent));
}

// valueName gives each corpus entry a readable test name.
INSTANTIATE_TEST_SUITE_P(Corpus, HostileAddresses, ::testing::ValuesIn(hostileValues()), valueName);

// Harmless values come out as they always did.
TEST(HostileAddressesHarmless, BuildersWriteHarmlessValuesUnchanged) {
    // With an existing query the openid is joined with "&"; the next line shows "?" when there is
    // none.
    EXPECT_EQ(addressWithOpenId("http://h/login?from=page", "oAbc-123"), "http://h/login?from=page&openid=oAbc-123");
    EXPECT_EQ(addressWithOpenId("http://h/login", "oAbc"), "http://h/login?openid=oAbc");
    // Only the quotes become %22; "=" and "&" stay literal because the result is the whole query.
    EXPECT_EQ(alipayReturnAddress("http://h/r", "resultStatus=9000&memo=ok&success=\"true\""),
              "http://h/r?resultStatus=9000&memo=ok&success=%22true%22");
    auto handler = payRequsestHandler::make();
    handler->init("wxappid", "mch1");
    handler->setKey("k");
    // The expected output escapes <, >, &, " and ' as entities, keeps newline, tab and the Chinese
    // text as raw UTF-8, and puts one element on each line.
    OrderedTexts fields{{"body", "商品 <1> & \"2\"\n\tx"}, {"attach", "a'b"}};
    EXPECT_EQ(handler->genPackage(fields),
              "<xml>\n<body>商品 &lt;1&gt; &amp; &quot;2&quot;\n\tx</body>\n<attach>a&apos;b</attach>\n<sign>" +
                  handler->createMd5Sign(fields) + "</sign>\n</xml>");
}

}  // namespace
