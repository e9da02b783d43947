// A small static server for the demo site on 127.0.0.1, standing in for the
// site and for every service the app calls (docs/services.md describes each
// route; the DocsMatchCode tests hold that page against this file).
//   velmora-demo-server SITE_DIR PORT
// PORT 0 takes any free port; the first line printed names the address.
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// The types browsers need to use what a site serves: scripts as modules,
// fonts, icons and media. Anything unknown goes out as plain bytes.
const char* contentTypeFor(std::string_view path) {
    static constexpr std::pair<std::string_view, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".cjs", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".webmanifest", "application/manifest+json"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/markdown; charset=utf-8"},
        {".xml", "application/xml"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".avif", "image/avif"},
        {".ico", "image/x-icon"},
        {".bmp", "image/bmp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".wasm", "application/wasm"},
        {".pdf", "application/pdf"},
        {".mp3", "audio/mpeg"},
        {".ogg", "audio/ogg"},
        {".wav", "audio/wav"},
        {".mp4", "video/mp4"},
        {".webm", "video/webm"},
    };
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos) return "application/octet-stream";
    std::string extension(path.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [ext, type] : kTypes) {
        if (ext == extension) return type;
    }
    return "application/octet-stream";
}

void answer(SoupServerMessage* msg, const char* type, const std::string& body) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, type, SOUP_MEMORY_COPY, body.data(), body.size());
}

std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// The return pages of the logins and payments: a page that shows what
// arrived (the query the app appended, and for a POST the form's size).
void answerReturnPage(SoupServerMessage* msg, const std::string& title) {
    GUri* uri = soup_server_message_get_uri(msg);
    const char* query = g_uri_get_query(uri);
    std::string body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
                       "content=\"width=device-width\"><title>" + title + "</title></head><body><h1>" + title +
                       "</h1><p>" + htmlEscaped(query ? query : "(no query)") + "</p></body></html>";
    answer(msg, "text/html; charset=utf-8", body);
}

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
    const std::string root = static_cast<const char*>(data);
    const std::string requested = path ? path : "/";
    // The launch advertisement: one record, whose picture the next launch
    // shows for five seconds, linking to the news page.
    const char* type = query ? static_cast<const char*>(g_hash_table_lookup(query, "type")) : nullptr;
    if (requested == "/api/Default.aspx" && type && std::strcmp(type, "image") == 0) {
        GUri* uri = soup_server_message_get_uri(msg);
        const std::string base = "http://127.0.0.1:" + std::to_string(g_uri_get_port(uri));
        const std::string body = "{\"Table\":[{\"iconurl\":\"" + base + "/ad.png\",\"remark\":\"5\",\"iconlink\":\"" +
                                 base + "/news.html\"}],\"Table1\":[{\"pagecount\":1}]}";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
        return;
    }
    // The app record: answered with no records.
    if (requested == "/Default.aspx" || requested == "/api/Default.aspx") {
        const char* body = "{\"Table\":[],\"Table1\":[{\"pagecount\":0}]}";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body, strlen(body));
        return;
    }
    // Device registration and push binding: any JSON object; the app logs it
    // (and stops binding once one binding has been answered).
    if (requested == "/rest/portek/1.0/AddDeviceInfo.aspx" ||
        requested == "/rest/portek/1.0/EditGetuiUserRelationsInfo.aspx") {
        answer(msg, "application/json", "{\"status\":\"1\"}");
        return;
    }
    // Position uploads (GpsPostUrl): a JSON answer tells the app the positions
    // arrived, so it does not send them again.
    if (requested == "/gps") {
        answer(msg, "application/json", "{\"status\":\"1\"}");
        return;
    }
    // Login results (WeChat and QQ): the app posts the form here, and on a
    // 2xx answer loads the same address in the page.
    if (requested == "/login/wechat" || requested == "/login/qq") {
        answerReturnPage(msg, requested == "/login/qq" ? "QQ login" : "WeChat login");
        return;
    }
    // Payment return pages (return_url, WX_return_url), loaded by the page.
    if (requested == "/pay/alipay" || requested == "/pay/wechat") {
        answerReturnPage(msg, requested == "/pay/alipay" ? "Alipay paid" : "WeChat Pay paid");
        return;
    }
    // The gallery page's uploads: answered with a short text.
    if (requested == "/upload") {
        SoupMessageBody* request = soup_server_message_get_request_body(msg);
        const std::string body = "上传成功，收到 " + std::to_string(request ? request->length : 0) + " 字节";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, body.data(), body.size());
        return;
    }
    // The path arrives as the client escaped it ("/my%20icons/a.svg").
    // Escapes that do not decode, or decode to a NUL, are refused.
    char* unescaped = g_uri_unescape_string(requested.c_str(), nullptr);
    if (!unescaped) {
        soup_server_message_set_status(msg, 400, nullptr);
        return;
    }
    std::string p = unescaped;
    g_free(unescaped);
    if (p.empty() || p.front() != '/' || p.find("..") != std::string::npos) {
        soup_server_message_set_status(msg, 403, nullptr);
        return;
    }
    std::string file = root + p;
    if (g_file_test(file.c_str(), G_FILE_TEST_IS_DIR)) {
        if (p.back() != '/') {
            // A folder's pages link relative to the folder: send the browser
            // to the address with the slash, keeping the query.
            GUri* uri = soup_server_message_get_uri(msg);
            std::string location = requested + "/";
            if (const char* query = g_uri_get_query(uri)) location += std::string("?") + query;
            soup_server_message_set_redirect(msg, SOUP_STATUS_MOVED_PERMANENTLY, location.c_str());
            return;
        }
        p += "index.html";
        file += "index.html";
    }
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR) ||
        !g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
        soup_server_message_set_status(msg, 404, nullptr);
        return;
    }
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, contentTypeFor(p), SOUP_MEMORY_TAKE, contents, length);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SITE_DIR PORT\n", argv[0]);
        return 2;
    }
    SoupServer* server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server, nullptr, handle, argv[1], nullptr);
    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(std::atoi(argv[2])));
    if (!soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), &error)) {
        std::fprintf(stderr, "demo server: %s\n", error->message);
        return 1;
    }
    g_object_unref(address);
    g_object_unref(loopback);
    // The port actually bound (PORT 0 asks for any free one).
    GSList* uris = soup_server_get_uris(server);
    const int port = uris ? g_uri_get_port(static_cast<GUri*>(uris->data)) : std::atoi(argv[2]);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    std::printf("demo server on http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
