/*
 * Reads a PNG into a flat row-by-row list of RGB pixels, so that tests can look at single pixels
 * of a screenshot. The read function walks the chunks, takes size and pixel format from IHDR and
 * gathers the IDAT bytes. It then inflates those with zlib, has unfilter restore the rows in
 * place, and copies three bytes of each pixel, which drops any alpha. The order matters: the row
 * length comes from IHDR, and filters can be undone only on inflated data.
 */
#include "forecast/png_image.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace forecast::png {

namespace {

uint32_t big_endian(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Picks whichever of left (a), above (b) and above-left (c) is nearest to a + b - c; ties go to a,
// then b. For a=10, b=20, c=15 the estimate is 15, so c wins with distance 0.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Undoes the filter of each row in place; `bpp` bytes to a pixel.
bool unfilter(std::vector<unsigned char>& data, std::size_t stride, int rows, int bpp) {
  // The first row has no row above it, and the filters take the missing bytes as 0.
  std::vector<unsigned char> zero(stride, 0);
  for (int y = 0; y < rows; ++y) {
    // Each row is one filter byte followed by stride pixel bytes, hence the step of stride + 1.
    unsigned char* row = &data[y * (stride + 1)];
    const unsigned char filter = row[0];
    unsigned char* cur = row + 1;
    const unsigned char* up = y ? &data[(y - 1) * (stride + 1) + 1] : zero.data();
    for (std::size_t i = 0; i < stride; ++i) {
      // Neighbours are whole pixels, so the byte to the left is bpp back. It has already been
      // restored, because the loop runs left to right over the same buffer.
      const int a = i >= static_cast<std::size_t>(bpp) ? cur[i - bpp] : 0;
      const int b = up[i];
      const int c = i >= static_cast<std::size_t>(bpp) ? up[i - bpp] : 0;
      int add = 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          add = a;
          break;
        case 2:
          add = b;
          break;
        case 3:
          // The sum is an int, so it does not wrap before halving: 200 and 100 give 150.
          add = (a + b) / 2;
          break;
        case 4:
          add = paeth(a, b, c);
          break;
        default:
          return false;
      }
      // The cast keeps the sum modulo 256, as the filters require: 250 + 10 becomes 4.
      cur[i] = static_cast<unsigned char>(cur[i] + add);
    }
  }
  return true;
}

}  // namespace

Image read(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
    error = "not a PNG file: " + path;
    return {};
  }
  Image image;
  int bpp = 0;
  std::vector<unsigned char> compressed;
  // Twelve bytes frame every chunk body: length, type and checksum, four each.
  for (std::size_t at = 8; at + 12 <= file.size();) {
    const uint32_t length = big_endian(&file[at]);
    if (at + 12 + length > file.size()) break;
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const unsigned char* body = &file[at + 8];
    if (type == "IHDR") {
      image.width = static_cast<int>(big_endian(body));
      image.height = static_cast<int>(big_endian(body + 4));
      const int depth = body[8], kind = body[9], interlace = body[12];
      bpp = kind == 2 ? 3 : kind == 6 ? 4 : 0;
      if (depth != 8 || bpp == 0 || interlace != 0) {
        error = "not an 8-bit RGB or RGBA PNG without interlace";
        return {};
      }
    } else if (type == "IDAT") {
      // The IDAT chunks together hold one zlib stream, so they are joined before inflating.
      compressed.insert(compressed.end(), body, body + length);
    }
    at += 12 + length;
  }
  if (bpp == 0) {
    error = "no IHDR chunk";
    return {};
  }
  const std::size_t stride = static_cast<std::size_t>(image.width) * bpp;
  std::vector<unsigned char> raw((stride + 1) * image.height);
  uLongf size = raw.size();
  // The size must match too, since a shorter stream would leave the last rows as zeros.
  if (uncompress(raw.data(), &size, compressed.data(), compressed.size()) != Z_OK ||
      size != raw.size()) {
    error = "the image data does not inflate to its rows";
    return {};
  }
  if (!unfilter(raw, stride, image.height, bpp)) {
    error = "an unknown row filter";
    return {};
  }
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const unsigned char* p = &raw[y * (stride + 1) + 1 + static_cast<std::size_t>(x) * bpp];
      image.pixels.push_back({p[0], p[1], p[2]});
    }
  return image;
}

Rgb colour(const char* hex) {
  // Skips the '#'; the casts below then keep the low eight bits of each shift, so "#102030" gives
  // 0x10, 0x20, 0x30.
  const unsigned long v = std::strtoul(hex + 1, nullptr, 16);
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

}  // namespace forecast::png
