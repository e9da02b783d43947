#pragma once
// Small encoded pictures for image tests.
#include <cstdint>
#include <string>

namespace velmora::test {

// A width × height PNG of one colour (0xRRGGBBAA).
std::string pngOf(int width, int height, std::uint32_t rgba);

}  // namespace velmora::test
