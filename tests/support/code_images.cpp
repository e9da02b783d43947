/*
 * Draws small barcode and QR pictures as grayscale images for scanner tests, and converts them to
 * RGBA bytes or a GDK texture. For barcodes, a public builder first spells the code out as a
 * string of modules. The runs helper turns that string into pixel widths. barsImage then paints
 * those widths as alternating bars and spaces. The QR builder paints modules from libqrencode's
 * matrix directly. toRgba and toTexture can turn any of these images into something a test can
 * feed to the scanner.
 */
#include "support/code_images.h"

#include <gdk/gdk.h>
#ifdef VELMORA_HAVE_QRENCODE
#include <qrencode.h>
#endif

#include <stdexcept>

namespace velmora::test {
namespace {

// Paints a row pattern of modules ('1' black) into a picture with a quiet
// zone of `quiet` modules on each side.
GrayImage barsImage(const std::vector<int>& widths, bool startsBlack, int height, int quietPixels) {
    int total = 0;
    for (int w : widths) total += w;
    GrayImage image;
    image.width = total + 2 * quietPixels;
    image.height = height;
    image.pixels.assign(static_cast<std::size_t>(image.width) * height, 255);
    int x = quietPixels;
    bool black = startsBlack;
    for (int w : widths) {
        if (black)
            for (int y = 0; y < height; ++y)
                for (int i = 0; i < w; ++i) image.pixels[static_cast<std::size_t>(y) * image.width + x + i] = 0;
        x += w;
        black = !black;
    }
    return image;
}

// Run lengths of a module string ("10111" → 1,1,3), starting with its first module.
std::vector<int> runs(const std::string& modules, int moduleWidth) {
    std::vector<int> widths;
    for (std::size_t i = 0; i < modules.size();) {
        std::size_t j = i;
        while (j < modules.size() && modules[j] == modules[i]) ++j;
        widths.push_back(static_cast<int>(j - i) * moduleWidth);
        i = j;
    }
    return widths;
}

const char* const kLeftOdd[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                  "0110001", "0101111", "0111011", "0110111", "0001011"};
const char* const kRight[10] = {"1110010", "1100110", "1101100", "1000010", "1011100",
                                "1001110", "1010000", "1000100", "1001000", "1110100"};
// Which of the six left digits of an EAN-13 use even parity, by the first digit.
const char* const kParity[10] = {"LLLLLL", "LLGLGG", "LLGGLG", "LLGGGL", "LGLLGG",
                                 "LGGLLG", "LGGGLL", "LGLGLG", "LGLGGL", "LGGLGL"};

std::string leftCode(int digit, bool even) {
    if (!even) return kLeftOdd[digit];
    // Even parity is the right-hand code read backwards.
    std::string r = kRight[digit];
    return std::string(r.rbegin(), r.rend());
}

}  // namespace

#ifdef VELMORA_HAVE_QRENCODE
// Version 0 lets libqrencode pick the smallest symbol, at error-correction level M. The side
// length is (modules + 8) × scale. For example, a 21-module code at scale 4 is (21 + 8) × 4 = 116
// pixels.
GrayImage qrCodeImage(const std::string& text, int scale) {
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                     0, QR_ECLEVEL_M);
    if (!code) throw std::runtime_error("qrencode failed");
    const int quiet = 4;
    GrayImage image;
    image.width = image.height = (code->width + 2 * quiet) * scale;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 255);
    for (int my = 0; my < code->width; ++my)
        for (int mx = 0; mx < code->width; ++mx) {
            // In libqrencode's matrix, bit 0 of each byte marks a dark module; the other bits are
            // ignored here.
            if (!(code->data[my * code->width + mx] & 1)) continue;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    image.pixels[static_cast<std::size_t>((my + quiet) * scale + dy) * image.width +
                                 (mx + quiet) * scale + dx] = 0;
        }
    QRcode_free(code);
    return image;
}
#endif

// The module string always starts with "101" and ends with "101", so runs() begins with a bar and
// startsBlack is true. EAN-13 gives 3+42+5+42+3 = 95 modules; EAN-8 gives 3+28+5+28+3 = 67
// modules. The quiet zone is 11 modules wide on each side. Any length other than 8 or 13 throws;
// digits.at throws past the end.
GrayImage eanImage(const std::string& digits, int moduleWidth, int height) {
    std::string modules = "101";
    auto d = [&](std::size_t i) { return digits.at(i) - '0'; };
    if (digits.size() == 13) {
        // The first EAN-13 digit is not drawn itself. It only picks each left digit's parity
        // through kParity.
        const char* parity = kParity[d(0)];
        for (int i = 1; i <= 6; ++i) modules += leftCode(d(i), parity[i - 1] == 'G');
        modules += "01010";
        for (int i = 7; i <= 12; ++i) modules += kRight[d(i)];
    } else if (digits.size() == 8) {
        for (int i = 0; i < 4; ++i) modules += leftCode(d(i), false);
        modules += "01010";
        for (int i = 4; i < 8; ++i) modules += kRight[d(i)];
    } else {
        throw std::invalid_argument("EAN needs 8 or 13 digits");
    }
    modules += "101";
    return barsImage(runs(modules, moduleWidth), true, height, 11 * moduleWidth);
}

// Each pair of digits makes five bars from the first digit's pattern and five spaces from the
// second's, interleaved. A wide element is three narrow ones. With an odd count, the loop stops
// before the last digit. The quiet zone is 12 narrow widths on each side.
GrayImage interleaved2of5Image(const std::string& digits, int narrow, int height) {
    static const char* const kWidths[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                            "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
    const int wide = narrow * 3;
    std::vector<int> widths = {narrow, narrow, narrow, narrow};  // start: bar, space, bar, space
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        const char* bars = kWidths[digits[i] - '0'];
        const char* spaces = kWidths[digits[i + 1] - '0'];
        for (int k = 0; k < 5; ++k) {
            widths.push_back(bars[k] == 'w' ? wide : narrow);
            widths.push_back(spaces[k] == 'w' ? wide : narrow);
        }
    }
    widths.insert(widths.end(), {wide, narrow, narrow});  // stop: wide bar, space, bar
    return barsImage(widths, true, height, 12 * narrow);
}

// A pixel of 0 becomes (0,0,0,255). A pixel of 255 becomes (255,255,255,255), or (0,0,0,0) with
// transparentPaper. Gray values keep full alpha.
std::vector<std::uint8_t> toRgba(const GrayImage& image, bool transparentPaper) {
    std::vector<std::uint8_t> rgba(image.pixels.size() * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint8_t v = image.pixels[i];
        rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = v;
        rgba[i * 4 + 3] = (transparentPaper && v == 255) ? 0 : 255;
    }
    if (transparentPaper)  // colour under transparent pixels must not matter
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            if (rgba[i * 4 + 3] == 0) rgba[i * 4 + 0] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 0;
    return rgba;
}

GdkTexture* toTexture(const GrayImage& image) {
    std::vector<std::uint8_t> rgba = toRgba(image, false);
    // g_bytes_new copies the vector, so the GBytes outlives rgba. The texture holds its own
    // reference, which is why ours is dropped right after.
    GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
    GdkTexture* texture = gdk_memory_texture_new(image.width, image.height, GDK_MEMORY_R8G8B8A8, bytes,
                                                 static_cast<gsize>(image.width) * 4);
    g_bytes_unref(bytes);
    return texture;
}

}  // namespace velmora::test
