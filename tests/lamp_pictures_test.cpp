/*
 * Checks the stored lamp bitmaps twice: first byte by byte as uncompressed 4-bit resources, then
 * decoded, by the shape of their coloured areas. Both tests walk kPictures, which holds the
 * expected measures. The second counts the lime pixels, then fills from the centre, and compares
 * both counts with the same number, so that a lime pixel cut off from the centre is noticed.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSet>
#include <cstdint>
#include <vector>

#include "classlib/bmp_format.h"

namespace {

struct Picture {
  const char* name;
  int width;
  int height;
  qsizetype bytes;  // the whole resource
  int lampArea;
};

// A row of 4-bit pixels is padded to a multiple of 4 bytes: ALEDLG has 22 pixels, 11 bytes, 12
// when padded, so 12 * 22 + 104 = 368 bytes.
constexpr Picture kPictures[] = {
    {"ALEDSM", 16, 16, 232, 48},    {"ALEDLG", 22, 22, 368, 153}, {"ALEDSQSM", 16, 16, 232, 58},
    {"ALEDSQLG", 22, 22, 368, 189}, {"ALEDVT", 14, 22, 280, 78},  {"ALEDHZ", 22, 14, 272, 78},
};

const QRgb kLime = qRgb(0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// Each byte goes through uint8_t first, as a plain char may be negative and would fill the upper
// bits with ones. The caller has to make sure that four bytes are there.
std::uint32_t U32(const QByteArray& data, int at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[at + 3])) << 24;
}

std::vector<QPoint> Neighbours(QPoint p) {
  return {p + QPoint(1, 0), p + QPoint(-1, 0), p + QPoint(0, 1), p + QPoint(0, -1)};
}

TEST(LampPicturesTest, AreFourBitBitmapResourcesWithTheStandardPalette) {
  // The 16 standard colours in their usual order, as 0x00RRGGBB (an RGBQUAD
  // read as a little-endian number).
  const std::uint32_t palette[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                     0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                     0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  for (const Picture& picture : kPictures) {
    QFile resource(QString(":/bitmaps/") + picture.name);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << picture.name;
    const QByteArray data = resource.readAll();
    ASSERT_EQ(data.size(), picture.bytes) << picture.name;
    EXPECT_EQ(U32(data, 0), 40u) << picture.name;
    EXPECT_EQ(U32(data, 4), static_cast<std::uint32_t>(picture.width)) << picture.name;
    EXPECT_EQ(U32(data, 8), static_cast<std::uint32_t>(picture.height)) << picture.name;
    // Two 16-bit fields read as one number: planes in the low half, bits a pixel in the high half.
    EXPECT_EQ(U32(data, 12), 0x00040001u) << picture.name << ": 1 plane, 4 bits";
    EXPECT_EQ(U32(data, 16), 0u) << picture.name << ": uncompressed";
    // 104 is the header of 40 bytes and 16 palette entries of 4.
    EXPECT_EQ(U32(data, 20), static_cast<std::uint32_t>(picture.bytes - 104)) << picture.name;
    EXPECT_EQ(U32(data, 32), 0u) << picture.name << ": whole palette";
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(U32(data, 40 + 4 * i), palette[i]) << picture.name << " colour " << i;
    }
  }
}

TEST(LampPicturesTest, LampAreaIsOneLimeRegionAroundTheCentreWithAWhiteGlint) {
  const QSet<QRgb> used = {qRgb(0, 0, 0), qRgb(192, 192, 192), qRgb(128, 128, 128), kLime, kWhite};
  for (const Picture& picture : kPictures) {
    const QImage image = LoadBitmapResource(picture.name);
    ASSERT_EQ(image.size(), QSize(picture.width, picture.height)) << picture.name;

    int lime = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        lime += image.pixel(x, y) == kLime;
        EXPECT_TRUE(used.contains(image.pixel(x, y))) << picture.name << " at " << x << ", " << y;
      }
    }
    EXPECT_EQ(lime, picture.lampArea) << picture.name;

    // Every lime pixel is reached from the centre through lime edge neighbours;
    // white pixels touching the region are the glint.
    const QPoint centre(picture.width / 2, picture.height / 2);
    ASSERT_EQ(image.pixel(centre), kLime) << picture.name;
    // Holds the lime and white pixels found so far. They are entered when found, not when visited,
    // so none is counted twice.
    QSet<std::pair<int, int>> reached{{centre.x(), centre.y()}};
    std::vector<QPoint> pending{centre};
    int glint = 0;
    while (!pending.empty()) {
      const QPoint p = pending.back();
      pending.pop_back();
      for (const QPoint next : Neighbours(p)) {
        if (!image.rect().contains(next) || reached.contains({next.x(), next.y()})) {
          continue;
        }
        if (image.pixel(next) == kLime) {
          reached.insert({next.x(), next.y()});
          pending.push_back(next);
        } else if (image.pixel(next) == kWhite) {
          // White is counted but not put into pending, so the fill does not go on through the
          // glint.
          reached.insert({next.x(), next.y()});
          ++glint;
        }
      }
    }
    EXPECT_EQ(static_cast<int>(reached.size()) - glint, picture.lampArea)
        << picture.name << ": one region";
    EXPECT_GT(glint, 0) << picture.name;
  }
}

}  // namespace
