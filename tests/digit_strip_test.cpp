/*
 * Checks the digit strip resource in two ways: its raw bytes against fixed header, size and
 * palette values, and its decoded pixels against cells drawn here. Each expected cell is built
 * from seven segment shapes and a table of which ones a digit lights. Both tests load the resource
 * afresh, so neither depends on the other.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "classlib/bmp_format.h"

namespace {

// A resource that cannot be opened gives an empty array, which the first check of either test then
// catches.
QByteArray StripFile() {
  QFile resource(":/pictures/digits.bmp");
  if (!resource.open(QIODevice::ReadOnly)) {
    return {};
  }
  return resource.readAll();
}

// Reads four bytes, lowest first, as BMP files store them. Each goes through uint8_t because a
// plain char may be signed: 0x80 would otherwise widen to 0xFFFFFF80 and spoil the higher bytes.
// The caller makes sure that at + 3 is inside the data.
std::uint32_t U32(const QByteArray& data, int at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at + 3])) << 24;
}

using Segment = std::vector<QPoint>;  // (column, row) within a cell

// Both ends are included: Row(2, 3, 12) gives ten pixels.
Segment Row(int row, int from, int to) {
  Segment pixels;
  for (int column = from; column <= to; ++column) {
    pixels.emplace_back(column, row);
  }
  return pixels;
}

Segment Column(int column, int from, int to) {
  Segment pixels;
  for (int row = from; row <= to; ++row) {
    pixels.emplace_back(column, row);
  }
  return pixels;
}

Segment Join(std::initializer_list<Segment> parts) {
  Segment joined;
  for (const Segment& part : parts) {
    joined.insert(joined.end(), part.begin(), part.end());
  }
  return joined;
}

// The seven segments of a 16 x 21 cell.
const std::map<char, Segment>& Segments() {
  static const std::map<char, Segment> segments{
      {'a', Join({Row(2, 3, 12), Row(3, 4, 11), Row(4, 5, 10)})},
      {'b', Join({Column(13, 3, 9), Column(12, 4, 9), Column(11, 5, 8)})},
      {'c', Join({Column(13, 11, 17), Column(12, 11, 16), Column(11, 12, 15)})},
      {'d', Join({Row(18, 3, 12), Row(17, 4, 11), Row(16, 5, 10)})},
      {'e', Join({Column(2, 11, 17), Column(3, 11, 16), Column(4, 12, 15)})},
      {'f', Join({Column(2, 3, 9), Column(3, 4, 9), Column(4, 5, 8)})},
      {'g', Join({Row(9, 5, 10), Row(10, 4, 11), Row(11, 5, 10)})},
  };
  return segments;
}

// Indexed by the digit itself, with letters that are keys of Segments(): entry 1 is "bc", entry 7
// "abc".
const std::array<std::string, 10> kLitSegments{"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                               "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};

TEST(DigitStripTest, IsAnRle8BmpFileWithThreeColours) {
  const QByteArray file = StripFile();
  // Stops the test here on a wrong size, since the reads below use fixed offsets.
  ASSERT_EQ(file.size(), 2642);
  EXPECT_EQ(file.left(2), "BM");
  EXPECT_EQ(U32(file, 2), 2642u) << "file size";
  EXPECT_EQ(U32(file, 10), 14u + 40u + 1024u) << "pixels after the palette";
  EXPECT_EQ(U32(file, 14), 40u);
  EXPECT_EQ(U32(file, 18), 160u);
  EXPECT_EQ(U32(file, 22), 21u) << "bottom-up";
  EXPECT_EQ(U32(file, 26), 0x00080001u) << "1 plane, 8 bits";
  EXPECT_EQ(U32(file, 30), 1u) << "RLE8";
  EXPECT_EQ(U32(file, 34), 2642u - 1078u) << "compressed size";
  for (int i = 0; i < 256; ++i) {
    // Entries are stored blue, green, red, zero, so a little-endian read gives 0x00RRGGBB.
    // 0x500000 is therefore red 80, the unlit colour of the next test.
    const std::uint32_t expected = i == 1 ? 0xFF0000u : i == 2 ? 0x500000u : 0u;
    EXPECT_EQ(U32(file, 54 + 4 * i), expected) << "palette entry " << i;
  }
}

TEST(DigitStripTest, EachCellLightsItsDigitsSegments) {
  const QImage strip = DecodeBmpFile(StripFile());
  ASSERT_EQ(strip.size(), QSize(160, 21));
  const QRgb black = qRgb(0, 0, 0);
  const QRgb lit = qRgb(255, 0, 0);
  const QRgb unlit = qRgb(80, 0, 0);
  for (int digit = 0; digit < 10; ++digit) {
    // What each pixel of the cell should be; segments do not overlap.
    QImage expected(16, 21, QImage::Format_RGB32);
    // Black also marks a pixel no segment has claimed yet. Lit and unlit both differ from it, so
    // the check below finds an overlap in either case.
    expected.fill(black);
    for (const auto& [name, pixels] : Segments()) {
      const bool on =
          kLitSegments.at(static_cast<std::size_t>(digit)).find(name) != std::string::npos;
      for (const QPoint p : pixels) {
        ASSERT_EQ(expected.pixel(p), black)
            << "segment " << name << " overlaps at " << p.x() << ", " << p.y();
        expected.setPixel(p, on ? lit : unlit);
      }
    }
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 16; ++x) {
        // Cells stand side by side: digit 9 at x 15 is column 159, the last of 160.
        ASSERT_EQ(strip.pixel(digit * 16 + x, y), expected.pixel(x, y))
            << "digit " << digit << " at " << x << ", " << y;
      }
    }
  }
}

}  // namespace
