#pragma once
// What the tab strip's widget (tab_strip.cpp) and its drawing
// (tab_strip_drawing.cpp) share; for those two files only.
#include <cstdint>

namespace velmora {

// How long a tapped tab cross-fades to its new drawing, and a new badge pops in.
inline constexpr std::int64_t kTabFadeMicros = 200000;   // 0.2 s
inline constexpr std::int64_t kBadgePopMicros = 200000;  // 0.2 s

}  // namespace velmora
