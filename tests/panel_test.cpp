/*
 * Tests the font and panel controls through their setters, their properties written by name, and
 * the pixels they paint. Painting tests set properties, call Update() to have the surface drawn,
 * then compare it with a face that PanelFace draws independently from the same settings. Handler
 * turns a lambda into a notify event, which lets tests count changes and resizes. The last test
 * runs the event loop on a shown window, because OnResize comes from a size message and not from
 * the setter itself.
 */
#include "classlib/panel.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMetaProperty>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "classlib/font.h"
#include "support/event_loop.h"
#include "support/panel_face.h"

namespace {

// An event handler made of a lambda.
class Handler : public TObject {
 public:
  explicit Handler(std::function<void()> action) : action_(std::move(action)) {}
  // The event points at this object, so the Handler must still exist whenever the event is raised.
  TNotifyEvent Event() { return TNotifyEvent(this, &Handler::Call); }

 private:
  void Call(TObject* /*sender*/) { action_(); }
  std::function<void()> action_;
};

// Where the picture has pixels of `rgb`.
std::vector<QPoint> PixelsOf(const QImage& image, QRgb rgb) {
  // Points come out row by row from the top left. Shifting a text as a whole keeps that order, so
  // two lists can be compared directly.
  std::vector<QPoint> found;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) == rgb) {
        found.emplace_back(x, y);
      }
    }
  }
  return found;
}

// The counter pins down when a change is reported: once for each write of a new value, not for an
// equal value, and once for an Assign that alters four settings.
TEST(FontTest, PublishesItsSettingsAndReportsEachChange) {
  TFont font;
  EXPECT_EQ(font.Name(), "MS Sans Serif");
  EXPECT_EQ(font.Height(), -11);
  EXPECT_EQ(font.Color(), clWindowText);
  EXPECT_EQ(font.Style(), TFontStyles());

  int changes = 0;
  Handler counter([&] { ++changes; });
  font.SetOnChange(counter.Event());
  // As a window description writes them: by name, a set by its members.
  EXPECT_TRUE(font.setProperty("Name", QStringLiteral("Arial")));
  EXPECT_TRUE(font.setProperty("Height", -13));
  EXPECT_TRUE(font.setProperty("Color", clRed));
  EXPECT_TRUE(font.setProperty("Style", QStringLiteral("fsBold|fsUnderline")));
  EXPECT_EQ(font.Name(), "Arial");
  EXPECT_EQ(font.Height(), -13);
  EXPECT_EQ(font.Color(), clRed);
  EXPECT_EQ(font.Style(), fsBold | fsUnderline);
  EXPECT_EQ(changes, 4);

  font.SetHeight(-13);
  font.SetStyle(fsBold | fsUnderline);
  EXPECT_EQ(changes, 4) << "equal values change nothing";

  TFont copy;
  // Shares the counter with the first font, so the total goes on from 4.
  copy.SetOnChange(counter.Event());
  copy.Assign(font);
  EXPECT_EQ(copy.Name(), "Arial");
  EXPECT_EQ(copy.Height(), -13);
  EXPECT_EQ(copy.Color(), clRed);
  EXPECT_EQ(copy.Style(), fsBold | fsUnderline);
  EXPECT_EQ(changes, 5) << "one change for the whole assignment";
}

TEST(FontTest, MapsToTheNearestDesktopFontAtTheSameHeight) {
  TFont font;  // "MS Sans Serif", which the desktop need not have
  const QFont mapped = font.ToQFont();
  const QFontInfo info(mapped);
  // A negative height gives the character size in pixels, so the default -11 must map to 11.
  EXPECT_EQ(info.pixelSize(), 11);
  EXPECT_TRUE(QFontDatabase::families().contains(info.family())) << info.family().toStdString();
  EXPECT_EQ(mapped.styleStrategy() & QFont::NoAntialias, QFont::NoAntialias);

  font.SetStyle(fsItalic | fsStrikeOut);
  EXPECT_TRUE(font.ToQFont().italic());
  EXPECT_TRUE(font.ToQFont().strikeOut());
  EXPECT_FALSE(font.ToQFont().bold());

  // A positive height is the whole line's.
  font.SetHeight(13);
  // The limit covers ascent and descent together, so the characters themselves come out smaller
  // than for a height of -13.
  EXPECT_LE(QFontMetrics(font.ToQFont()).height(), 13);
  // Written as a subtraction because 2147483648 does not fit an int. For the same reason this
  // value cannot simply be negated to get a pixel size.
  font.SetHeight(-2147483647 - 1);
  EXPECT_GT(font.ToQFont().pixelSize(), 0) << "the most negative height still maps";
}

// Writes go in by property name and are read back through the typed getters, so a property wired
// to the wrong member shows up.
TEST(PanelTest, NewPanelAndItsPropertiesByName) {
  TPanel panel(nullptr);
  EXPECT_EQ(panel.Width(), 185);
  EXPECT_EQ(panel.Height(), 41);
  EXPECT_EQ(panel.BevelOuter(), bvRaised);
  EXPECT_EQ(panel.BevelInner(), bvNone);
  EXPECT_EQ(panel.BevelWidth(), 1);
  EXPECT_EQ(panel.BorderWidth(), 0);
  EXPECT_EQ(panel.Color(), clBtnFace);
  EXPECT_TRUE(panel.Caption().isEmpty());
  EXPECT_EQ(panel.Font()->Height(), -11);

  EXPECT_TRUE(panel.setProperty("BevelOuter", QStringLiteral("bvLowered")));
  EXPECT_TRUE(panel.setProperty("BevelInner", QStringLiteral("bvRaised")));
  EXPECT_TRUE(panel.setProperty("BevelWidth", 3));
  EXPECT_TRUE(panel.setProperty("BorderWidth", 2));
  EXPECT_TRUE(panel.setProperty("Caption", QStringLiteral("RateDisp")));
  EXPECT_TRUE(panel.setProperty("Color", clBlack));
  EXPECT_TRUE(panel.setProperty("ShowHint", true));
  // Font.Height: the last part is written on the object the first one gives.
  auto* font = panel.property("Font").value<TFont*>();
  // Must be the panel's own font object: the height written through this pointer is read back from
  // the panel below.
  ASSERT_EQ(font, panel.Font());
  EXPECT_TRUE(font->setProperty("Height", -13));

  EXPECT_EQ(panel.BevelOuter(), bvLowered);
  EXPECT_EQ(panel.BevelInner(), bvRaised);
  EXPECT_EQ(panel.BevelWidth(), 3);
  EXPECT_EQ(panel.BorderWidth(), 2);
  EXPECT_EQ(panel.Caption(), "RateDisp");
  EXPECT_EQ(panel.Color(), clBlack);
  EXPECT_TRUE(panel.ShowHint());
  EXPECT_EQ(panel.Font()->Height(), -13);

  TFont given;
  given.SetName("Courier New");
  panel.SetFont(&given);
  EXPECT_EQ(panel.Font()->Name(), "Courier New") << "writing a font takes its settings";
  // The panel keeps its own font object and takes over only the settings, so the local font may go
  // away afterwards.
  EXPECT_NE(panel.Font(), &given);
}

// Compares whole images, so a bevel line one pixel off fails.
TEST(PanelTest, PaintsBevelsBorderAndInterior) {
  struct Case {
    const char* name;
    int width;
    int height;
    TPanelBevel outer;
    TPanelBevel inner;
    int bevelWidth;
    int borderWidth;
    TColor color;
  };
  // The rows cover both bevels, one, and none. The last asks for bevels of 1000 pixels on a 7 by 5
  // panel, where the drawing has to stop at the panel's own edges.
  const Case cases[] = {
      {"class default", 185, 41, bvRaised, bvNone, 1, 0, clBtnFace},
      {"readout", 81, 37, bvLowered, bvLowered, 3, 0, clBlack},
      {"raised in lowered with a border", 40, 30, bvLowered, bvRaised, 2, 3, clRed},
      {"inner bevel only", 20, 12, bvNone, bvLowered, 2, 1, clBlue},
      {"no bevels", 10, 10, bvNone, bvNone, 4, 0, clLime},
      {"bevels wider than the panel", 7, 5, bvRaised, bvLowered, 1000, 2, clRed},
  };
  for (const Case& c : cases) {
    TPanel panel(nullptr);
    panel.SetBounds(0, 0, c.width, c.height);
    panel.SetBevelOuter(c.outer);
    panel.SetBevelInner(c.inner);
    panel.SetBevelWidth(c.bevelWidth);
    panel.SetBorderWidth(c.borderWidth);
    panel.SetColor(c.color);
    // Setters only request painting; without this call the surface would not yet show the new
    // settings.
    panel.Update();
    EXPECT_TRUE(SameImage(panel.Surface(), PanelFace(c.width, c.height, c.outer, c.inner,
                                                     c.bevelWidth, c.borderWidth, c.color)))
        << c.name;
  }
}

// A panel as the readouts are framed, showing its caption in red.
class PanelCaptionTest : public ::testing::Test {
 protected:
  // Ends with a paint, so each test starts from a surface that already shows the face without a
  // caption.
  PanelCaptionTest() {
    panel.SetBevelOuter(bvLowered);
    panel.SetBevelInner(bvLowered);
    panel.SetBevelWidth(3);
    panel.SetColor(clBlack);
    panel.Font()->SetColor(clRed);
    panel.Update();
  }

  // Follows the panel's current size but repeats the bevel and colour settings as constants, which
  // must be kept equal to those in the constructor.
  QImage Face() const {
    return PanelFace(panel.Width(), panel.Height(), bvLowered, bvLowered, 3, 0, clBlack);
  }

  TPanel panel{nullptr};
  // The exact colour of clRed text, used to tell caption pixels from the black interior and the
  // bevels.
  const QRgb red = qRgb(255, 0, 0);
};

TEST_F(PanelCaptionTest, CaptionIsCentredInTheFontColourOnTheInterior) {
  panel.SetCaption("Mirrotone");
  EXPECT_TRUE(SameImage(panel.Surface(), Face())) << "a write only asks for painting";
  panel.Update();
  const std::vector<QPoint> text = PixelsOf(panel.Surface(), red);
  // With no red pixels the checks below would all pass without testing anything, so the test stops
  // here.
  ASSERT_FALSE(text.empty());
  // Everything else is the face as painted without a caption: no text
  // background, and no smoothing colours around the characters.
  QImage withoutText = panel.Surface();
  for (const QPoint p : text) {
    // Puts the plain face back under each pure red pixel. A blended edge pixel or a filled text
    // background is not pure red, so it would remain and break the comparison.
    withoutText.setPixel(p, Face().pixel(p));
  }
  EXPECT_TRUE(SameImage(withoutText, Face()));

  // Centred: growing the panel by 20 moves the text by 10, either way.
  panel.SetBounds(0, 0, panel.Width() + 20, panel.Height() + 20);
  panel.Update();
  std::vector<QPoint> moved = PixelsOf(panel.Surface(), red);
  for (QPoint& p : moved) {
    p -= QPoint(10, 10);
  }
  EXPECT_EQ(moved, text);
}

// Uses a 30-pixel font on a panel 14 pixels high, so the text overruns the interior in both
// directions and has to be clipped.
TEST_F(PanelCaptionTest, CaptionStaysInsideTheBevels) {
  panel.SetBounds(0, 0, 30, 14);
  panel.Font()->SetHeight(-30);
  panel.SetCaption("A caption far too long for the panel");
  panel.Update();
  // Two bevels of 3 take 6 pixels on each side, which leaves an interior of 18 by 2: columns 6 to
  // 23, rows 6 and 7.
  const QRect interior(6, 6, 30 - 12, 14 - 12);
  const QImage face = Face();
  bool captionShows = false;
  for (int y = 0; y < face.height(); ++y) {
    for (int x = 0; x < face.width(); ++x) {
      if (interior.contains(x, y)) {
        // One red pixel is enough; which part of the long text remains visible is not fixed here.
        captionShows |= panel.Surface().pixel(x, y) == red;
      } else {
        ASSERT_EQ(panel.Surface().pixel(x, y), face.pixel(x, y)) << x << ", " << y;
      }
    }
  }
  EXPECT_TRUE(captionShows);
}

// Resizes are counted one at a time, and each wait expects an exact total, so a second event for
// the same change can also fail the test.
TEST(PanelSizeTest, SizeMessageRaisesOnResizeOutsideLoading) {
  TWinControl window(nullptr);
  window.SetBounds(0, 0, 300, 100);
  auto* panel = new TPanel(&window);
  panel->SetParent(&window);
  int resizes = 0;
  Handler counter([&] { ++resizes; });
  panel->SetOnResize(counter.Event());
  // Showing the window gets the first size message delivered, which already counts as one resize.
  window.Widget()->show();
  ASSERT_TRUE(ProcessEventsUntil([&] { return resizes == 1; })) << "the first size message";

  panel->SetWidth(120);
  ASSERT_TRUE(ProcessEventsUntil([&] { return resizes == 2; }));
  EXPECT_EQ(panel->Width(), 120);

  panel->BeginLoading();
  panel->SetWidth(100);
  // No event is expected to announce this change, so the widget's own width is the sign that the
  // new size has arrived.
  ASSERT_TRUE(ProcessEventsUntil([&] { return panel->Widget()->width() == 100; }));
  panel->EndLoading();
  // Checked after EndLoading, so a resize held back and raised at the end of loading would be
  // caught as well.
  EXPECT_EQ(resizes, 2) << "no OnResize while loading";
}

}  // namespace
