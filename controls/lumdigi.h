#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "classlib/bitmap.h"
#include "classlib/panel.h"

// A seven-segment LED display: a panel that shows Value as a row of digit
// pictures cut from a strip bitmap (Numbers), right-aligned inside its bevels
// and border, over the panel's own painting. Cell k of the strip, counted from
// the left and NumberWidth pixels wide, shows the digit k; cell 10, where the
// strip has one, the minus sign. With AutoSize on, every size message and
// every write of Numbers, Margin or AutoSize fits the height to the strip.
//
// Writers act on every write, also of the value already held, and have the
// control painted at the next paint cycle; nothing is drawn at once.
class TLumDigital : public TPanel {
  Q_OBJECT
  Q_PROPERTY(TBitmap* Numbers READ Numbers WRITE SetNumbers)
  Q_PROPERTY(std::uint16_t NumberWidth READ NumberWidth WRITE SetNumberWidth)
  Q_PROPERTY(std::int32_t Value READ Value WRITE SetValue)
  Q_PROPERTY(std::uint16_t Margin READ Margin WRITE SetMargin)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
  Q_PROPERTY(std::int32_t Gap READ Gap WRITE SetGap)
  Q_PROPERTY(std::uint16_t FormatWidth READ FormatWidth WRITE SetFormatWidth)

 public:
  // The bounds of the digit area, in client coordinates.
  struct TDigitArea {
    std::int32_t Top;
    std::int32_t Left;
    std::int32_t Right;
  };

  // Black, with a lowered inner bevel 3 pixels wide; an empty strip, showing
  // "0". The panel's size stays until the first size message or write that
  // fits the height.
  explicit TLumDigital(TComponent* owner);
  // Frees the strip, then the panel.
  ~TLumDigital() override;

  // The control's own strip. Writing takes a copy of the given picture (the
  // caller keeps it; null empties the strip), makes NumberWidth a tenth of its
  // width and fits the height.
  TBitmap* Numbers() const { return FNumbers.get(); }
  void SetNumbers(const TBitmap* value);

  // Reads a stored strip straight into the control's strip, as the window
  // description carries it: a 32-bit little-endian byte count, then that many
  // bytes of a BMP file (see bmp_format.h); a count of 0 with nothing after it
  // stands for an empty strip. Unlike the Numbers writer it leaves NumberWidth
  // and the height alone; the control is painted anew. Data shorter or longer
  // than its count says, or that is not a picture, raises EInvalidGraphic and
  // leaves the strip as it was.
  void ReadNumbersData(std::span<const std::uint8_t> data);
  // The window description's "Numbers.Data", through ReadNumbersData; false
  // for any other name.
  bool ReadBinaryProperty(const QString& name, const std::vector<std::uint8_t>& data) override;

  // Pixels of one digit cell, in the strip and on the control. 0 draws
  // nothing; only the Numbers writer derives it from the strip.
  std::uint16_t NumberWidth() const { return FNumberWidth; }
  void SetNumberWidth(std::uint16_t value);

  std::int32_t Value() const { return FValue; }
  void SetValue(std::int32_t value);

  // Free pixels between the bevels and border and the digit area.
  std::uint16_t Margin() const { return FMargin; }
  void SetMargin(std::uint16_t value);

  // Keep the height at the strip's height plus the frame and margin above and
  // below.
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);

  // Pixels between neighbouring cells; below 0 they overlap.
  std::int32_t Gap() const { return FGap; }
  void SetGap(std::int32_t value);

  // The fewest digits shown: shorter numbers get leading zeros. From 16 on no
  // zeros are added.
  std::uint16_t FormatWidth() const { return FFormatWidth; }
  void SetFormatWidth(std::uint16_t value);

  // What Paint draws: Value in decimal with FormatWidth's leading zeros, after
  // a "-" for a negative value; never more than 16 characters.
  const std::string& ValueText() const { return FValueText; }

  // Inside the bevels, the border and Margin: Top and Left from the top-left
  // corner, Right from the control's width.
  TDigitArea GetDigitArea() const;

 protected:
  // The panel's painting, then the characters of ValueText from the last to
  // the first, right-aligned against the digit area's Right. A character is
  // drawn only where its cell starts right of the area's Left.
  void Paint() override;
  // The panel's own handling, then the height fitted.
  void WMSize() override;

 private:
  void AdjustHeight();

  const std::unique_ptr<TBitmap> FNumbers = std::make_unique<TBitmap>();
  std::uint16_t FNumberWidth = 0;
  std::int32_t FValue = 0;
  std::uint16_t FMargin = 2;
  bool FAutoSize = true;
  std::int32_t FGap = 0;
  std::uint16_t FFormatWidth = 1;
  std::string FValueText = "0";
};
