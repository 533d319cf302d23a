#pragma once
// A PNG screenshot read back as RGB pixels: 8-bit RGB or RGBA, not
// interlaced, which is what headless chromium writes.
#include <cstdint>
#include <string>
#include <vector>

namespace forecast::png {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row by row
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The image in the PNG file at `path`; sets `error` and returns an empty
// image when the file cannot be read or is not of the kind above.
Image read(const std::string& path, std::string& error);

// "#rrggbb" as a colour.
Rgb colour(const char* hex);

}  // namespace forecast::png
