// The committed icon files (resources/icons, drawn by make_icons.py) as windres reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tray/icon_sizes.h"

namespace {

struct IcoImage {
  unsigned size;          // from the directory entry
  unsigned bitsPerPixel;  // from the directory entry
  bool png;               // stored PNG-compressed rather than as a bitmap
  std::uint32_t headerWidth;
  std::uint32_t headerHeight;  // bitmap: colour and mask rows, twice the size; PNG: the picture's height
  std::uint32_t bytes;
  std::uint32_t expectedBytes;  // bitmap: header, BGRA pixels and a 1-bit mask with rows padded to 32 bits
  unsigned pngDepthAndType;     // PNG: bit depth << 8 | colour type (8-bit RGBA: 0x806)
};

unsigned Read16(const std::vector<std::uint8_t>& data, std::size_t at) {
  return at + 2 <= data.size() ? static_cast<unsigned>(data[at] | (data[at + 1] << 8)) : 0;
}
std::uint32_t Read32(const std::vector<std::uint8_t>& data, std::size_t at) {
  return at + 4 <= data.size() ? static_cast<std::uint32_t>(Read16(data, at) | (Read16(data, at + 2) << 16)) : 0;
}
std::uint32_t Read32BigEndian(const std::vector<std::uint8_t>& data, std::size_t at) {
  if (at + 4 > data.size()) return 0;
  return static_cast<std::uint32_t>(data[at] << 24 | data[at + 1] << 16 | data[at + 2] << 8 | data[at + 3]);
}
bool IsPng(const std::vector<std::uint8_t>& data, std::size_t at) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n',
                                                0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  return at + sizeof(kSignature) <= data.size() &&
         std::equal(std::begin(kSignature), std::end(kSignature), data.begin() + at);
}

std::vector<IcoImage> ReadIco(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<IcoImage> images;
  if (Read16(data, 0) != 0 || Read16(data, 2) != 1) return images;
  const unsigned count = Read16(data, 4);
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * std::size_t{i};
    if (entry + 16 > data.size()) break;
    const unsigned size = data[entry] == 0 ? 256 : data[entry];
    const std::uint32_t bytes = Read32(data, entry + 8);
    const std::uint32_t offset = Read32(data, entry + 12);
    const std::uint32_t maskRow = (size + 31) / 32 * 4;
    if (IsPng(data, offset)) {
      const unsigned depthAndType = offset + 26 <= data.size() ? (data[offset + 24] << 8) | data[offset + 25] : 0;
      images.push_back({size, Read16(data, entry + 6), true, Read32BigEndian(data, offset + 16),
                        Read32BigEndian(data, offset + 20), bytes, bytes, depthAndType});
      continue;
    }
    images.push_back({size, Read16(data, entry + 6), false, Read32(data, offset + 4), Read32(data, offset + 8), bytes,
                      40 + size * size * 4 + maskRow * size, 0});
  }
  return images;
}

TEST(TrayIconFiles, EveryTraySizeHasItsOwn32BitImage) {
  // The tray icons hold exactly the pictures the scale rule chooses among.
  const std::vector<unsigned> tray(tessel::kTrayIconFrames.begin(), tessel::kTrayIconFrames.end());
  const std::map<std::string, std::vector<unsigned>> expected = {
      {"program.ico", {16, 20, 24, 28, 32, 48, 64}},
      {"special.ico", tray},
      {"standard.ico", tray},
  };
  for (const auto& [file, sizes] : expected) {
    const auto images = ReadIco(std::string(TESSEL_SOURCE_DIR) + "/resources/icons/" + file);
    std::vector<unsigned> found;
    for (const auto& image : images) {
      found.push_back(image.size);
      EXPECT_EQ(image.bitsPerPixel, 32U) << file << " " << image.size;
      EXPECT_EQ(image.headerWidth, image.size) << file;
      // The large pictures are PNG (8-bit RGBA), the tray sizes bitmaps, which every loader reads.
      EXPECT_EQ(image.png, image.size >= 48) << file << " " << image.size;
      if (image.png) {
        EXPECT_EQ(image.headerHeight, image.size) << file;
        EXPECT_EQ(image.pngDepthAndType, 0x806U) << file << " " << image.size;
      } else {
        EXPECT_EQ(image.headerHeight, 2 * image.size) << file;
        EXPECT_EQ(image.bytes, image.expectedBytes) << file << " " << image.size;
      }
    }
    EXPECT_EQ(found, sizes) << file;
  }
}

}  // namespace
