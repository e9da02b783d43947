#pragma once
// Small, deterministic pictures of codes for scanner tests: QR codes made with
// libqrencode, and EAN-13, EAN-8 and interleaved 2-of-5 bars drawn from their
// encoding tables. Black on white, with quiet zones.
#include <cstdint>
#include <string>
#include <vector>

typedef struct _GdkTexture GdkTexture;

namespace velmora::test {

struct GrayImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width bytes per row, 0 black … 255 white
};

#ifdef VELMORA_HAVE_QRENCODE
// A QR code of the bytes of `text`, `scale` pixels per module.
GrayImage qrCodeImage(const std::string& text, int scale = 4);
#endif

// `digits` must be 13 (EAN-13) or 8 (EAN-8) digits with a valid check digit.
GrayImage eanImage(const std::string& digits, int moduleWidth = 3, int height = 80);
// Interleaved 2-of-5 of an even number of digits (a code the scanner must not report).
GrayImage interleaved2of5Image(const std::string& digits, int narrow = 3, int height = 80);

// The picture as RGBA bytes (straight alpha); white pixels become fully
// transparent when `transparentPaper`.
std::vector<std::uint8_t> toRgba(const GrayImage& image, bool transparentPaper);
// The picture as a GdkTexture (new reference).
GdkTexture* toTexture(const GrayImage& image);

}  // namespace velmora::test
