#pragma once
// A GInputStream that reads a list of pieces one after the other: bytes held
// in memory and files read from disk as the reader asks (a request body that
// carries a large file without holding it).
#include "platform/http_client.h"

#include <gio/gio.h>

#include <optional>
#include <vector>

namespace velmora::http {

// The total length of the pieces; nothing when a file cannot be measured.
std::optional<goffset> piecesLength(const std::vector<BodyPiece>& pieces);
// A new stream over the pieces (full reference). A file that cannot be opened
// fails the read that reaches it.
GInputStream* newPiecesInputStream(std::vector<BodyPiece> pieces);

}  // namespace velmora::http
