/*
 * Checks reading BMP data, drawing through a canvas on bitmaps, and drawing of a graphic control
 * on its parent's surface. Pictures are written and compared as rows of letters: Picture turns
 * them into an image, and Rows turns an image back. Dib and BmpFile build the raw bytes of a
 * bitmap from its fields, so a test can spoil one of them at a time. The window tests share a
 * fixture that puts a small Probe on a black window.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classlib/bitmap.h"
#include "classlib/bmp_format.h"
#include "classlib/controls.h"
#include "classlib/exceptions.h"
#include "support/event_loop.h"
#include "support/exception_recorder.h"

namespace {

using ::testing::ElementsAre;

// Pixels as letters, one string a row from the top: K black, R red, D dark
// red, W white, L lime.
QRgb Colour(char letter) {
  switch (letter) {
    case 'R':
      return qRgb(255, 0, 0);
    case 'D':
      return qRgb(80, 0, 0);
    case 'W':
      return qRgb(255, 255, 255);
    case 'L':
      return qRgb(0, 255, 0);
    default:
      return qRgb(0, 0, 0);
  }
}

// The alpha bits are set before comparing, since only the colour counts. Black and colours outside
// the list both come out as K.
char Letter(QRgb pixel) {
  for (char letter : std::string("RDWL")) {
    if (Colour(letter) == (pixel | 0xFF000000u)) {
      return letter;
    }
  }
  return 'K';
}

// The first row sets the width, so there must be at least one row and none may be shorter than it.
QImage Picture(const std::vector<std::string>& rows) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      image.setPixel(x, y, Colour(rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]));
    }
  }
  return image;
}

std::vector<std::string> Rows(const QImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) {
      row += Letter(image.pixel(x, y));
    }
    rows.push_back(row);
  }
  return rows;
}

// ---- Reading bitmaps ----

void Put16(QByteArray& out, int value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

// Low half first, as BMP fields are little-endian. Negative numbers come out in two's complement:
// a height of -2 is written as FE FF FF FF.
void Put32(QByteArray& out, std::int64_t value) {
  Put16(out, static_cast<int>(value & 0xFFFF));
  Put16(out, static_cast<int>((value >> 16) & 0xFFFF));
}

// Palette: 0 black, 1 red, 2 dark red, 3 white.
QByteArray Dib(int width, int height, int bitCount, int compression, const QByteArray& pixels,
               int colours = 4) {
  // The fields are those of a 40-byte BITMAPINFOHEADER in order, followed by the palette and the
  // pixels. Nothing is checked, so sizes and formats that contradict each other can be built as
  // well.
  QByteArray dib;
  for (std::int64_t field : {40, width, height}) {
    Put32(dib, field);
  }
  Put16(dib, 1);
  Put16(dib, bitCount);
  Put32(dib, compression);
  Put32(dib, pixels.size());
  for (std::int64_t field : {0, 0, colours, 0}) {
    Put32(dib, field);
  }
  for (char letter :
       std::string("KRDW").substr(0, static_cast<std::size_t>(std::min(colours, 4)))) {
    Put32(dib, static_cast<std::int64_t>(Colour(letter) & 0xFFFFFF));
  }
  for (int i = 4; i < colours; ++i) {
    Put32(dib, 0);
  }
  return dib + pixels;
}

// The colour count has to be the one given to Dib, as the offset of the pixels depends on it: 14 +
// 40 + 4 * 4 = 70 for four colours.
QByteArray BmpFile(const QByteArray& dib, int colours = 4) {
  QByteArray file("BM");
  Put32(file, 14 + dib.size());
  Put32(file, 0);
  Put32(file, 14 + 40 + 4 * colours);
  return file + dib;
}

QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int value : values) {
    bytes.append(static_cast<char>(value));
  }
  return bytes;
}

TEST(BmpFormatTest, ReadsPalettePixelsBothWaysUp) {
  // Two rows of 3 pixels, each row padded to 4 bytes; stored first: 1 2 3.
  const QByteArray four = Bytes({0x12, 0x30, 0, 0, 0x33, 0x10, 0, 0});
  const QByteArray eight = Bytes({1, 2, 3, 0, 3, 3, 1, 0});
  // A positive height means that the bottom row is stored first, so 1 2 3 (RDW) ends up below 3 3
  // 1 (WWR). A negative height stores the top row first.
  EXPECT_THAT(Rows(DecodeDib(Dib(3, 2, 4, 0, four))), ElementsAre("WWR", "RDW"));
  EXPECT_THAT(Rows(DecodeDib(Dib(3, -2, 4, 0, four))), ElementsAre("RDW", "WWR"));
  EXPECT_THAT(Rows(DecodeDib(Dib(3, 2, 8, 0, eight))), ElementsAre("WWR", "RDW"));
  EXPECT_THAT(Rows(DecodeBmpFile(BmpFile(Dib(3, 2, 8, 0, eight)))), ElementsAre("WWR", "RDW"));
}

TEST(BmpFormatTest, ReadsRle8) {
  // Decoded from the bottom up, with width 6: three 1s, then the three listed values 2 3 2, give
  // RRRDWD. The skipped pixels of the middle row come out as colour 0, giving KKWWKK, and the run
  // of 8 is cut to 6.
  const QByteArray rle = Bytes({
      3, 1, 0, 3, 2, 3, 2, 0, 0, 0,  // bottom row: a run, an odd absolute run (padded), end of line
      0, 2, 2, 0, 2, 3, 0, 0,        // a move two to the right, a run, end of line
      8, 2, 0, 1,                    // a run beyond the right edge, end of picture
  });
  EXPECT_THAT(Rows(DecodeBmpFile(BmpFile(Dib(6, 3, 8, 1, rle, 256), 256))),
              ElementsAre("DDDDDD", "KKWWKK", "RRRDWD"));
}

TEST(BmpFormatTest, RejectsWhatItCannotRead) {
  const QByteArray fourBit = Bytes({0x12, 0x30, 0, 0, 0x33, 0x10, 0, 0});
  // The first entry has 7 of its 8 pixel bytes, the RLE8 one without an end stops in the middle of
  // a pair, and 17 colours are one more than 4 bits can index. The first entry is used again
  // below, so it must stay one that fails.
  const std::vector<std::pair<const char*, QByteArray>> bad{
      {"pixels cut short", BmpFile(Dib(3, 2, 4, 0, fourBit.left(7)))},
      {"24 bits a pixel", BmpFile(Dib(1, 1, 24, 0, Bytes({1, 2, 3, 0})))},
      {"RLE4", BmpFile(Dib(2, 1, 4, 2, Bytes({2, 0x12, 0, 1})))},
      {"RLE8 without its end", BmpFile(Dib(2, 2, 8, 1, Bytes({2, 1, 0, 0, 2})))},
      {"more colours than the bits hold", BmpFile(Dib(1, 1, 4, 0, Bytes({0, 0, 0, 0}), 17), 17)},
      {"no width", BmpFile(Dib(0, 1, 8, 0, Bytes({})))},
      {"not a BMP file", Dib(3, 2, 4, 0, fourBit)},
      {"header only", QByteArray("BM")},
      // Found by fuzzing: two bytes of RLE8 asked for a 493 GB picture.
      {"RLE8 larger than a picture may be", BmpFile(Dib(160, 0x2E000015, 8, 1, Bytes({0, 1})))},
  };
  for (const auto& [name, data] : bad) {
    EXPECT_THROW(DecodeBmpFile(data), EInvalidGraphic) << name;
  }

  TBitmap bitmap;
  bitmap.SetHandle(Picture({"RW"}));
  EXPECT_THROW(bitmap.LoadFromBmp(bad[0].second), EInvalidGraphic);
  EXPECT_THAT(Rows(bitmap.Image()), ElementsAre("RW")) << "keeps its picture";
  EXPECT_THROW(LoadBitmapResource("NOSUCH"), EResNotFound);
}

// ---- Drawing on bitmaps ----

TEST(CanvasTest, FloodFillTakesTheConnectedArea) {
  const std::vector<std::string> start{
      "LLKLL",
      "KLKKL",
      "LKLLL",
  };
  struct Case {
    const char* name;
    QPoint from;
    TFillStyle style;
    TColor brush;
    std::vector<std::string> result;
  };
  // With fsSurface the given colour is what gets filled, with fsBorder it is where the fill stops.
  // From (0, 0) the fill reaches (1, 0) and (1, 1) but not (0, 2), which touches (1, 1) only at a
  // corner. A brush of the key colour must end as well, though filled pixels still match.
  const std::vector<Case> cases{
      {"surface, edge neighbours only", {0, 0}, fsSurface, clRed, {"RRKLL", "KRKKL", "LKLLL"}},
      {"surface, brush of the key colour", {0, 0}, fsSurface, clLime, start},
      {"surface, start not of the colour", {2, 0}, fsSurface, clRed, start},
      {"border", {4, 2}, fsBorder, clRed, {"LLKRR", "KLKKR", "LKRRR"}},
      {"outside", {5, 0}, fsSurface, clRed, start},
  };
  for (const Case& c : cases) {
    TBitmap bitmap;
    bitmap.SetHandle(Picture(start));
    bitmap.Canvas().Brush().SetColor(c.brush);
    bitmap.Canvas().FloodFill(c.from.x(), c.from.y(), c.style == fsSurface ? clLime : clBlack,
                              c.style);
    EXPECT_EQ(Rows(bitmap.Image()), c.result) << c.name;
  }
}

TEST(CanvasTest, StretchDrawRepeatsPixelsWithoutSmoothing) {
  TBitmap tile;
  tile.SetHandle(Picture({"RD", "LW"}));
  TBitmap bitmap;
  bitmap.SetHandle(Picture({"KKKKKK", "KKKKKK", "KKKKKK", "KKKKKK", "KKKKKK"}));
  bitmap.Canvas().StretchDraw(Rect(1, 1, 5, 5), tile);
  EXPECT_THAT(Rows(bitmap.Image()), ElementsAre("KKKKKK", "KRRDDK", "KRRDDK", "KLLWWK", "KLLWWK"));

  bitmap.Canvas().StretchDraw(Rect(0, 0, 1, 1), tile);
  EXPECT_EQ(Rows(bitmap.Image())[0], "WKKKKK") << "shrunk: one of the pixels, no blend";
}

TEST(CanvasTest, CopyRectStaysInsideBothPictures) {
  TBitmap source;
  source.SetHandle(Picture({"RDL", "DLR", "LRD"}));
  TBitmap bitmap;
  bitmap.SetHandle(Picture({"WWWW", "WWWW", "WWWW", "WWWW"}));
  TCanvas& canvas = bitmap.Canvas();

  canvas.CopyRect(Rect(0, 0, 2, 2), source.Canvas(), Rect(1, 1, 3, 3));
  // Source from (-1, -1) and destination past the corner: only (3, 3) <- (0, 0).
  canvas.CopyRect(Rect(2, 2, 6, 6), source.Canvas(), Rect(-1, -1, 3, 3));
  EXPECT_THAT(Rows(bitmap.Image()), ElementsAre("LRWW", "RDWW", "WWWW", "WWWR"));

  // Within one picture, the copy reads what was there before it began.
  canvas.CopyRect(Rect(1, 0, 4, 1), canvas, Rect(0, 0, 3, 1));
  // Row 0 was LRWW, and its first three pixels move one to the right. Copying in place from left
  // to right would have spread the L over the whole row.
  EXPECT_EQ(Rows(bitmap.Image())[0], "LLRW");
}

TEST(BitmapTest, AssignCopiesThePictureAndNothingEmpties) {
  TBitmap original;
  original.SetHandle(Picture({"RD", "LW"}));
  TBitmap copy;
  copy.Assign(&original);
  copy.Canvas().Brush().SetColor(clBlack);
  copy.Canvas().FillRect(Rect(0, 0, 1, 2));
  EXPECT_THAT(Rows(copy.Image()), ElementsAre("KD", "KW"));
  EXPECT_THAT(Rows(original.Image()), ElementsAre("RD", "LW"));

  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
  EXPECT_EQ(copy.Width(), 0);
  EXPECT_EQ(copy.Height(), 0);
  // Drawing on an empty bitmap does nothing, and a pixel outside the picture reads as -1.
  copy.Canvas().FillRect(Rect(0, 0, 5, 5));
  EXPECT_EQ(copy.Canvas().Pixels(0, 0), -1);
}

// ---- Drawing on a window ----

class Probe : public TGraphicControl {
 public:
  explicit Probe(TComponent* owner) : TGraphicControl(owner) {}
  using TGraphicControl::Canvas;
  bool fail = false;

 protected:
  // The rectangle is larger than the control on all sides, so a white area of just 3 x 2 on the
  // window shows that painting is clipped.
  void Paint() override {
    if (fail) {
      throw Exception("paint failed");
    }
    Canvas().Brush().SetColor(clWhite);
    Canvas().FillRect(Rect(-50, -50, 50, 50));
  }
};

class GraphicControlTest : public ::testing::Test {
 protected:
  // The probe has no owner; the window destroys it as its parent, so a test that takes it out must
  // delete it itself.
  GraphicControlTest() : window(std::make_unique<TWinControl>(nullptr)), probe(new Probe(nullptr)) {
    window->SetBounds(0, 0, 8, 5);
    window->SetColor(clBlack);
    probe->SetBounds(2, 1, 3, 2);
    probe->SetParent(window.get());
  }
  std::unique_ptr<TWinControl> window;
  Probe* probe;  // destroyed by its parent
};

TEST_F(GraphicControlTest, CanvasDrawsOnTheParentsSurfaceAtOnceWithinTheControl) {
  probe->Canvas().Brush().SetColor(clRed);
  probe->Canvas().FillRect(Rect(-5, -5, 20, 20));
  EXPECT_THAT(Rows(window->Surface()),
              ElementsAre("KKKKKKKK", "KKRRRKKK", "KKRRRKKK", "KKKKKKKK", "KKKKKKKK"));
  EXPECT_EQ(probe->Canvas().Pixels(0, 0), clRed);
  EXPECT_EQ(probe->Canvas().Pixels(3, 0), -1);

  // A paint cycle paints the face, then the control.
  probe->SetLeft(4);
  window->Update();
  EXPECT_THAT(Rows(window->Surface()),
              ElementsAre("KKKKKKKK", "KKKKWWWK", "KKKKWWWK", "KKKKKKKK", "KKKKKKKK"));

  probe->SetParent(nullptr);
  EXPECT_THROW(probe->Canvas().FillRect(Rect(0, 0, 1, 1)), EInvalidOperation);
  delete probe;
  EXPECT_EQ(window->ControlCount(), 0);
}

TEST_F(GraphicControlTest, PaintFailuresReachTheApplication) {
  // The recorder has to be in place before the window is shown, since the failing paint may come
  // as soon as events run.
  ExceptionRecorder recorder;
  probe->fail = true;
  window->Widget()->show();
  EXPECT_TRUE(ProcessEventsUntil([&] { return !recorder.messages.empty(); }));
  EXPECT_EQ(recorder.messages.front(), "paint failed");
}

}  // namespace
