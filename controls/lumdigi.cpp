#include "controls/lumdigi.h"

#include <QByteArrayView>
#include <QImage>
#include <algorithm>
#include <string>
#include <utility>

#include "classlib/bmp_format.h"
#include "classlib/exceptions.h"

namespace {

constexpr int kMinusCell = 10;
// From this FormatWidth on no zeros are put in front.
constexpr std::uint16_t kMaxZeroPaddedWidth = 16;

// Value as the runtime's "%.<width>d" writes it.
std::string FormatValueText(std::int32_t value, std::uint16_t formatWidth) {
  // In 64 bits, so that -2147483648 has its magnitude.
  const std::int64_t magnitude = value < 0 ? -std::int64_t{value} : std::int64_t{value};
  std::string digits = std::to_string(magnitude);
  if (formatWidth < kMaxZeroPaddedWidth && formatWidth > digits.size()) {
    digits.insert(0, formatWidth - digits.size(), '0');
  }
  return value < 0 ? "-" + digits : digits;
}

std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

TLumDigital::TLumDigital(TComponent* owner) : TPanel(owner) {
  SetBevelInner(bvLowered);
  SetBevelWidth(3);
  SetColor(clBlack);
}

TLumDigital::~TLumDigital() = default;

void TLumDigital::SetNumbers(const TBitmap* value) {
  FNumbers->Assign(value);
  // Kept in 16 bits, as the property is.
  FNumberWidth = static_cast<std::uint16_t>(FNumbers->Width() / 10);
  AdjustHeight();
  Invalidate();
}

void TLumDigital::ReadNumbersData(std::span<const std::uint8_t> data) {
  constexpr std::size_t kCountSize = 4;
  if (data.size() < kCountSize) {
    throw EInvalidGraphic("Digit strip data ends within its byte count");
  }
  const std::uint32_t count = LittleEndian32(data.first(kCountSize));
  const std::span<const std::uint8_t> file = data.subspan(kCountSize);
  if (file.size() != count) {
    throw EInvalidGraphic("Digit strip data holds " + std::to_string(file.size()) +
                          " bytes after a byte count of " + std::to_string(count));
  }
  QImage picture;
  if (count > 0) {
    picture = DecodeBmpFile(QByteArrayView(file.data(), static_cast<qsizetype>(file.size())));
  }
  FNumbers->SetHandle(std::move(picture));
  Invalidate();
}

bool TLumDigital::ReadBinaryProperty(const QString& name, const std::vector<std::uint8_t>& data) {
  if (name != u"Numbers") {
    return TPanel::ReadBinaryProperty(name, data);
  }
  ReadNumbersData(data);
  return true;
}

void TLumDigital::SetNumberWidth(std::uint16_t value) {
  FNumberWidth = value;
  Invalidate();
}

void TLumDigital::SetValue(std::int32_t value) {
  FValue = value;
  FValueText = FormatValueText(FValue, FFormatWidth);
  Invalidate();
}

void TLumDigital::SetMargin(std::uint16_t value) {
  FMargin = value;
  AdjustHeight();
  Invalidate();
}

void TLumDigital::SetAutoSize(bool value) {
  FAutoSize = value;
  AdjustHeight();
  Invalidate();
}

void TLumDigital::SetGap(std::int32_t value) {
  FGap = value;
  Invalidate();
}

void TLumDigital::SetFormatWidth(std::uint16_t value) {
  FFormatWidth = value;
  SetValue(FValue);
}

TLumDigital::TDigitArea TLumDigital::GetDigitArea() const {
  // Summed in 64 bits and taken modulo 2^32, as 32-bit arithmetic that wraps
  // would give, without overflowing on the way.
  const std::int64_t inset = std::int64_t{BevelOuter() != bvNone ? BevelWidth() : 0} +
                             std::int64_t{BevelInner() != bvNone ? BevelWidth() : 0} +
                             std::int64_t{BorderWidth()} + std::int64_t{FMargin};
  const auto inset32 = static_cast<std::int32_t>(inset);
  return TDigitArea{inset32, inset32, static_cast<std::int32_t>(std::int64_t{Width()} - inset)};
}

void TLumDigital::AdjustHeight() {
  if (!FAutoSize) {
    return;
  }
  const TDigitArea area = GetDigitArea();
  SetHeight(
      static_cast<std::int32_t>(std::int64_t{FNumbers->Height()} + 2 * std::int64_t{area.Top}));
}

void TLumDigital::WMSize() {
  TPanel::WMSize();
  AdjustHeight();
}

void TLumDigital::Paint() {
  TPanel::Paint();
  const TDigitArea area = GetDigitArea();
  const int stripWidth = FNumbers->Width();
  const int stripHeight = FNumbers->Height();
  // In 64 bits: with a large Gap the cells run far past either side.
  std::int64_t x = area.Right;
  for (auto c = FValueText.rbegin(); c != FValueText.rend(); ++c) {
    x -= FNumberWidth;
    const int cell = *c == '-' ? kMinusCell : *c - '0';
    const std::int64_t sourceLeft = std::int64_t{cell} * FNumberWidth;
    // A strip without a minus cell has nothing to show for "-"; a cell that
    // starts right of or below the control shows nothing anyway.
    const bool inStrip = cell != kMinusCell || sourceLeft + FNumberWidth <= stripWidth;
    if (x > area.Left && x < Width() && area.Top < Height() && inStrip) {
      // Cut at the control's right edge, source and destination alike, so the
      // copy stays one to one.
      const int width = static_cast<int>(std::min<std::int64_t>(FNumberWidth, Width() - x));
      const int left = static_cast<int>(x);
      const int source = static_cast<int>(sourceLeft);
      Canvas().CopyRect(Bounds(left, area.Top, width, stripHeight), FNumbers->Canvas(),
                        Bounds(source, 0, width, stripHeight));
    }
    x -= FGap;
  }
}
