#include "classlib/bmp_format.h"

#include <QFile>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <cstdint>

#include "classlib/exceptions.h"

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr qsizetype kInfoHeaderSize = 40;
constexpr qsizetype kFileHeaderSize = 14;

[[noreturn]] void Invalid() {
  throw EInvalidGraphic("Bitmap image is not valid");
}

// Little-endian fields at byte offsets, checked against the end of the data.
class ByteReader {
 public:
  explicit ByteReader(QByteArrayView data) : data_(data) {}

  qsizetype Size() const { return data_.size(); }

  std::uint8_t U8(qsizetype at) const {
    if (at < 0 || at >= data_.size()) {
      Invalid();
    }
    return static_cast<std::uint8_t>(data_[at]);
  }
  std::uint16_t U16(qsizetype at) const {
    return static_cast<std::uint16_t>(U8(at) | U8(at + 1) << 8);
  }
  std::uint32_t U32(qsizetype at) const {
    return static_cast<std::uint32_t>(U16(at)) | static_cast<std::uint32_t>(U16(at + 2)) << 16;
  }
  std::int32_t I32(qsizetype at) const { return static_cast<std::int32_t>(U32(at)); }

 private:
  QByteArrayView data_;
};

using Palette = std::array<QRgb, 256>;

class DibDecoder {
 public:
  // `info` starts with the info header; the pixels start at `bitsOffset` in it.
  DibDecoder(QByteArrayView info, qsizetype bitsOffset) : bytes_(info), bits_(bitsOffset) {}

  QImage Decode() {
    const qsizetype headerSize = bytes_.U32(0);
    width_ = bytes_.I32(4);
    const std::int32_t height = bytes_.I32(8);
    const std::uint16_t planes = bytes_.U16(12);
    bitCount_ = bytes_.U16(14);
    const std::uint32_t compression = bytes_.U32(16);
    const std::uint32_t colorsUsed = bytes_.U32(32);

    const bool paletted = bitCount_ == 4 || bitCount_ == 8;
    const bool supported = compression == kBiRgb || (compression == kBiRle8 && bitCount_ == 8);
    if (headerSize < kInfoHeaderSize || planes != 1 || !paletted || !supported || width_ <= 0 ||
        height == 0 || height == INT32_MIN || (compression != kBiRgb && height < 0)) {
      Invalid();
    }
    bottomUp_ = height > 0;
    height_ = bottomUp_ ? height : -height;

    const std::uint32_t maxColors = 1u << bitCount_;
    const std::uint32_t colors = colorsUsed == 0 ? maxColors : colorsUsed;
    if (colors > maxColors) {
      Invalid();
    }
    ReadPalette(headerSize, colors);

    if (bits_ < 0) {
      bits_ = headerSize + static_cast<qsizetype>(colors) * 4;
    }
    if (compression == kBiRgb) {
      CheckUncompressedSize();
      Allocate();
      ReadUncompressed();
    } else {
      Allocate();
      ReadRle8();
    }
    return image_;
  }

 private:
  void ReadPalette(qsizetype at, std::uint32_t colors) {
    palette_.fill(qRgb(0, 0, 0));  // indices beyond the table show black
    for (std::uint32_t i = 0; i < colors; ++i) {
      const qsizetype entry = at + static_cast<qsizetype>(i) * 4;
      palette_[i] = qRgb(bytes_.U8(entry + 2), bytes_.U8(entry + 1), bytes_.U8(entry));
    }
  }

  qsizetype RowSize() const { return (static_cast<qsizetype>(width_) * bitCount_ + 31) / 32 * 4; }

  void CheckUncompressedSize() const {
    // Checked before allocating, so a damaged header cannot ask for a huge image.
    if (bits_ > bytes_.Size() || RowSize() > (bytes_.Size() - bits_) / height_) {
      Invalid();
    }
  }

  void Allocate() {
    // Only uncompressed pixels are bounded by the data: a few bytes of RLE8 can
    // stand for a picture of any size. Held to the limit Qt's own image readers
    // keep, checked before allocating.
    const qsizetype limit = static_cast<qsizetype>(QImageReader::allocationLimit()) * 1024 * 1024;
    if (limit > 0 && height_ > limit / static_cast<qsizetype>(sizeof(QRgb)) / width_) {
      Invalid();
    }
    image_ = QImage(width_, height_, QImage::Format_RGB32);
    if (image_.isNull()) {
      throw EOutOfResources("Out of system resources");
    }
    image_.fill(palette_[0]);
  }

  // The image row of the stored row `row`, counted in storage order.
  QRgb* Row(int row) {
    const int y = bottomUp_ ? height_ - 1 - row : row;
    return reinterpret_cast<QRgb*>(image_.scanLine(y));
  }

  void ReadUncompressed() {
    const qsizetype rowSize = RowSize();
    for (int row = 0; row < height_; ++row) {
      QRgb* line = Row(row);
      const qsizetype start = bits_ + row * rowSize;
      for (int x = 0; x < width_; ++x) {
        std::uint8_t index;
        if (bitCount_ == 8) {
          index = bytes_.U8(start + x);
        } else {
          const std::uint8_t pair = bytes_.U8(start + x / 2);
          index = static_cast<std::uint8_t>((x % 2 == 0) ? pair >> 4 : pair & 0x0F);
        }
        line[x] = palette_[index];
      }
    }
  }

  // Runs of one index, absolute runs, ends of lines, moves and the end of the
  // picture. Pixels the data never reaches keep colour 0; runs that reach past
  // the picture's edge are cut off there.
  void ReadRle8() {
    qsizetype at = bits_;
    int x = 0;
    int row = 0;
    auto put = [&](std::uint8_t index) {
      if (x < width_) {
        Row(row)[x] = palette_[index];
        ++x;
      }
    };
    while (true) {
      const std::uint8_t count = bytes_.U8(at);
      const std::uint8_t value = bytes_.U8(at + 1);
      at += 2;
      if (count > 0) {
        for (int i = 0; i < count; ++i) {
          put(value);
        }
        continue;
      }
      if (value == 0) {  // end of line
        x = 0;
        ++row;
      } else if (value == 1) {  // end of picture
        return;
      } else if (value == 2) {  // move right and up
        x = std::min(x + bytes_.U8(at), width_);
        row += bytes_.U8(at + 1);
        at += 2;
      } else {  // `value` pixels as they are, padded to a whole word
        for (int i = 0; i < value; ++i) {
          put(bytes_.U8(at + i));
        }
        at += value + (value % 2);
      }
      if (row >= height_) {
        return;
      }
    }
  }

  ByteReader bytes_;
  qsizetype bits_;
  int width_ = 0;
  int height_ = 0;
  bool bottomUp_ = true;
  std::uint16_t bitCount_ = 0;
  Palette palette_{};
  QImage image_;
};

}  // namespace

QImage DecodeDib(QByteArrayView dib) {
  return DibDecoder(dib, -1).Decode();
}

QImage DecodeBmpFile(QByteArrayView file) {
  const ByteReader header(file);
  if (header.U8(0) != 'B' || header.U8(1) != 'M') {
    Invalid();
  }
  const qsizetype bitsOffset = static_cast<qsizetype>(header.U32(10)) - kFileHeaderSize;
  if (bitsOffset < kInfoHeaderSize) {
    Invalid();
  }
  return DibDecoder(file.sliced(kFileHeaderSize), bitsOffset).Decode();
}

QImage LoadBitmapResource(const QString& name) {
  QFile resource(QStringLiteral(":/bitmaps/") + name);
  if (!resource.open(QIODevice::ReadOnly)) {
    throw EResNotFound("Resource " + name.toStdString() + " not found");
  }
  return DecodeDib(resource.readAll());
}
