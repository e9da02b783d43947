#pragma once
// Reading QR codes and the bar codes EAN-13, EAN-8 and Code 128 from image
// frames, and what the scanner screen does with what it read. Frames come
// from a camera where there is one, or are handed in (tests, still images);
// a machine without a video device has no camera, and says so.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GdkTexture GdkTexture;
typedef struct _GdkPixbuf GdkPixbuf;

namespace velmora {

enum class CodeType { EAN13, EAN8, Code128, QR };

struct ScannedCode {
    CodeType type = CodeType::QR;
    std::string text;  // always valid UTF-8
    bool operator==(const ScannedCode&) const = default;
};

// Decodes frames. Only the four code types above are looked for; anything
// else in the picture is not reported. Bad frames (null, zero or
// inconsistent sizes) give no codes and a warning, never a crash.
class CodeScanner {
public:
    CodeScanner();
    ~CodeScanner();
    CodeScanner(const CodeScanner&) = delete;
    CodeScanner& operator=(const CodeScanner&) = delete;

    // 8-bit luminance, `stride` bytes per row.
    std::vector<ScannedCode> scanGray(const std::uint8_t* pixels, int width, int height, int stride);
    // 8-bit R, G, B, A per pixel, straight (not premultiplied) alpha; a
    // transparent pixel reads as white paper.
    std::vector<ScannedCode> scanRgba(const std::uint8_t* pixels, int width, int height, int stride);
    std::vector<ScannedCode> scanTexture(GdkTexture* texture);
    std::vector<ScannedCode> scanPixbuf(GdkPixbuf* pixbuf);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// Capture

// A capture session: while it runs, every frame handed to it is shown to the
// preview handler and then decoded, and each frame with at least one code
// goes to the codes handler, on the main loop, inside handleFrame. Stopped,
// it drops frames (so a preview keeps the last picture shown).
class CodeCaptureSession {
public:
    using CodesHandler = std::function<void(const std::vector<ScannedCode>&)>;
    using PreviewHandler = std::function<void(GdkTexture* picture)>;

    virtual ~CodeCaptureSession() = default;

    void setCodesHandler(CodesHandler handler) { handler_ = std::move(handler); }
    void setPreviewHandler(PreviewHandler handler) { preview_ = std::move(handler); }
    virtual void startRunning() { running_ = true; }
    virtual void stopRunning() { running_ = false; }
    bool isRunning() const { return running_; }

    void handleGrayFrame(const std::uint8_t* pixels, int width, int height, int stride);
    void handleFrame(GdkTexture* texture);
    void handleFrame(GdkPixbuf* pixbuf);
    // A camera frame: `picture` for the preview, the same frame as 8-bit
    // R, G, B, A pixels for the decoder.
    void handlePictureFrame(GdkTexture* picture, const std::uint8_t* rgba, int width, int height, int stride);
    // A camera frame that is only shown (a photo camera reads no codes).
    void handlePreviewFrame(GdkTexture* picture);

private:
    void deliver(std::vector<ScannedCode> codes);
    void showPreview(GdkTexture* picture);

    CodeScanner scanner_;
    CodesHandler handler_;
    PreviewHandler preview_;
    bool running_ = false;
};

// The default video capture device: the first "video<N>" under `devices`
// (lowest N). When there is none, `failure` says so and the path is empty.
std::filesystem::path findDefaultVideoDevice(std::string& failure,
                                             const std::filesystem::path& devices = "/dev");

// Opens a capture session on the default camera. Null, with `failure`
// describing why, when the machine has no camera or its frames cannot be
// captured here.
using CaptureSessionOpener = std::function<std::unique_ptr<CodeCaptureSession>(std::string& failure)>;
std::unique_ptr<CodeCaptureSession> openDefaultCaptureSession(std::string& failure);

// ---------------------------------------------------------------------------
// Results

// Scanned text opens as a page only when it starts with "http://" or
// "https://", in any case: a text that merely mentions an address (a vCard,
// "see http://...") is shown, not loaded.
bool scannedTextOpensAsPage(std::string_view text);

enum class ScanResultKind {
    Ignore,      // nothing was read
    Completion,  // the screen was opened by a page that wants the text back
    OpenPage,    // open the text as a web page
    ShowAlert,   // show the text
};

struct ScanResult {
    ScanResultKind kind = ScanResultKind::Ignore;
    std::string text;  // the first code's text
    bool operator==(const ScanResult&) const = default;
};

// The first code decides: with a completion callback it goes back whatever it
// says; otherwise an address opens as a page and anything else is shown.
ScanResult scanResultFor(const std::vector<ScannedCode>& codes, bool hasCompletionHandler);

// One step of the scanning line (every 0.01 s): down one point, and back to
// the top on the step after it reached the frame's height.
inline double scanLineNextY(double y, double frameHeight) { return y >= frameHeight ? 0 : y + 1; }

}  // namespace velmora
