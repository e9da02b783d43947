#pragma once
// Whether a debug or info line of the app's log domain would be written at
// all. Lines that carry large values (bridge answers, page texts, a contacts
// list) test this first, so a switched-off level costs no formatting.
#include <glib.h>

namespace velmora {

inline bool debugLogOn() { return !g_log_writer_default_would_drop(G_LOG_LEVEL_DEBUG, G_LOG_DOMAIN); }
// The same for info lines.
inline bool infoLogOn() { return !g_log_writer_default_would_drop(G_LOG_LEVEL_INFO, G_LOG_DOMAIN); }

}  // namespace velmora
