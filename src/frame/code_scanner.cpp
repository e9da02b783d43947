/*
 * Turns image frames of several pixel layouts into one packed byte of luminance per pixel and has
 * zbar, loaded on first use, read EAN-13, EAN-8, Code 128 and QR symbols from them, whose bytes
 * become UTF-8 text. Each scan entry point checks the frame's size, converts it (transparency
 * reads as white), and ends in Impl::scanPacked. The capture session's frame handlers do nothing
 * unless the session runs; where a frame is both shown and read, the preview goes first, and only
 * non-empty results reach the codes handler, with any exception it throws logged. The default
 * video device lookup, the opening of a capture session and the choice of what a scan leads to
 * also live here.
 */
#include "frame/code_scanner.h"

#include "frame/camera_capture_session.h"
#include "platform/runtime_library.h"
#include "platform/text_values.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <zbar.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <exception>
#include <optional>
#include <system_error>

// In C++ the zbar C interface lives in namespace zbar.
using namespace zbar;

namespace velmora {
namespace {

// Frames larger than this are refused rather than risking a huge copy.
constexpr long long kMaxFramePixels = 64LL * 1024 * 1024;

// Sizes are multiplied in 64 bits so that a large width and height cannot wrap. A negative stride,
// or one shorter than a row of pixels, is refused: a 640-pixel RGBA frame needs a stride of at
// least 2560.
bool frameSizeUsable(const void* pixels, int width, int height, int stride, int bytesPerPixel) {
    if (!pixels || width <= 0 || height <= 0) return false;
    if (static_cast<long long>(width) * height > kMaxFramePixels) return false;
    return static_cast<long long>(stride) >= static_cast<long long>(width) * bytesPerPixel;
}

// The weights add up to 256, so the shift divides by 256 and white stays at the top: (77 + 150 +
// 29) * 255 >> 8 = 255.
inline std::uint8_t luminance(unsigned r, unsigned g, unsigned b) {
    return static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
}

// Straight-alpha colour composited over white, as luminance.
inline std::uint8_t grayOverWhite(unsigned r, unsigned g, unsigned b, unsigned a) {
    unsigned y = luminance(r, g, b);
    // Blends the luminance with white by alpha, rounded: a = 255 gives (y * 255 + 127) / 255 = y,
    // and a = 0 gives (65025 + 127) / 255 = 255, white paper.
    return static_cast<std::uint8_t>((y * a + 255 * (255 - a) + 127) / 255);
}

// Any symbol type other than these four gives nullopt, and scanPacked drops that symbol.
std::optional<CodeType> codeTypeOf(zbar_symbol_type_t type) {
    switch (type) {
        case ZBAR_EAN13: return CodeType::EAN13;
        case ZBAR_EAN8: return CodeType::EAN8;
        case ZBAR_CODE128: return CodeType::Code128;
        case ZBAR_QRCODE: return CodeType::QR;
        default: return std::nullopt;
    }
}

// The text of a code's bytes: UTF-8 as it is (what nearly every generator
// writes), else GB18030 (older Chinese codes), else ISO-8859-1 (the QR
// default), which takes any bytes.
std::string textOfCodeBytes(std::string_view bytes) {
    // Valid UTF-8 is taken as it stands; only other bytes go through the conversions below.
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
    for (const char* charset : {"GB18030", "ISO-8859-1"}) {
        gsize written = 0;
        char* converted = g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", charset, nullptr,
                                    &written, nullptr);
        if (converted) {
            std::string text(converted, written);
            g_free(converted);
            if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
        }
    }
    // When neither conversion gives valid UTF-8, invalid sequences are replaced, so the result is
    // valid UTF-8 in every case.
    char* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    return text;
}


// zbar and what it brings (libv4l, libdbus, libjpeg) are opened the first
// time a code is read, not at every start of the app.
#define VELMORA_ZBAR_FUNCTIONS(X)    \
    X(zbar_image_scanner_create)     \
    X(zbar_image_scanner_destroy)    \
    X(zbar_image_scanner_set_config) \
    X(zbar_image_create)             \
    X(zbar_image_destroy)            \
    X(zbar_image_set_format)         \
    X(zbar_image_set_size)           \
    X(zbar_image_set_data)           \
    X(zbar_scan_image)               \
    X(zbar_image_first_symbol)       \
    X(zbar_symbol_next)              \
    X(zbar_symbol_get_type)          \
    X(zbar_symbol_get_data)          \
    X(zbar_symbol_get_data_length)

struct ZbarLibrary {
#define VELMORA_ZBAR_ENTRY(name) decltype(&::zbar::name) name = nullptr;
    VELMORA_ZBAR_FUNCTIONS(VELMORA_ZBAR_ENTRY)
#undef VELMORA_ZBAR_ENTRY
};

// The loaded library, or nullptr (logged once) when it is not there.
const ZbarLibrary* zbarLibrary() {
    // A function-local static: the library is loaded, or found missing, once for the whole
    // process; every later call returns the same pointer, null when loading failed.
    static const std::unique_ptr<ZbarLibrary> library =
        loadRuntimeTable<ZbarLibrary>(VELMORA_ZBAR_LIBRARY, "code scanner", [](ZbarLibrary& table) {
#define VELMORA_ZBAR_SLOT(name) VELMORA_RUNTIME_SYMBOL(table, name),
            return RuntimeSymbols{VELMORA_ZBAR_FUNCTIONS(VELMORA_ZBAR_SLOT)};
#undef VELMORA_ZBAR_SLOT
        });
    return library.get();
}

}  // namespace

// When the library is missing, `scanner` stays null; scanPacked then returns no codes, and the
// destructor skips the destroy call.
struct CodeScanner::Impl {
    const ZbarLibrary* zbar = zbarLibrary();
    zbar_image_scanner_t* scanner = nullptr;

    Impl() {
        if (!zbar) return;  // nothing is read; the loader said why
        scanner = zbar->zbar_image_scanner_create();
        // Symbology 0 addresses them all: switch everything off, then on
        // only the four kinds the screen reads.
        zbar->zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
        for (zbar_symbol_type_t t : {ZBAR_EAN13, ZBAR_EAN8, ZBAR_CODE128, ZBAR_QRCODE})
            zbar->zbar_image_scanner_set_config(scanner, t, ZBAR_CFG_ENABLE, 1);
        // zbar's own guess of a QR code's character set reads short UTF-8
        // Chinese as Shift-JIS; take the bytes and decode them ourselves.
        zbar->zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
    }
    ~Impl() {
        if (scanner) zbar->zbar_image_scanner_destroy(scanner);
    }

    // `gray` is packed: width bytes per row.
    std::vector<ScannedCode> scanPacked(const std::vector<std::uint8_t>& gray, int width, int height) {
        // The pixel data is handed to zbar without a cleanup function, so `gray` stays owned here;
        // the image is destroyed before this function returns, while `gray` still exists.
        std::vector<ScannedCode> codes;
        if (!scanner) return codes;
        zbar_image_t* image = zbar->zbar_image_create();
        // Y800 is zbar's layout of one byte of gray per pixel with no row padding, which is why
        // every caller packs its rows to `width` bytes first.
        zbar->zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
        zbar->zbar_image_set_size(image, static_cast<unsigned>(width), static_cast<unsigned>(height));
        zbar->zbar_image_set_data(image, gray.data(), gray.size(), nullptr);
        // A negative result is an error and gives no codes; zero symbols found is not an error and
        // simply gives an empty list.
        if (zbar->zbar_scan_image(scanner, image) < 0) {
            g_warning("code scanner: the frame could not be decoded");
        } else {
            for (const zbar_symbol_t* s = zbar->zbar_image_first_symbol(image); s; s = zbar->zbar_symbol_next(s)) {
                auto type = codeTypeOf(zbar->zbar_symbol_get_type(s));
                if (!type) continue;
                const char* data = zbar->zbar_symbol_get_data(s);
                const unsigned length = zbar->zbar_symbol_get_data_length(s);
                // A symbol with null data becomes an empty string instead of a view of a null
                // pointer.
                codes.push_back({*type, textOfCodeBytes(data ? std::string_view(data, length) : std::string_view())});
            }
        }
        zbar->zbar_image_destroy(image);
        return codes;
    }
};

// Every CodeScanner creates its own zbar scanner with its own configuration; the loaded library is
// shared.
CodeScanner::CodeScanner() : impl_(std::make_unique<Impl>()) {}
CodeScanner::~CodeScanner() = default;

std::vector<ScannedCode> CodeScanner::scanGray(const std::uint8_t* pixels, int width, int height, int stride) {
    if (!frameSizeUsable(pixels, width, height, stride, 1)) {
        g_warning("code scanner: unusable gray frame %dx%d (stride %d)", width, height, stride);
        return {};
    }
    // The rows are copied to drop the stride's padding: with width 3 and stride 4, bytes 0 to 2 of
    // each 4-byte row are kept.
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        std::copy_n(pixels + static_cast<std::size_t>(y) * stride, width, gray.data() + static_cast<std::size_t>(y) * width);
    return impl_->scanPacked(gray, width, height);
}

std::vector<ScannedCode> CodeScanner::scanRgba(const std::uint8_t* pixels, int width, int height, int stride) {
    if (!frameSizeUsable(pixels, width, height, stride, 4)) {
        g_warning("code scanner: unusable RGBA frame %dx%d (stride %d)", width, height, stride);
        return {};
    }
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = gray.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x, row += 4) out[x] = grayOverWhite(row[0], row[1], row[2], row[3]);
    }
    return impl_->scanPacked(gray, width, height);
}

std::vector<ScannedCode> CodeScanner::scanTexture(GdkTexture* texture) {
    if (!texture) {
        g_warning("code scanner: no texture");
        return {};
    }
    const int width = gdk_texture_get_width(texture);
    const int height = gdk_texture_get_height(texture);
    // A texture has no pixel pointer or stride of its own, so the texture stands in for the
    // pointer and `width * 4` for the stride; in effect only the width, the height and the pixel
    // limit are checked.
    if (!frameSizeUsable(texture, width, height, width * 4, 4)) {
        g_warning("code scanner: unusable texture %dx%d", width, height);
        return {};
    }
    // Downloaded as premultiplied native-endian ARGB words.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint32_t> argb(static_cast<std::size_t>(width) * height);
    gdk_texture_download(texture, reinterpret_cast<guchar*>(argb.data()), stride);
    std::vector<std::uint8_t> gray(argb.size());
    for (std::size_t i = 0; i < argb.size(); ++i) {
        const std::uint32_t p = argb[i];
        const unsigned a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        // The colour is already multiplied by alpha, so adding 255 - a puts it over white; min
        // keeps the sum in a byte. A transparent pixel, where a = 0, gives 0 + 255 = 255.
        gray[i] = static_cast<std::uint8_t>(std::min(255u, luminance(r, g, b) + (255 - a)));
    }
    return impl_->scanPacked(gray, width, height);
}

std::vector<ScannedCode> CodeScanner::scanPixbuf(GdkPixbuf* pixbuf) {
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
        g_warning("code scanner: unusable pixbuf");
        return {};
    }
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const std::uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
    // An alpha pixbuf needs at least four channels, one without at least three, so that row[3] or
    // row[2] is never read past the pixel. `channels` is also the step from one pixel to the next.
    if (channels < (alpha ? 4 : 3) || !frameSizeUsable(pixels, width, height, stride, channels)) {
        g_warning("code scanner: unusable pixbuf %dx%d", width, height);
        return {};
    }
    std::vector<std::uint8_t> gray(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = gray.data() + static_cast<std::size_t>(y) * width;
        for (int x = 0; x < width; ++x, row += channels)
            out[x] = alpha ? grayOverWhite(row[0], row[1], row[2], row[3]) : luminance(row[0], row[1], row[2]);
    }
    return impl_->scanPacked(gray, width, height);
}

// ---------------------------------------------------------------------------

namespace {

// Calls a handler of the screen's; what it throws is logged, never let
// through the main loop.
template <typename Handler, typename Argument>
void callHandler(const Handler& handler, const Argument& argument, const char* what) {
    // A handler's exception never reaches the main loop; it is logged with `what`, and the frame
    // is over.
    try {
        handler(argument);
    } catch (const std::exception& e) {
        g_warning("code scanner: %s failed: %s", what, e.what());
    } catch (...) {
        g_warning("code scanner: %s failed", what);
    }
}

}  // namespace

void CodeCaptureSession::deliver(std::vector<ScannedCode> codes) {
    // Frames in which nothing was read do not call the handler.
    if (codes.empty() || !handler_) return;
    // A handler may drop the session (the screen goes away): keep our own copy.
    CodesHandler handler = handler_;
    callHandler(handler, codes, "handling a read code");
}

void CodeCaptureSession::showPreview(GdkTexture* picture) {
    if (!preview_ || !picture) return;
    PreviewHandler preview = preview_;
    callHandler(preview, picture, "showing a frame");
}

void CodeCaptureSession::handleGrayFrame(const std::uint8_t* pixels, int width, int height, int stride) {
    if (running_) deliver(scanner_.scanGray(pixels, width, height, stride));
}

void CodeCaptureSession::handleFrame(GdkTexture* texture) {
    if (!running_) return;
    // The frame is shown before it is decoded, so the preview does not wait for the scan.
    showPreview(texture);
    deliver(scanner_.scanTexture(texture));
}

void CodeCaptureSession::handlePictureFrame(GdkTexture* picture, const std::uint8_t* rgba, int width, int height,
                                            int stride) {
    if (!running_) return;
    showPreview(picture);
    deliver(scanner_.scanRgba(rgba, width, height, stride));
}

void CodeCaptureSession::handlePreviewFrame(GdkTexture* picture) {
    if (running_) showPreview(picture);
}

void CodeCaptureSession::handleFrame(GdkPixbuf* pixbuf) {
    if (running_) deliver(scanner_.scanPixbuf(pixbuf));
}

std::filesystem::path findDefaultVideoDevice(std::string& failure, const std::filesystem::path& devices) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path best;
    long bestNumber = LONG_MAX;
    // A directory that cannot be read, or an error partway through, ends the loop; an empty result
    // then reports the failure below.
    for (fs::directory_iterator it(devices, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // A plain "video" with no number, and every other name, is skipped.
        if (name.rfind("video", 0) != 0 || name.size() == 5) continue;
        const std::string digits = name.substr(5);
        if (!std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
        // Ten digits or more could overflow stol, so they rank just below the starting LONG_MAX:
        // such a device is taken only when there is no smaller number. With video2 and video10,
        // video2 wins; "video01" reads as 1.
        const long number = digits.size() > 9 ? LONG_MAX - 1 : std::stol(digits);
        if (number < bestNumber) {
            bestNumber = number;
            best = it->path();
        }
    }
    // `failure` is written only when nothing was found; a device that was found leaves it as it
    // was.
    if (best.empty()) failure = "no video capture device under " + devices.string();
    return best;
}

std::unique_ptr<CodeCaptureSession> openDefaultCaptureSession(std::string& failure) {
    const auto device = findDefaultVideoDevice(failure);
    if (device.empty()) return nullptr;
    // The default options are used: RGBA frames read for codes, no recording.
    return CameraCaptureSession::open("v4l2src device=" + device.string(), failure);
}

bool scannedTextOpensAsPage(std::string_view text) {
    return textStartsWithIgnoringAsciiCase(text, "http://") || textStartsWithIgnoringAsciiCase(text, "https://");
}

ScanResult scanResultFor(const std::vector<ScannedCode>& codes, bool hasCompletionHandler) {
    // With no codes, the result is the default one, Ignore with empty text.
    if (codes.empty()) return {};
    const std::string& text = codes.front().text;
    if (hasCompletionHandler) return {ScanResultKind::Completion, text};
    if (scannedTextOpensAsPage(text)) return {ScanResultKind::OpenPage, text};
    return {ScanResultKind::ShowAlert, text};
}

}  // namespace velmora
