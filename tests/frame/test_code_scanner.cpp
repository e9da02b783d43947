/*
 * These tests check decoding, the capture session's running state, device discovery and the
 * scan-result rules. A generated QR code must decode the same from tightly packed grey rows,
 * padded rows, RGBA with transparent paper, a GdkTexture and a GdkPixbuf. Decoded bytes must
 * always come out as valid UTF-8. Only QR, EAN-13 and EAN-8 codes are reported: an interleaved 2
 * of 5 code that zbar itself reads is dropped. Invalid frames give an empty result instead of a
 * read out of bounds. The remaining tests cover when CodeCaptureSession delivers codes, how the
 * default video device is picked, how the first code decides what a scan does, and how the scan
 * line moves.
 */
#include "frame/code_scanner.h"

#include "support/code_images.h"
#include "support/temp_folder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <zbar.h>

using namespace velmora;
using velmora::test::GrayImage;

namespace {

// One byte per pixel with the stride equal to the width, so the rows are tightly packed.
std::vector<ScannedCode> scan(const GrayImage& image) {
    CodeScanner scanner;
    return scanner.scanGray(image.pixels.data(), image.width, image.height, image.width);
}

}  // namespace

#ifdef VELMORA_HAVE_QRENCODE
TEST(CodeScannerDecoding, QrCodeThroughEveryFrameKind) {
    const std::string text = "https://shop.example/item?id=42&from=qr";
    const GrayImage image = test::qrCodeImage(text);
    CodeScanner scanner;

    EXPECT_EQ(scanner.scanGray(image.pixels.data(), image.width, image.height, image.width),
              (std::vector<ScannedCode>{{CodeType::QR, text}}));

    // Rows padded beyond the picture's width.
    const int stride = image.width + 13;
    std::vector<std::uint8_t> padded(static_cast<std::size_t>(stride) * image.height, 0);
    for (int y = 0; y < image.height; ++y)
        std::copy_n(&image.pixels[static_cast<std::size_t>(y) * image.width], image.width, &padded[y * stride]);
    EXPECT_EQ(scanner.scanGray(padded.data(), image.width, image.height, stride).at(0).text, text);

    // RGBA whose paper is transparent black: transparent must read as white.
    auto rgba = test::toRgba(image, true);
    // The stride is 4 bytes per pixel. The scanner must treat transparent black as white paper, or
    // it would see a solid black square.
    EXPECT_EQ(scanner.scanRgba(rgba.data(), image.width, image.height, image.width * 4).at(0).text, text);

    GdkTexture* texture = test::toTexture(image);
    EXPECT_EQ(scanner.scanTexture(texture).at(0).text, text);
    g_object_unref(texture);

    auto opaque = test::toRgba(image, false);
    // gdk_pixbuf_new_from_data does not copy, and no destroy function is given. The pixbuf reads
    // opaque's buffer, which must outlive it.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(opaque.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width,
                                                 image.height, image.width * 4, nullptr, nullptr);
    EXPECT_EQ(scanner.scanPixbuf(pixbuf).at(0).text, text);
    g_object_unref(pixbuf);
}

TEST(CodeScannerDecoding, TextsComeOutAsValidUtf8) {
    const std::string chinese = "会员卡 No.7";
    auto codes = scan(test::qrCodeImage(chinese));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].text, chinese);

    // Older Chinese codes carry GB18030 (here GBK bytes of the same text).
    codes = scan(test::qrCodeImage("\xBB\xE1\xD4\xB1\xBF\xA8 No.7"));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].text, chinese);

    // Bytes of no known character set still give a text a label can show.
    codes = scan(test::qrCodeImage(std::string("\xff\xfe\x80 raw", 7)));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_TRUE(g_utf8_validate(codes[0].text.c_str(), static_cast<gssize>(codes[0].text.size()), nullptr));
    EXPECT_NE(codes[0].text.find("raw"), std::string::npos);

    // A long address in a QR code round-trips byte for byte.
    std::string longAddress = "https://example.com/path?q=";
    // Forty repeats make an address long enough to need a large QR version. It must still
    // round-trip byte for byte.
    for (int i = 0; i < 40; ++i) longAddress += "%E4%B8%AD&x" + std::to_string(i) + "=";
    codes = scan(test::qrCodeImage(longAddress, 3));
    ASSERT_EQ(codes.size(), 1u);
    EXPECT_EQ(codes[0].text, longAddress);
}
#endif

TEST(CodeScannerDecoding, EanBarsDrawnFromTheirTables) {
    // The reported type follows the digit count: the 13-digit inputs give EAN13 and the 8-digit
    // input gives EAN8.
    EXPECT_EQ(scan(test::eanImage("4006381333931")), (std::vector<ScannedCode>{{CodeType::EAN13, "4006381333931"}}));
    EXPECT_EQ(scan(test::eanImage("6901234567892")), (std::vector<ScannedCode>{{CodeType::EAN13, "6901234567892"}}));
    EXPECT_EQ(scan(test::eanImage("96385074")), (std::vector<ScannedCode>{{CodeType::EAN8, "96385074"}}));
}

TEST(CodeScannerDecoding, OtherCodeTypesAreNotReported) {
    const GrayImage i25 = test::interleaved2of5Image("12345670");
    // The picture is a good code: a scanner with zbar's defaults reads it.
    zbar::zbar_image_scanner_t* all = zbar::zbar_image_scanner_create();
    zbar::zbar_image_scanner_set_config(all, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::zbar_image_t* image = zbar::zbar_image_create();
    // Y800 is zbar's 8-bit grey format, which matches GrayImage's one byte per pixel. The nullptr
    // cleanup leaves the pixels owned by i25.
    zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image, i25.width, i25.height);
    zbar::zbar_image_set_data(image, i25.pixels.data(), i25.pixels.size(), nullptr);
    // A positive count means at least one symbol was found, and the first one must be I25. Only
    // then does the empty result below prove that the type is filtered out rather than unreadable.
    ASSERT_GT(zbar::zbar_scan_image(all, image), 0);
    EXPECT_EQ(zbar::zbar_symbol_get_type(zbar::zbar_image_first_symbol(image)), zbar::ZBAR_I25);
    zbar::zbar_image_destroy(image);
    zbar::zbar_image_scanner_destroy(all);

    EXPECT_TRUE(scan(i25).empty());
}

TEST(CodeScannerDecoding, BadOrEmptyFramesGiveNothing) {
    CodeScanner scanner;
    std::vector<std::uint8_t> white(100 * 100, 255);
    EXPECT_TRUE(scanner.scanGray(white.data(), 100, 100, 100).empty());
    // Each call is invalid in one way: null data, zero width, negative height, a stride shorter
    // than a row, an RGBA stride under width * 4, and sizes whose buffer (2^20 by 2^20) far
    // exceeds the 10,000 bytes given. Each must be rejected before any pixel is read.
    EXPECT_TRUE(scanner.scanGray(nullptr, 100, 100, 100).empty());
    EXPECT_TRUE(scanner.scanGray(white.data(), 0, 100, 100).empty());
    EXPECT_TRUE(scanner.scanGray(white.data(), 100, -1, 100).empty());
    EXPECT_TRUE(scanner.scanGray(white.data(), 100, 100, 99).empty());  // stride shorter than a row
    EXPECT_TRUE(scanner.scanRgba(white.data(), 50, 50, 100).empty());   // 4 bytes a pixel need 200
    EXPECT_TRUE(scanner.scanGray(white.data(), 1 << 20, 1 << 20, 1 << 20).empty());  // absurdly large
    EXPECT_TRUE(scanner.scanTexture(nullptr).empty());
    EXPECT_TRUE(scanner.scanPixbuf(nullptr).empty());
}

TEST(CodeCapture, FramesAreReadOnlyWhileRunning) {
    const GrayImage ean = test::eanImage("96385074");
    const std::vector<std::uint8_t> blank(ean.pixels.size(), 255);
    CodeCaptureSession session;
    std::vector<std::vector<ScannedCode>> deliveries;
    session.setCodesHandler([&](const std::vector<ScannedCode>& codes) { deliveries.push_back(codes); });

    // Frames are ignored until startRunning.
    session.handleGrayFrame(ean.pixels.data(), ean.width, ean.height, ean.width);
    EXPECT_TRUE(deliveries.empty());  // not started

    session.startRunning();
    session.handleGrayFrame(blank.data(), ean.width, ean.height, ean.width);
    EXPECT_TRUE(deliveries.empty());  // frames without a code are not delivered
    session.handleGrayFrame(ean.pixels.data(), ean.width, ean.height, ean.width);
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].at(0).text, "96385074");

    // A handler that throws is contained, and a handler that stops the
    // session stops further deliveries.
    session.setCodesHandler([&](const std::vector<ScannedCode>& codes) {
        deliveries.push_back(codes);
        session.stopRunning();
        throw std::runtime_error("boom");
    });
    session.handleGrayFrame(ean.pixels.data(), ean.width, ean.height, ean.width);
    session.handleGrayFrame(ean.pixels.data(), ean.width, ean.height, ean.width);
    EXPECT_EQ(deliveries.size(), 2u);
    EXPECT_FALSE(session.isRunning());
}

TEST(CodeCapture, DefaultVideoDevice) {
    test::TempFolder dev;
    std::string failure;
    // An empty folder gives an empty path and a failure message.
    EXPECT_TRUE(findDefaultVideoDevice(failure, dev.path()).empty());
    EXPECT_NE(failure.find("no video capture device"), std::string::npos);

    // "video" and "videox" have no number after the prefix and are skipped, leaving only "video10"
    // to choose.
    dev.write("video", "");
    dev.write("videox", "");
    dev.write("video10", "");
    EXPECT_EQ(findDefaultVideoDevice(failure, dev.path()).filename(), "video10");
    // Once "video2" is present it wins. The numbers are compared as numbers, because compared as
    // text "video10" would sort before "video2".
    dev.write("video2", "");
    EXPECT_EQ(findDefaultVideoDevice(failure, dev.path()).filename(), "video2");

    failure.clear();
    // A missing folder also gives an empty path with a failure set.
    EXPECT_TRUE(findDefaultVideoDevice(failure, dev.path() / "missing").empty());
    EXPECT_FALSE(failure.empty());

    // These machines have no camera: opening one says why.
    if (!std::filesystem::exists("/dev/video0")) {
        failure.clear();
        EXPECT_EQ(openDefaultCaptureSession(failure), nullptr);
        EXPECT_FALSE(failure.empty());
    }
}

TEST(ScanResults, AddressRule) {
    struct Case {
        const char* text;
        bool opens;
    } cases[] = {
        {"http://example.com/a", true},
        {"https://example.com/a", true},
        {"HTTPS://EXAMPLE.COM", true},
        {"Http://mixed.case", true},
        {"http://", true},
        {"see http://example.com", false},  // mentions an address, is not one
        {" http://example.com", false},
        {"httpx://example.com", false},
        {"http:/example.com", false},
        {"https:", false},
        {"ftp://example.com", false},
        {"mailto:someone@example.com", false},
        {"BEGIN:VCARD\nURL:http://example.com\nEND:VCARD", false},
        {"6901234567892", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(scannedTextOpensAsPage(c.text), c.opens) << c.text;
}

TEST(ScanResults, FirstCodeDecides) {
    using K = ScanResultKind;
    const ScannedCode web{CodeType::QR, "https://a.example/"};
    const ScannedCode other{CodeType::EAN13, "6901234567892"};
    const ScannedCode mention{CodeType::QR, "visit http://a.example/"};

    // With no codes, nothing happens, whether or not the page asked for the text.
    EXPECT_EQ(scanResultFor({}, false), (ScanResult{K::Ignore, ""}));
    EXPECT_EQ(scanResultFor({}, true), (ScanResult{K::Ignore, ""}));
    EXPECT_EQ(scanResultFor({web}, false), (ScanResult{K::OpenPage, web.text}));
    // Only the first code counts: a product code first gives an alert even with a web address
    // after it.
    EXPECT_EQ(scanResultFor({other, web}, false), (ScanResult{K::ShowAlert, other.text}));
    EXPECT_EQ(scanResultFor({mention}, false), (ScanResult{K::ShowAlert, mention.text}));
    // A page that asked for the text gets it, whatever it says.
    EXPECT_EQ(scanResultFor({other, web}, true), (ScanResult{K::Completion, other.text}));
    EXPECT_EQ(scanResultFor({web}, true), (ScanResult{K::Completion, web.text}));
}

TEST(ScanResults, LineRunsDownAndJumpsBack) {
    std::vector<double> ys;
    double y = 0;
    // 203 ticks from 0 with a height of 200. The line moves by 1 per tick and still sits at 200
    // itself. The next tick sends it back to 0, so ys[201] is 0 and ys[202] is 1.
    for (int tick = 0; tick < 203; ++tick) {
        ys.push_back(y);
        y = scanLineNextY(y, 200);
    }
    for (int i = 0; i <= 200; ++i) EXPECT_EQ(ys[i], i);
    EXPECT_EQ(ys[201], 0);
    EXPECT_EQ(ys[202], 1);
    // A frame that shrank below the line sends it back at once.
    EXPECT_EQ(scanLineNextY(150, 100), 0);
}
