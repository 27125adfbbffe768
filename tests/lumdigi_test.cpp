/*
 * Checks a digit readout that shows a number by copying cells from a strip picture onto a framed
 * panel. Expected pictures are computed here: PanelFace gives the frame, and WithCells copies
 * cells from the strip to given places, so a test states only positions and digits. MarkerStrip is
 * used where the source of each pixel matters, StripFile where the program's own strip does.
 * Further tests cover the text of the value, when repaints and height changes happen, and how a
 * stored strip is read or refused.
 */
#include "controls/lumdigi.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/bmp_format.h"
#include "classlib/exceptions.h"
#include "support/event_loop.h"
#include "support/panel_face.h"

namespace {

constexpr std::int32_t kMinInt = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMaxInt = std::numeric_limits<std::int32_t>::max();

// The program's digit strip as a BMP file.
QByteArray StripFile() {
  QFile resource(":/pictures/digits.bmp");
  if (!resource.open(QIODevice::ReadOnly)) {
    return {};
  }
  return resource.readAll();
}

// A strip as the window description stores it: byte count, then the file.
std::vector<std::uint8_t> StoredStrip(const QByteArray& file) {
  // The count is little-endian and covers the file alone, not its own 4 bytes: a size of 2642,
  // 0x0A52, is stored as 52 0A 00 00.
  const auto size = static_cast<std::uint32_t>(file.size());
  std::vector<std::uint8_t> data(4 + static_cast<std::size_t>(file.size()));
  for (std::size_t i = 0; i < 4; ++i) {
    data[i] = static_cast<std::uint8_t>(size >> (8 * i));
  }
  std::copy(file.begin(), file.end(), data.begin() + 4);
  return data;
}

// A strip whose every pixel has its own colour, so that a copied cell shows
// exactly where it came from.
QImage MarkerStrip(QSize size) {
  // Red and blue together give the column, and green gives the row. The green value 8 * y + 3 fits
  // a byte up to row 31, so a strip may be at most 32 high; column 165 of row 2 is (165, 19, 77).
  QImage strip(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      strip.setPixel(x, y, qRgb(x % 256, 8 * y + 3, 77 + x / 256));
    }
  }
  return strip;
}

struct Cell {
  int left;  // on the control
  int cell;  // in the strip
};

// `image` with the strip's cells copied one to one at `top`, in the given
// order, as far as the strip and the image reach.
QImage WithCells(QImage image, const QImage& strip, int cellWidth, int top,
                 const std::vector<Cell>& cells) {
  // Where cells overlap, the later one covers the earlier, so the order of the list matters.
  // Columns past the strip's end are skipped and leave what was there.
  for (const Cell& c : cells) {
    for (int dy = 0; dy < strip.height(); ++dy) {
      for (int dx = 0; dx < cellWidth; ++dx) {
        const int sx = c.cell * cellWidth + dx;
        if (sx < strip.width() && image.rect().contains(c.left + dx, top + dy)) {
          image.setPixel(c.left + dx, top + dy, strip.pixel(sx, dy));
        }
      }
    }
  }
  return image;
}

// The main window's readouts: both bevels lowered, 81 x 37.
void FrameAsInTheMainWindow(TLumDigital& readout) {
  readout.SetBevelOuter(bvLowered);
  readout.SetBounds(88, 14, 81, 37);
}

// What a readout framed as in the main window shows for four characters.
QImage MainWindowFace(const QImage& strip, const std::string& text) {
  // The last character is placed first, at 57, which is 81 less the frame of 6, the margin of 2
  // and a cell of 16; each one before it is 16 further left. For 4200 that gives 0 at 57, 0 at 41,
  // 2 at 25 and 4 at 9. Only digits fit here, since the cell number is the distance from '0'.
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < text.size(); ++i) {
    cells.push_back({57 - 16 * static_cast<int>(i), text[text.size() - 1 - i] - '0'});
  }
  return WithCells(PanelFace(81, 37, bvLowered, bvLowered, 3, 0, clBlack), strip, 16, 8, cells);
}

TEST(LumDigitalTest, NewReadout) {
  TLumDigital readout(nullptr);
  EXPECT_EQ(readout.ValueText(), "0");
  EXPECT_EQ(readout.Value(), 0);
  EXPECT_EQ(readout.NumberWidth(), 0);
  EXPECT_EQ(readout.Margin(), 2);
  EXPECT_TRUE(readout.AutoSize());
  EXPECT_EQ(readout.Gap(), 0);
  EXPECT_EQ(readout.FormatWidth(), 1);
  ASSERT_NE(readout.Numbers(), nullptr);
  EXPECT_TRUE(readout.Numbers()->Empty());
  EXPECT_EQ(readout.BevelInner(), bvLowered);
  EXPECT_EQ(readout.BevelOuter(), bvRaised);
  EXPECT_EQ(readout.BevelWidth(), 3);
  EXPECT_EQ(readout.BorderWidth(), 0);
  EXPECT_EQ(readout.Color(), clBlack);
  EXPECT_EQ(readout.Width(), 185) << "no height fitting in the constructor";
  EXPECT_EQ(readout.Height(), 41);
}

TEST(LumDigitalTest, FormatsTheValueWithLeadingZeros) {
  struct Case {
    std::int32_t value;
    std::uint16_t formatWidth;
    const char* text;
  };
  // FormatWidth counts digits without the minus, so -5 with 4 becomes -0005. A longer number is
  // not cut. At 16 and 20 the width has no effect, while 15 still pads.
  const Case cases[] = {
      {4200, 4, "4200"},
      {100, 4, "0100"},
      {50, 4, "0050"},
      {12345, 4, "12345"},
      {-5, 4, "-0005"},
      {0, 0, "0"},
      {0, 1, "0"},
      {7, 15, "000000000000007"},
      {7, 16, "7"},
      {7, 20, "7"},
      {-2147483648, 1, "-2147483648"},
      {-2147483648, 15, "-000002147483648"},
      {2147483647, 0, "2147483647"},
  };
  TLumDigital readout(nullptr);
  for (const Case& c : cases) {
    readout.SetFormatWidth(c.formatWidth);
    readout.SetValue(c.value);
    EXPECT_EQ(readout.ValueText(), c.text) << c.value << " with " << c.formatWidth;
  }

  readout.SetFormatWidth(4);
  readout.SetValue(50);
  readout.SetFormatWidth(6);
  EXPECT_EQ(readout.ValueText(), "000050") << "a new FormatWidth shows at once";
}

// Cells are laid from right to left. The first starts a cell width left of Right, each next one a
// further Gap and cell width to the left, and a cell is drawn only if it starts to the right of
// Left. At 81 pixels the fourth starts at 9, past Left = 8, and is drawn; at 80 it starts at 8 and
// is not.
TEST(LumDigitalTest, PlacesCellsRightAlignedInTheDigitArea) {
  struct Case {
    const char* name;
    QSize strip;
    int width;  // of the control
    std::uint16_t margin = 2;
    std::int32_t gap = 0;
    std::optional<std::uint16_t> numberWidth = std::nullopt;  // written after Numbers
    std::int32_t value;
    std::uint16_t formatWidth = 4;
    // A tenth of the strip's width, rounded down: 165 gives 16, 176 gives 17.
    std::uint16_t derivedWidth;  // NumberWidth from the strip
    // The strip's height plus twice the frame of 6 and the margin: 21 + 2 * 8 = 37.
    int height;                  // fitted to the strip
    // The control's width less 6 and the margin; at width 10 it is 2, left of Left.
    std::int32_t right;          // of the digit area
    // A cell can be listed and still copy nothing: cell 9 at width 20 begins at 180, past a strip
    // of 160. A minus for which the strip has only a part must not be listed, since WithCells
    // would copy that part.
    std::vector<Cell> cells;     // in the order they are drawn
  };
  const QSize mainStrip(160, 21);
  // A cell that is not drawn still moves the position on: with Gap -30 the 2 would start at 6 and
  // is left out, and the 1 starts at 6 + 30 - 16 = 20. The minus is cell 10 and needs its full
  // width in the strip; 176 pixels have it at width 16 but not at the derived 17. With the most
  // negative Gap, positions kept in 32 bits would wrap, two gaps would cancel out, and the third
  // cell would turn up at 25.
  const Case cases[] = {
      {.name = "main window",
       .strip = mainStrip,
       .width = 81,
       .value = 4200,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {{57, 0}, {41, 0}, {25, 2}, {9, 4}}},
      {.name = "a fifth digit would start at -7",
       .strip = mainStrip,
       .width = 81,
       .value = 12345,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {{57, 5}, {41, 4}, {25, 3}, {9, 2}}},
      {.name = "80 pixels: the fourth cell would start exactly at Left",
       .strip = mainStrip,
       .width = 80,
       .value = 1234,
       .derivedWidth = 16,
       .height = 37,
       .right = 72,
       .cells = {{56, 4}, {40, 3}, {24, 2}}},
      {.name = "Gap 2",
       .strip = mainStrip,
       .width = 100,
       .gap = 2,
       .value = 1234,
       .derivedWidth = 16,
       .height = 37,
       .right = 92,
       .cells = {{76, 4}, {58, 3}, {40, 2}, {22, 1}}},
      {.name = "a negative Gap overlaps, the left cell on top",
       .strip = mainStrip,
       .width = 81,
       .gap = -4,
       .value = 1234,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {{57, 4}, {45, 3}, {33, 2}, {21, 1}}},
      {.name = "a Gap counts also after a cell that is not drawn",
       .strip = mainStrip,
       .width = 30,
       .gap = -30,
       .value = 12,
       .formatWidth = 1,
       .derivedWidth = 16,
       .height = 37,
       .right = 22,
       .cells = {{20, 1}}},
      {.name = "Margin 0",
       .strip = mainStrip,
       .width = 81,
       .margin = 0,
       .value = 1234,
       .derivedWidth = 16,
       .height = 33,
       .right = 75,
       .cells = {{59, 4}, {43, 3}, {27, 2}, {11, 1}}},
      {.name = "165-pixel strip",
       .strip = QSize(165, 21),
       .width = 81,
       .value = 9,
       .formatWidth = 1,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {{57, 9}}},
      {.name = "165-pixel strip: no whole minus cell",
       .strip = QSize(165, 21),
       .width = 81,
       .value = -9,
       .formatWidth = 1,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {{57, 9}}},
      {.name = "taller strip",
       .strip = QSize(200, 30),
       .width = 81,
       .value = 12,
       .formatWidth = 1,
       .derivedWidth = 20,
       .height = 46,
       .right = 73,
       .cells = {{53, 2}, {33, 1}}},
      {.name = "176-pixel strip: the minus cell once NumberWidth is written",
       .strip = QSize(176, 21),
       .width = 100,
       .numberWidth = 16,
       .value = -5,
       .derivedWidth = 17,
       .height = 37,
       .right = 92,
       .cells = {{76, 5}, {60, 0}, {44, 0}, {28, 0}, {12, 10}}},
      {.name = "a strip without a minus cell shows nothing for the minus",
       .strip = mainStrip,
       .width = 100,
       .value = -5,
       .derivedWidth = 16,
       .height = 37,
       .right = 92,
       .cells = {{76, 5}, {60, 0}, {44, 0}, {28, 0}}},
      {.name = "cells past the strip's end show nothing",
       .strip = mainStrip,
       .width = 81,
       .numberWidth = 20,
       .value = 79,
       .formatWidth = 1,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {{53, 9}, {33, 7}}},
      {.name = "the largest Gap",
       .strip = mainStrip,
       .width = 81,
       .gap = kMaxInt,
       .value = 12,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {{57, 2}}},
      {.name = "the most negative Gap",
       .strip = mainStrip,
       .width = 81,
       .gap = kMinInt,
       .value = 12,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {{57, 2}}},
      {.name = "cells wider than the control",
       .strip = mainStrip,
       .width = 81,
       .numberWidth = 65535,
       .value = 1,
       .derivedWidth = 16,
       .height = 37,
       .right = 73,
       .cells = {}},
      {.name = "a control narrower than its frame",
       .strip = mainStrip,
       .width = 10,
       .value = 1,
       .derivedWidth = 16,
       .height = 37,
       .right = 2,
       .cells = {}},
  };
  for (const Case& c : cases) {
    TLumDigital readout(nullptr);
    readout.SetBevelOuter(bvLowered);
    readout.SetWidth(c.width);
    readout.SetMargin(c.margin);
    TBitmap strip;
    strip.SetHandle(MarkerStrip(c.strip));
    // Writing the strip derives NumberWidth and fits the height, which the next two checks read; a
    // width of the case's own is written only later.
    readout.SetNumbers(&strip);
    EXPECT_EQ(readout.NumberWidth(), c.derivedWidth) << c.name;
    EXPECT_EQ(readout.Height(), c.height) << c.name;
    readout.SetGap(c.gap);
    readout.SetFormatWidth(c.formatWidth);
    readout.SetValue(c.value);
    const TLumDigital::TDigitArea area = readout.GetDigitArea();
    // 6 is the inner and the outer bevel of 3 each; there is no border.
    EXPECT_EQ(area.Top, 6 + c.margin) << c.name;
    EXPECT_EQ(area.Left, 6 + c.margin) << c.name;
    EXPECT_EQ(area.Right, c.right) << c.name;

    // The panel's painting alone, then with the cells.
    readout.SetNumberWidth(0);
    readout.Update();
    // Cells 0 wide show nothing. The panel is copied because the next Update paints over the
    // surface.
    const QImage panel = readout.Surface().copy();
    const std::uint16_t cellWidth = c.numberWidth.value_or(c.derivedWidth);
    readout.SetNumberWidth(cellWidth);
    readout.Update();
    EXPECT_TRUE(
        SameImage(readout.Surface(), WithCells(panel, strip.Image(), cellWidth, area.Top, c.cells)))
        << c.name;
  }
}

TEST(LumDigitalTest, EveryWriteAsksForARepaintAndDrawsNothingAtOnce) {
  TLumDigital readout(nullptr);
  FrameAsInTheMainWindow(readout);
  TBitmap strip;
  strip.SetHandle(DecodeBmpFile(StripFile()));
  readout.SetNumbers(&strip);
  readout.SetFormatWidth(4);
  readout.SetValue(4200);

  // Each write gives what the control already holds.
  const std::vector<std::pair<const char*, std::function<void()>>> writes{
      {"Numbers", [&] { readout.SetNumbers(readout.Numbers()); }},
      {"NumberWidth", [&] { readout.SetNumberWidth(16); }},
      {"Value", [&] { readout.SetValue(4200); }},
      {"Margin", [&] { readout.SetMargin(2); }},
      {"AutoSize", [&] { readout.SetAutoSize(true); }},
      {"Gap", [&] { readout.SetGap(0); }},
      {"FormatWidth", [&] { readout.SetFormatWidth(4); }},
  };
  // Each step gets a new colour, so that cells left from an earlier repaint cannot pass for the
  // latest one.
  TColor mark = 0x000010;
  auto changeStripUnseen = [&] {
    mark += 0x000010;
    readout.Numbers()->Canvas().Brush().SetColor(mark);
    readout.Numbers()->Canvas().FillRect(Rect(0, 0, 160, 21));
  };
  auto rightmostCellShows = [&](TColor color) {
    // (57, 8) is the top left pixel of the rightmost cell: 81 - 8 - 16 across and 6 + 2 down.
    return readout.Surface().pixel(57, 8) == ColorToQRgb(color);
  };

  // This first Update uses up the repaint asked for by the writes above, so that the second has
  // nothing to do. Without this check, the loop below could also pass if Update painted regardless
  // of any request.
  readout.Update();
  changeStripUnseen();
  readout.Update();
  EXPECT_FALSE(rightmostCellShows(mark)) << "drawing on the strip asks for no repaint";

  for (const auto& [name, write] : writes) {
    // Leaves no repaint waiting, so the one after the write can only come from that write.
    readout.Update();
    changeStripUnseen();
    const QImage before = readout.Surface().copy();
    write();
    EXPECT_TRUE(SameImage(readout.Surface(), before)) << name << ": nothing drawn at once";
    readout.Update();
    EXPECT_TRUE(rightmostCellShows(mark)) << name << ": the whole control painted anew";
  }
}

TEST(LumDigitalTest, NumbersWriterCopiesThePicture) {
  TLumDigital readout(nullptr);
  TBitmap* own = readout.Numbers();
  TBitmap strip;
  strip.SetHandle(MarkerStrip(QSize(160, 21)));
  readout.SetNumbers(&strip);
  strip.Canvas().Brush().SetColor(clWhite);
  strip.Canvas().FillRect(Rect(0, 0, 160, 21));
  EXPECT_EQ(readout.Numbers(), own) << "the strip object stays the control's own";
  EXPECT_EQ(readout.Numbers()->Image(), MarkerStrip(QSize(160, 21)));
}

TEST(LumDigitalTest, HeightFollowsTheStripAtSizeMessagesAndFittingWrites) {
  TWinControl window(nullptr);
  window.SetBounds(0, 0, 400, 120);
  auto* readout = new TLumDigital(&window);
  readout->SetParent(&window);
  TBitmap strip;
  strip.SetHandle(DecodeBmpFile(StripFile()));
  readout->SetNumbers(&strip);
  EXPECT_EQ(readout->Height(), 21 + 2 * 8);
  window.Widget()->show();

  // The written height stands until the size message, when the control fits itself again to 21 + 2
  // * 8.
  readout->SetHeight(50);
  EXPECT_TRUE(ProcessEventsUntil([&] { return readout->Height() == 37; }))
      << "the next size message fits the height again";
  EXPECT_EQ(readout->Width(), 185) << "the width is never changed";

  // A wider frame counts from the next fitting write.
  readout->SetBevelWidth(4);
  EXPECT_EQ(readout->Height(), 37);
  // The margin stays 2; writing it is enough to fit the height, now with two bevels of 4 and so 10
  // on each side, 41 in all.
  readout->SetMargin(2);
  EXPECT_EQ(readout->Height(), 21 + 2 * 10);

  readout->SetAutoSize(false);
  readout->SetHeight(50);
  // The changed width is there to bring a size message, which with AutoSize on would fit the
  // height of 50 back.
  readout->SetWidth(90);
  ASSERT_TRUE(ProcessEventsUntil([&] { return readout->Widget()->width() == 90; }));
  EXPECT_EQ(readout->Height(), 50) << "AutoSize off: the height stays as set";

  // An empty strip is 0 high.
  readout->SetAutoSize(true);
  readout->SetNumbers(nullptr);
  EXPECT_TRUE(readout->Numbers()->Empty());
  EXPECT_EQ(readout->NumberWidth(), 0);
  EXPECT_EQ(readout->Height(), 2 * 10);

  // A new readout keeps the panel's size until its first size message.
  auto* fresh = new TLumDigital(&window);
  EXPECT_EQ(fresh->Height(), 41);
  fresh->SetParent(&window);
  // The bevels are 3 again in the new control, and its strip is empty: 0 + 2 * (6 + 2) = 16.
  EXPECT_TRUE(ProcessEventsUntil([&] { return fresh->Height() == 2 * 8; }));
}

TEST(LumDigitalTest, PaintsStripCellsOverThePanel) {
  struct Case {
    const char* caption;
    std::int32_t value;
    std::string shown;
  };
  const QImage strip = DecodeBmpFile(StripFile());
  for (const Case& c : {Case{"RateDisp", 4200, "4200"}, Case{"", 50, "0050"}}) {
    TLumDigital readout(nullptr);
    FrameAsInTheMainWindow(readout);
    readout.SetCaption(c.caption);
    TBitmap numbers;
    numbers.SetHandle(strip);
    readout.SetNumbers(&numbers);
    readout.SetFormatWidth(4);
    readout.SetValue(c.value);
    readout.Update();
    // The caption, if any, lies under the cells.
    EXPECT_TRUE(SameImage(readout.Surface(), MainWindowFace(strip, c.shown))) << c.shown;
  }
}

TEST(LumDigitalTest, LoadsTheStoredStripAndPropertiesInPublishedOrder) {
  // As the window description stores the two readouts; "Numbers.Data" is
  // read straight into the strip, as the description's reader hands it over.
  struct Stored {
    const char* name;
    // Applied one by one in this order; the empty value of Numbers.Data only marks where the strip
    // is read.
    std::vector<std::pair<const char*, QVariant>> properties;
    const char* shown;
  };
  // HPFDisp sets Value before FormatWidth, so 100 must turn into 0100 when the width comes.
  // RateDisp stores no Value and shows the initial 0 as 0000.
  const Stored readouts[] = {
      {"HPFDisp",
       {{"Left", 88},
        {"Top", 64},
        {"Width", 81},
        {"Height", 37},
        {"Hint", "Highpass Cutoff Frequency"},
        {"ShowHint", true},
        {"BevelInner", "bvLowered"},
        {"BevelOuter", "bvLowered"},
        {"BevelWidth", 3},
        {"Color", clBlack},
        {"Numbers.Data", {}},
        {"NumberWidth", 16},
        {"Value", 100},
        {"FormatWidth", 4}},
       "0100"},
      {"RateDisp",
       {{"Left", 88},
        {"Top", 14},
        {"Width", 81},
        {"Height", 37},
        {"Hint", "Point of Inversion"},
        {"ShowHint", true},
        {"BevelInner", "bvLowered"},
        {"BevelOuter", "bvLowered"},
        {"BevelWidth", 3},
        {"Caption", "RateDisp"},
        {"Color", clBlack},
        {"Numbers.Data", {}},
        {"NumberWidth", 16},
        {"FormatWidth", 4}},
       "0000"},
  };
  const QByteArray file = StripFile();
  for (const Stored& stored : readouts) {
    TWinControl window(nullptr);
    auto* readout = new TLumDigital(&window);
    readout->BeginLoading();
    readout->SetName(stored.name);
    readout->SetParent(&window);
    for (const auto& [property, value] : stored.properties) {
      if (std::string(property) == "Numbers.Data") {
        // Reading the stored strip differs from writing Numbers: it derives no NumberWidth, so the
        // width is 0 until the stored 16 is applied.
        ASSERT_TRUE(readout->ReadBinaryProperty("Numbers", StoredStrip(file)));
        EXPECT_EQ(readout->Numbers()->Width(), 160) << stored.name;
        EXPECT_EQ(readout->NumberWidth(), 0) << stored.name << ": not derived from the strip";
        EXPECT_EQ(readout->Height(), 37) << stored.name;
      } else {
        // setProperty returns true only for a declared property that took the value, so a misspelt
        // name or an unsuitable type fails here.
        EXPECT_TRUE(readout->setProperty(property, value)) << stored.name << "." << property;
      }
    }
    readout->EndLoading();

    EXPECT_EQ(readout->ValueText(), stored.shown) << stored.name;
    EXPECT_EQ(readout->BoundsRect(), Bounds(88, readout->Top(), 81, 37)) << stored.name;
    readout->Update();
    EXPECT_TRUE(SameImage(readout->Surface(), MainWindowFace(DecodeBmpFile(file), stored.shown)))
        << stored.name;
  }
}

TEST(LumDigitalTest, RefusesStripDataThatIsNotAStoredPicture) {
  const QByteArray file = StripFile();
  const std::vector<std::uint8_t> good = StoredStrip(file);
  std::vector<std::uint8_t> shortened(good.begin(), good.end() - 1);
  std::vector<std::uint8_t> lengthened = good;
  lengthened.resize(good.size() + 1);
  std::vector<std::uint8_t> notBmp = StoredStrip(file);
  // Index 4 is the first byte after the count, the B of BM.
  notBmp[4] = 'X';
  // StoredStrip counts the cut file, so the count gives nothing away and the refusal has to come
  // from decoding the picture.
  std::vector<std::uint8_t> cutPixels = StoredStrip(file.left(1100));  // count and size agree

  const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> refused{
      {"nothing", {}},
      {"part of the count", {0x52, 0x0A, 0x00}},
      {"shorter than its count", shortened},
      {"longer than its count", lengthened},
      {"not a BMP file", notBmp},
      {"a BMP file that ends too early", cutPixels},
  };
  TLumDigital readout(nullptr);
  // A good strip goes in first, so each refusal can be seen to leave it in place.
  readout.ReadNumbersData(good);
  const QImage loaded = readout.Numbers()->Image();
  ASSERT_EQ(loaded.size(), QSize(160, 21));
  for (const auto& [name, data] : refused) {
    EXPECT_THROW(readout.ReadNumbersData(data), EInvalidGraphic) << name;
    EXPECT_EQ(readout.Numbers()->Image(), loaded) << name << ": the strip stays";
  }

  // An unknown name is answered with false, not with an exception, even though the data is good.
  EXPECT_FALSE(readout.ReadBinaryProperty("Picture", good)) << "no other binary property";
  EXPECT_EQ(readout.Numbers()->Image(), loaded);

  readout.ReadNumbersData(std::vector<std::uint8_t>{0, 0, 0, 0});
  EXPECT_TRUE(readout.Numbers()->Empty()) << "a count of 0 stands for an empty strip";
}

}  // namespace
