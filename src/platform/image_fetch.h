#pragma once
// Opening an image a page names as a stream: http and https through the
// app's HTTP client (the whole body, within the client's time-out and the
// image size limit), data: addresses decoded in place; any other
// scheme (file: and the like) fails, so a page cannot make the app read local
// files.
#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <string>

namespace velmora {

// `stream` (borrowed; null on failure, with a reason for the log). Answers
// later, on the main loop, once; not at all after `cancellable` is cancelled.
using ImageStreamAnswer = std::function<void(GInputStream* stream, const std::string& failure)>;
void openImageStream(const std::string& address, GCancellable* cancellable, ImageStreamAnswer done);

}  // namespace velmora

#include <gdk/gdk.h>

#include <optional>
#include <string_view>

namespace velmora {

// The whole bytes of an image by the same rules. Answers later, once; not at
// all after `cancellable` is cancelled.
using ImageBytesAnswer = std::function<void(std::optional<std::string> bytes, const std::string& failure)>;
void fetchImageBytes(const std::string& address, GCancellable* cancellable, ImageBytesAnswer done);

// Writes `bytes` into `folder` under a new name "<stem>-N.<extension>" that
// no file has yet (never overwriting one), written once whatever the number
// of names already taken. The path, or nothing (logged).
std::optional<std::filesystem::path> saveUnderNewName(const std::filesystem::path& folder, const std::string& stem,
                                                      const std::string& extension, const std::string& bytes);

// The file extension of image bytes by the signature of their format ("png",
// "jpg", "gif", "webp", "bmp", "tiff", "ico", "avif", "svg"), read from their
// first bytes only; nothing when they start as none of these. Whether the
// image decodes is another question (decodeImageBytes).
std::optional<std::string> imageExtensionOf(std::string_view bytes);

// Image bytes from a server or a page decoded by GDK's readers (on any
// thread) into a new texture, or null with the reason in `failure`. A PNG
// whose chunks do not run to its end chunk (a download cut off) is refused
// before decoding: GDK's PNG reader keeps the rows it had allocated for a PNG
// that ends early.
GdkTexture* decodeImageBytes(std::string_view bytes, std::string* failure = nullptr);
// Whether `bytes` start with the PNG signature.
bool hasPngSignature(std::string_view bytes);
// Whether `bytes` start as a PNG but end before its end chunk.
bool isCutOffPng(std::string_view bytes);

}  // namespace velmora
