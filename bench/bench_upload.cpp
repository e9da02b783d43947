// Uploading a large video: the UploadImage path (the picked file streamed
// from disk in a multipart POST) next to a bare libsoup multipart POST that
// holds the whole file, to the same loopback sink in the same run, the arms
// interleaved after a warm-up round (medians compared). Prints the throughput
// ratio (bare time / our time) and each path's peak memory growth. The clip
// lives in a temporary folder removed at the end.
#include "pages/hw_one_page_view_controller.h"
#include "pages/images/page_images.h"
#include "pages/images/upload_commands.h"
#include "platform/gobject_ptr.h"
#include "support/main_loop.h"
#include "support/temp_folder.h"
#include "support/widget_render.h"

#include <benchmark/benchmark.h>

#include <libsoup/soup.h>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace velmora;
using namespace std::chrono_literals;

namespace {

constexpr size_t kFileBytes = 200u * 1024 * 1024;

// A loopback HTTP sink on its own thread: reads each request's body and
// throws it away (so the sink holds nothing), then answers "ok".
class DiscardingServer {
public:
    DiscardingServer() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 4);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~DiscardingServer() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
    size_t received() const { return received_; }
    size_t uploads() const { return uploads_; }

private:
    void serve() {
        while (!stop_) {
            int client = accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            handle(client);
            close(client);
        }
    }
    void handle(int client) {
        std::string head;
        char buffer[1 << 16];
        size_t bodyRead = 0;
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            head.append(buffer, static_cast<size_t>(n));
        }
        const size_t end = head.find("\r\n\r\n") + 4;
        bodyRead = head.size() - end;
        size_t length = 0;
        for (const char* key : {"Content-Length: ", "content-length: "}) {
            size_t at = head.find(key);
            if (at != std::string::npos) length = std::stoull(head.substr(at + std::strlen(key)));
        }
        while (bodyRead < length) {
            ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            bodyRead += static_cast<size_t>(n);
        }
        received_ = bodyRead;
        ++uploads_;
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(client, reply, sizeof reply - 1, 0);
    }
    int listener_ = -1;
    unsigned port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> received_{0};
    std::atomic<size_t> uploads_{0};
    std::thread thread_;
};

// A "Vm...:" line of /proc/self/status, in kB.
long statusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    }
    return 0;
}
long peakRssKb() { return statusKb("VmHWM:"); }
long currentRssKb() { return statusKb("VmRSS:"); }
// Starts a new peak from the present use.
void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct World {
    test::TempFolder folder;
    DiscardingServer server;
    std::filesystem::path video;
    std::shared_ptr<HwOnePageViewController> page = std::make_shared<HwOnePageViewController>();
    GObjectPtr<SoupSession> bareSession{soup_session_new()};

    World() {
        test::ensureGtk();
        video = folder.path() / "clip.mov";
        std::ofstream out(video, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) & 0xFF);
        for (size_t written = 0; written < kFileBytes; written += block.size()) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

    // Our path: the UploadImage command's picked-media upload.
    void ours() {
        UploadOrder order;
        order.address = server.url();
        order.replyFunction = "got";
        order.extraFields = {{"a", "1"}, {"b", "2"}};
        PageImages& images = page->images();
        const int before = images.uploadsSent;
        images.uploadPickedMedia(order, video);
        test::runUntil([&] { return images.uploadsSent == before + 1 && images.uploadsUnderWay == 0; }, 120s);
    }

    // The bare path: the whole file in memory in a libsoup multipart body.
    void bare() {
        gchar* contents = nullptr;
        gsize length = 0;
        g_file_get_contents(video.c_str(), &contents, &length, nullptr);
        GBytes* bytes = g_bytes_new_take(contents, length);
        SoupMultipart* multipart = soup_multipart_new(SOUP_FORM_MIME_TYPE_MULTIPART);
        soup_multipart_append_form_string(multipart, "a", "1");
        soup_multipart_append_form_string(multipart, "b", "2");
        soup_multipart_append_form_file(multipart, "file", "qex.mov", "application/octet-stream", bytes);
        g_bytes_unref(bytes);
        GObjectPtr<SoupMessage> message(soup_message_new_from_multipart(server.url().c_str(), multipart));
        soup_multipart_free(multipart);
        bool done = false;
        soup_session_send_and_read_async(
            bareSession.get(), message.get(), G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GBytes* reply = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                if (reply) g_bytes_unref(reply);
                *static_cast<bool*>(data) = true;
            },
            &done);
        test::runUntil([&] { return done; }, 120s);
    }
};

// The world lives until the end of main, which ends it (its folders, buses
// and windows go with it).
std::unique_ptr<World>& worldSlot() {
    static std::unique_ptr<World> w;
    return w;
}

World& world() {
    if (!worldSlot()) worldSlot() = std::make_unique<World>();
    return *worldSlot();
}

long oursGrowthKb = 0, bareGrowthKb = 0;

template <typename Run>
double timed(Run run, long& growthKb) {
    const long base = currentRssKb();
    resetPeakRss();
    const auto begin = std::chrono::steady_clock::now();
    run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    growthKb = std::max(growthKb, peakRssKb() - base);
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind("--rounds=", 0) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    World& w = world();
    // A warm-up round of both arms (not counted), then rounds in which the
    // arms alternate going first; medians compared.
    std::vector<double> oursTimes, bareTimes;
    for (int round = -1; round < rounds; ++round) {
        for (int arm = 0; arm < 2; ++arm) {
            const bool oursArm = (arm == 0) == (round % 2 == 0);
            long ignored = 0;
            long& growth = round < 0 ? ignored : (oursArm ? oursGrowthKb : bareGrowthKb);
            const size_t before = w.server.uploads();
            const double s = oursArm ? timed([&] { w.ours(); }, growth) : timed([&] { w.bare(); }, growth);
            if (w.server.uploads() != before + 1 || w.server.received() < kFileBytes) {
                std::fprintf(stderr, "error: the %s arm did not deliver the whole clip (%zu bytes received)\n",
                             oursArm ? "streamed" : "bare", w.server.received());
                worldSlot().reset();
                return 1;
            }
            if (round >= 0) (oursArm ? oursTimes : bareTimes).push_back(s);
        }
    }
    worldSlot().reset();
    const double ours = median(oursTimes), bare = median(bareTimes);
    std::printf("upload of %zu MB, %d interleaved rounds after a warm-up, medians: ours %.3f s (peak RSS growth %ld MB), "
                "bare %.3f s (peak RSS growth %ld MB)\n",
                kFileBytes >> 20, rounds, ours, oursGrowthKb / 1024, bare, bareGrowthKb / 1024);
    std::printf("targets: ratio >= 0.9, our peak RSS growth < 32 MB\n");
    std::printf("ratio: %.3f\n", bare / ours);
    benchmark::Shutdown();
    return 0;
}
