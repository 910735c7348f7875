// Writes pictures as PNG files, for the window tests' screenshots where the window system
// has no encoder of its own at hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `pixels` holds width * height colours, row by row from the top, each 0x00RRGGBB.
[[nodiscard]] bool WritePng(const std::string& path, int width, int height, const std::vector<std::uint32_t>& pixels);
