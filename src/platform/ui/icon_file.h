// The images of an icon file (.ico), as the window backends read it to make their icons.
#pragma once

#include <span>
#include <vector>

struct IconFileImage {
  // In pixels; the file's 0 stands for 256.
  int width = 0;
  int height = 0;
  int bitCount = 0;
  // The image's own bytes: a bitmap without its file header, or a PNG.
  std::span<const unsigned char> bytes;
};

// The images of an icon file, in the file's order, when its directory and every image lie
// within its bytes; empty when the bytes are no such file. The images are not decoded.
std::vector<IconFileImage> ReadIconFile(std::span<const unsigned char> bytes);
