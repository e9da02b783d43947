// A small static server for the demo site on 127.0.0.1, standing in for the
// site and for the Velmora service endpoints the app calls at start-up.
//   velmora-demo-server SITE_DIR PORT
#include <gio/gio.h>
#include <libsoup/soup.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* contentTypeFor(const std::string& path) {
    auto ends = [&](const char* s) { return path.size() >= strlen(s) && path.compare(path.size() - strlen(s), strlen(s), s) == 0; };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".css")) return "text/css";
    if (ends(".js")) return "application/javascript";
    if (ends(".png")) return "image/png";
    if (ends(".jpg") || ends(".jpeg")) return "image/jpeg";
    if (ends(".json")) return "application/json";
    if (ends(".ogg")) return "audio/ogg";
    if (ends(".webm")) return "video/webm";
    return "application/octet-stream";
}

void handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query, gpointer data) {
    const std::string root = static_cast<const char*>(data);
    std::string p = path ? path : "/";
    // The launch advertisement: one record, whose picture the next launch
    // shows for five seconds, linking to the news page.
    const char* type = query ? static_cast<const char*>(g_hash_table_lookup(query, "type")) : nullptr;
    if (p == "/api/Default.aspx" && type && std::strcmp(type, "image") == 0) {
        GUri* uri = soup_server_message_get_uri(msg);
        const std::string base = "http://127.0.0.1:" + std::to_string(g_uri_get_port(uri));
        const std::string body = "{\"Table\":[{\"iconurl\":\"" + base + "/ad.png\",\"remark\":\"5\",\"iconlink\":\"" +
                                 base + "/news.html\"}],\"Table1\":[{\"pagecount\":1}]}";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body.data(), body.size());
        return;
    }
    // The app record: answered with no records.
    if (p == "/Default.aspx" || p == "/api/Default.aspx") {
        const char* body = "{\"Table\":[],\"Table1\":[{\"pagecount\":0}]}";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/html", SOUP_MEMORY_COPY, body, strlen(body));
        return;
    }
    // The gallery page's uploads: answered with a short text.
    if (p == "/upload") {
        SoupMessageBody* request = soup_server_message_get_request_body(msg);
        const std::string body = "上传成功，收到 " + std::to_string(request ? request->length : 0) + " 字节";
        soup_server_message_set_status(msg, 200, nullptr);
        soup_server_message_set_response(msg, "text/plain; charset=utf-8", SOUP_MEMORY_COPY, body.data(), body.size());
        return;
    }
    if (p == "/" ) p = "/index.html";
    if (gchar* decoded = g_uri_unescape_string(p.c_str(), nullptr)) {
        p = decoded;
        g_free(decoded);
    }
    if (p.find("..") != std::string::npos) {
        soup_server_message_set_status(msg, 403, nullptr);
        return;
    }
    gchar* contents = nullptr;
    gsize length = 0;
    std::string file = root + p;
    if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) {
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
    std::printf("demo server on http://127.0.0.1:%s/\n", argv[2]);
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
