/*
 * Defines a GObject input stream whose private state holds a list of body pieces and a cursor into
 * it, plus two helpers: piecesLength sums the pieces' sizes, and newPiecesInputStream moves a list
 * into a fresh stream. Reads walk the pieces in order. They copy from memory, or open each file
 * only when the cursor reaches it and close it at its end. The stream also answers as pollable and
 * always readable, so a non-blocking read runs the same read.
 */
#include "platform/pieces_input_stream.h"

#include <cstring>
#include <system_error>

namespace velmora::http {

namespace {

// The cursor of a stream: `index` and `offset` only move forward, and `file` is non-null only
// while a file piece is partly read.
struct PiecesState {
    std::vector<BodyPiece> pieces;
    size_t index = 0;        // piece being read
    size_t offset = 0;       // within an in-memory piece
    GInputStream* file = nullptr;  // open file of the current piece
};

}  // namespace

}  // namespace velmora::http

extern "C" {

typedef struct {
    GInputStream parent;
    velmora::http::PiecesState* state;
} VelmoraPiecesStream;

typedef struct {
    GInputStreamClass parent_class;
} VelmoraPiecesStreamClass;

static void velmora_pieces_stream_pollable_init(GPollableInputStreamInterface* iface);

// Pollable, so that readers on the main loop read it in place instead of
// handing every small read to a worker thread: the files are local, and a
// read of one buffer from the page cache does not stall the loop.
G_DEFINE_TYPE_WITH_CODE(VelmoraPiecesStream, velmora_pieces_stream, G_TYPE_INPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_POLLABLE_INPUT_STREAM, velmora_pieces_stream_pollable_init))

static gssize velmora_pieces_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                                         GError** error) {
    // Each call returns bytes from one piece only, so a read can come back short while later
    // pieces remain: pieces "ab" then a file, with count 10, give 2 bytes first and then file
    // bytes. Empty memory pieces are passed over, and 0 means every piece is done.
    auto* state = reinterpret_cast<VelmoraPiecesStream*>(stream)->state;
    while (state->index < state->pieces.size()) {
        velmora::http::BodyPiece& piece = state->pieces[state->index];
        if (piece.file.empty()) {
            const size_t left = piece.bytes.size() - state->offset;
            if (left > 0) {
                const size_t n = std::min<size_t>(left, count);
                std::memcpy(buffer, piece.bytes.data() + state->offset, n);
                state->offset += n;
                return static_cast<gssize>(n);
            }
        } else {
            if (!state->file) {
                GFile* file = g_file_new_for_path(piece.file.c_str());
                // Opened on the first read that reaches this piece; a failure returns -1 with the
                // error from g_file_read.
                state->file = G_INPUT_STREAM(g_file_read(file, cancellable, error));
                g_object_unref(file);
                if (!state->file) return -1;
            }
            gssize n = g_input_stream_read(state->file, buffer, count, cancellable, error);
            if (n != 0) return n;  // bytes, or -1 with the error
            // At the end of this file it is closed and released before the cursor moves to the
            // next piece.
            g_input_stream_close(state->file, nullptr, nullptr);
            g_clear_object(&state->file);
        }
        ++state->index;
        state->offset = 0;
    }
    return 0;
}

static gboolean velmora_pieces_stream_close(GInputStream* stream, GCancellable*, GError**) {
    auto* state = reinterpret_cast<VelmoraPiecesStream*>(stream)->state;
    // Closing only drops a file that is still half read; the memory pieces stay until finalize.
    if (state->file) {
        g_input_stream_close(state->file, nullptr, nullptr);
        g_clear_object(&state->file);
    }
    return TRUE;
}

static void velmora_pieces_stream_finalize(GObject* object) {
    auto* self = reinterpret_cast<VelmoraPiecesStream*>(object);
    if (self->state) {
        if (self->state->file) g_object_unref(self->state->file);
        delete self->state;
        self->state = nullptr;
    }
    G_OBJECT_CLASS(velmora_pieces_stream_parent_class)->finalize(object);
}

static void velmora_pieces_stream_class_init(VelmoraPiecesStreamClass* klass) {
    G_OBJECT_CLASS(klass)->finalize = velmora_pieces_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = velmora_pieces_stream_read;
    G_INPUT_STREAM_CLASS(klass)->close_fn = velmora_pieces_stream_close;
}

static gboolean velmora_pieces_stream_is_readable(GPollableInputStream*) { return TRUE; }

static GSource* velmora_pieces_stream_create_source(GPollableInputStream* stream, GCancellable* cancellable) {
    // An idle source as the child makes the pollable source dispatch on the next idle turn, in
    // line with is_readable always answering TRUE.
    GSource* ready = g_idle_source_new();
    GSource* source = g_pollable_source_new_full(stream, ready, cancellable);
    g_source_unref(ready);
    return source;
}

static gssize velmora_pieces_stream_read_nonblocking(GPollableInputStream* stream, void* buffer, gsize count,
                                                     GError** error) {
    // The same read as the blocking path, without a cancellable, so a file piece is opened and
    // read here too.
    return velmora_pieces_stream_read(G_INPUT_STREAM(stream), buffer, count, nullptr, error);
}

static void velmora_pieces_stream_pollable_init(GPollableInputStreamInterface* iface) {
    iface->is_readable = velmora_pieces_stream_is_readable;
    iface->create_source = velmora_pieces_stream_create_source;
    iface->read_nonblocking = velmora_pieces_stream_read_nonblocking;
}

// The state exists from construction, so newPiecesInputStream can fill it straight after
// g_object_new; finalize deletes it.
static void velmora_pieces_stream_init(VelmoraPiecesStream* self) { self->state = new velmora::http::PiecesState; }

}  // extern "C"

namespace velmora::http {

std::optional<goffset> piecesLength(const std::vector<BodyPiece>& pieces) {
    goffset total = 0;
    for (const BodyPiece& piece : pieces) {
        if (piece.file.empty()) {
            total += static_cast<goffset>(piece.bytes.size());
            continue;
        }
        std::error_code ec;
        const auto size = std::filesystem::file_size(piece.file, ec);
        // A file whose size cannot be read makes the whole length unknown rather than a partial
        // sum.
        if (ec) return std::nullopt;
        total += static_cast<goffset>(size);
    }
    return total;
}

GInputStream* newPiecesInputStream(std::vector<BodyPiece> pieces) {
    auto* stream = static_cast<VelmoraPiecesStream*>(g_object_new(velmora_pieces_stream_get_type(), nullptr));
    stream->state->pieces = std::move(pieces);
    return G_INPUT_STREAM(stream);
}

}  // namespace velmora::http
