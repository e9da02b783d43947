#pragma once
// Whether a debug line of the app's log domain would be written at all. Lines
// that carry large values (bridge answers, page texts) test this first, so a
// switched-off debug log costs no formatting.
#include <glib.h>

namespace velmora {

inline bool debugLogOn() { return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN); }

}  // namespace velmora
