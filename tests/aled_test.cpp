/*
 * Drives a TALed lamp on a window that is never shown and judges it by the pixels on the window's
 * surface. The expected looks come from the stored bitmaps, with their lime pixels recoloured by
 * Look, so a comparison covers picture, colour and size at once. Mouse and tooltip events go to
 * the window's widget, which has to pass them on to the lamp. Blinking runs on real timers: a test
 * sets handler and interval first, switches the lamp on last, then processes events until enough
 * ticks have come. The handlers are locals of each test, and no events are processed after they
 * are gone.
 */
#include "controls/aled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QToolTip>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "classlib/bmp_format.h"
#include "classlib/exceptions.h"
#include "support/event_loop.h"
#include "support/exception_recorder.h"
#include "support/image_compare.h"

namespace {

using ::testing::ElementsAre;

// An event handler made of a lambda.
class Handler : public TObject {
 public:
  explicit Handler(std::function<void(TObject*)> action) : action_(std::move(action)) {}
  // The event is bound to this object, so a Handler has to stay alive for as long as the lamp may
  // call it.
  TNotifyEvent Event() { return TNotifyEvent(this, &Handler::Call); }

 private:
  void Call(TObject* sender) { action_(sender); }
  std::function<void(TObject*)> action_;
};

// A window that notes the mouse notifications its controls pass on.
class RecordingWindow : public TWinControl {
 public:
  // The log is borrowed, not owned, and must outlive the window.
  explicit RecordingWindow(std::vector<std::string>* log) : TWinControl(nullptr), log_(log) {}

 protected:
  // Noted with the control's name in the same log the lamp's own handlers write to, so that a test
  // can check which of the two came first.
  void CMMouseEnter(TControl* control) override {
    log_->push_back("window: enter " + control->Name().toStdString());
  }
  void CMMouseLeave(TControl* control) override {
    log_->push_back("window: leave " + control->Name().toStdString());
  }

 private:
  std::vector<std::string>* log_;
};

// A picture as the lamp shows it: its lamp area (the lime pixels) in `color`.
QImage Look(const char* picture, TColor color) {
  QImage look = LoadBitmapResource(picture);
  const QRgb lime = ColorToQRgb(clLime);
  for (int y = 0; y < look.height(); ++y) {
    for (int x = 0; x < look.width(); ++x) {
      // Only exact lime is replaced; the rings and the glint keep their stored colours. With
      // clLime as `color` the picture comes back unchanged.
      if (look.pixel(x, y) == lime) {
        look.setPixel(x, y, ColorToQRgb(color));
      }
    }
  }
  return look;
}

// A lamp on a window that exists but is not shown, as the program's lamps are
// while the main window loads.
class ALedTest : public ::testing::Test {
 protected:
  // The window is the lamp's owner and deletes it, so the fixture keeps a plain pointer. SetParent
  // below is a separate step: without a parent the lamp has nothing to draw on.
  ALedTest() : window(std::make_unique<RecordingWindow>(&log)), led(new TALed(window.get())) {
    window->SetBounds(0, 0, 80, 60);
    // Blue is none of the colours the tests give the lamp, so bare window cannot pass for a lamp
    // area.
    window->SetColor(clBlue);
    led->SetName("Lamp");
    led->SetParent(window.get());
    // At its first size of 16 x 16 the lamp covers x 10 to 25 and y 20 to 35 of the window; the
    // mouse points in the tests are chosen against these bounds.
    led->SetLeft(10);
    led->SetTop(20);
  }

  // What the window's surface shows in the lamp's bounds.
  QImage Shown() const { return window->Surface().copy(led->BoundsRect().ToQRect()); }
  // Both helpers compare with the small round picture at its own size, so after a change of style
  // or size both give false. The colours are read at the call and follow the setters.
  bool ShowsLit() const { return Shown() == Look("ALEDSM", led->TrueColor()); }
  bool ShowsUnlit() const { return Shown() == Look("ALEDSM", led->FalseColor()); }
  // The blink timer is the one component the lamp owns.
  bool HasTimer() const { return led->ComponentCount() == 1; }

  // Builds the event as Qt itself would: a move carries no button, a press or double click has the
  // left button both as cause and as held, and a release names the left button but no longer holds
  // it. The point is in window coordinates, and sendEvent returns only after the event has been
  // handled.
  void Send(QEvent::Type type, QPoint point) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(point), QPointF(window->Widget()->mapToGlobal(point)), button,
                      held, Qt::NoModifier);
    QApplication::sendEvent(window->Widget(), &event);
  }

  // Declared before the window, so it is made first and destroyed last; the window keeps a pointer
  // to it.
  std::vector<std::string> log;
  std::unique_ptr<RecordingWindow> window;
  TALed* led;  // owned by the window
};

TEST_F(ALedTest, NewLampIsSmallUnlitAndSteady) {
  EXPECT_EQ(led->Width(), 16);
  EXPECT_EQ(led->Height(), 16);
  EXPECT_EQ(led->TrueColor(), clLime);
  EXPECT_EQ(led->FalseColor(), clSilver);
  // Blink is on from the start but has no effect while Value is off, which is why there is no
  // timer below.
  EXPECT_TRUE(led->Blink());
  EXPECT_FALSE(led->Value());
  EXPECT_EQ(led->Interval(), 1000);
  EXPECT_EQ(led->LEDStyle(), LEDSmall);
  EXPECT_FALSE(HasTimer());

  // No setter that changes the look has run yet, so the window is asked to paint before its
  // surface is read.
  window->Update();
  EXPECT_TRUE(SameImage(Shown(), Look("ALEDSM", clSilver)));
  // The glint inside the black rings stays white.
  EXPECT_EQ(Shown().pixel(7, 5), qRgb(255, 255, 255));
  // Positions are the lamp's own: this pixel lies at (13, 26) on the window.
  EXPECT_EQ(Shown().pixel(3, 6), qRgb(0, 0, 0));
}

TEST_F(ALedTest, LooksFollowTheColours) {
  // A steady lamp keeps its lit look, so no tick can change it between the setter and the
  // comparison.
  led->SetBlink(false);
  led->SetValue(true);
  EXPECT_TRUE(SameImage(Shown(), LoadBitmapResource("ALEDSM"))) << "default lit look";

  led->SetValue(false);
  led->SetFalseColor(clBlack);
  // The lamp area merges with its black rings; only the glint stays.
  EXPECT_TRUE(SameImage(Shown(), Look("ALEDSM", clBlack)));

  led->SetTrueColor(clRed);
  led->SetValue(true);
  EXPECT_TRUE(SameImage(Shown(), Look("ALEDSM", clRed)));
  // Set while the lamp is lit, so the new colour has to appear without another write to Value.
  led->SetTrueColor(clLime);
  EXPECT_TRUE(SameImage(Shown(), LoadBitmapResource("ALEDSM"))) << "lime leaves it as stored";
}

TEST_F(ALedTest, EachStyleHasItsPictureAndSize) {
  struct Case {
    TLEDStyle style;
    const char* picture;
    int width;
    int height;
  };
  // The small round style comes last because the lamp starts with it: at the front it would be an
  // equal write, which does nothing, while here it is a real change back.
  for (const Case& c : {Case{LEDLarge, "ALEDLG", 22, 22}, Case{LEDSqSmall, "ALEDSQSM", 16, 16},
                        Case{LEDSqLarge, "ALEDSQLG", 22, 22}, Case{LEDVertical, "ALEDVT", 14, 22},
                        Case{LEDHorizontal, "ALEDHZ", 22, 14}, Case{LEDSmall, "ALEDSM", 16, 16}}) {
    led->SetLEDStyle(c.style);
    EXPECT_EQ(led->Width(), c.width) << c.picture;
    EXPECT_EQ(led->Height(), c.height) << c.picture;
    EXPECT_TRUE(SameImage(Shown(), Look(c.picture, clSilver))) << c.picture;
  }
}

// Setting Width or Height keeps the images and stretches them over the new bounds. A new colour or
// style makes the images again and puts the size back to the picture's own, even when the colour
// is that of the look not showing.
TEST_F(ALedTest, OutsideResizeStretchesUntilTheImagesAreMadeAgain) {
  const QImage unlit = Look("ALEDSM", clSilver);
  const std::vector<std::pair<const char*, std::function<void()>>> remakes{
      {"TrueColor", [&] { led->SetTrueColor(clRed); }},
      {"FalseColor", [&] { led->SetFalseColor(clBlack); }},
      {"LEDStyle", [&] { led->SetLEDStyle(LEDSqSmall); }},
  };
  for (const auto& [name, remake] : remakes) {
    // Returns to the look `unlit` was made from; the FalseColor round leaves black behind. This
    // has to come before the resize, since a real change here would undo the 32 x 32 size.
    led->SetLEDStyle(LEDSmall);
    led->SetFalseColor(clSilver);
    led->SetWidth(32);
    led->SetHeight(32);
    window->Update();
    const QImage stretched = Shown();
    ASSERT_EQ(stretched.size(), QSize(32, 32)) << name;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        // Each picture pixel fills a 2 x 2 square: (5, 9) on the stretched lamp shows pixel (2, 4)
        // of the picture.
        ASSERT_EQ(stretched.pixel(x, y), unlit.pixel(x / 2, y / 2))
            << name << " at " << x << ", " << y;
      }
    }

    remake();
    EXPECT_EQ(led->Width(), 16) << name;
    EXPECT_EQ(led->Height(), 16) << name;
  }
}

TEST_F(ALedTest, BlinksFromLitWithOnTimerAfterEachChange) {
  std::vector<bool> litAtTick;
  std::vector<TObject*> senders;
  // Records the look at the moment of the call, which shows that the lamp has already changed over
  // when OnTimer runs.
  Handler onTimer([&](TObject* sender) {
    senders.push_back(sender);
    litAtTick.push_back(ShowsLit());
  });
  led->SetOnTimer(onTimer.Event());
  led->SetInterval(20);

  led->SetValue(true);
  EXPECT_TRUE(ShowsLit());
  EXPECT_TRUE(HasTimer());
  ASSERT_TRUE(ProcessEventsUntil([&] { return litAtTick.size() >= 4; }));
  // More than four ticks may have come before the wait ended; only the first four are compared.
  // The first is unlit because the cycle starts lit and the first tick turns it off.
  litAtTick.resize(4);
  EXPECT_THAT(litAtTick, ElementsAre(false, true, false, true));
  EXPECT_THAT(senders, ::testing::Each(led));

  led->SetValue(false);
  EXPECT_FALSE(HasTimer());
  EXPECT_TRUE(ShowsUnlit());
  const std::size_t ticks = senders.size();
  // Five periods of 20 ms, enough for a timer left running to show itself.
  ProcessEventsFor(100);
  EXPECT_EQ(senders.size(), ticks);
}

TEST_F(ALedTest, OnTimerMayStopTheBlinkItIsCalledFrom) {
  int ticks = 0;
  Handler onTimer([&](TObject*) {
    ++ticks;
    // Switching off removes the timer while its own tick is still being handled, so the lamp must
    // cope with losing it during the call.
    led->SetValue(false);
  });
  led->SetOnTimer(onTimer.Event());
  led->SetInterval(10);
  led->SetValue(true);

  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks > 0; }));
  // Six periods of 10 ms in which no second tick may come.
  ProcessEventsFor(60);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(HasTimer());
  EXPECT_TRUE(ShowsUnlit());
}

TEST_F(ALedTest, BlinkSwitchesBetweenSteadyAndBlinking) {
  led->SetValue(true);
  ASSERT_TRUE(HasTimer());
  // Turning Blink off leaves Value on, so the lamp loses its timer and stays lit.
  led->SetBlink(false);
  EXPECT_FALSE(HasTimer());
  EXPECT_TRUE(ShowsLit());

  led->SetValue(false);
  led->SetBlink(true);
  EXPECT_FALSE(HasTimer()) << "no blinking while off";
  EXPECT_TRUE(ShowsUnlit());

  // Blink is on again here, so Value alone would start the timer; the designing state holds it
  // back but still lets the lit look show.
  led->SetDesigning(true);
  led->SetValue(true);
  EXPECT_FALSE(HasTimer()) << "no blinking in a form designer";
  EXPECT_TRUE(ShowsLit());
}

TEST_F(ALedTest, EqualWritesDoNothingWhileBlinking) {
  int ticks = 0;
  Handler onTimer([&](TObject*) { ++ticks; });
  led->SetOnTimer(onTimer.Event());
  led->SetInterval(20);
  led->SetValue(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks >= 1; }));
  // The first tick has left the lamp unlit, and the next is now a minute away. A write that
  // wrongly began a new cycle would therefore show as a lit lamp.
  led->SetInterval(60000);  // hold the look
  ASSERT_TRUE(ShowsUnlit());
  const TComponent* timer = led->Components(0);

  // Each of these writes the value the property already has.
  const std::vector<std::pair<const char*, std::function<void()>>> writes{
      {"Value", [&] { led->SetValue(true); }},
      {"Blink", [&] { led->SetBlink(true); }},
      {"TrueColor", [&] { led->SetTrueColor(clLime); }},
      {"FalseColor", [&] { led->SetFalseColor(clSilver); }},
      {"LEDStyle", [&] { led->SetLEDStyle(LEDSmall); }},
  };
  for (const auto& [name, write] : writes) {
    write();
    EXPECT_TRUE(ShowsUnlit()) << name;
    ASSERT_TRUE(HasTimer()) << name;
    EXPECT_EQ(led->Components(0), timer) << name;
  }
}

TEST_F(ALedTest, IntervalWhileBlinking) {
  int ticks = 0;
  Handler onTimer([&](TObject*) { ++ticks; });
  led->SetOnTimer(onTimer.Event());
  led->SetInterval(20);
  led->SetValue(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks == 1; }));

  led->SetInterval(0);
  ProcessEventsFor(100);
  EXPECT_EQ(ticks, 1) << "0 freezes the lamp";
  EXPECT_TRUE(ShowsUnlit());

  led->SetInterval(20);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks == 2; })) << "a new interval starts it again";
  EXPECT_TRUE(ShowsLit());

  // Rewriting the interval it has must not restart the period each time, or
  // no tick would ever come.
  led->SetInterval(80);
  EXPECT_TRUE(ProcessEventsUntil([&] {
    // Written at every check of the condition, so the third tick comes only if an equal interval
    // leaves the running period alone.
    led->SetInterval(80);
    return ticks == 3;
  }));

  // A different one restarts the period at once.
  led->SetInterval(60000);
  // Longer than the 80 ms set before, so a tick left over from the old period would be counted.
  ProcessEventsFor(100);
  EXPECT_EQ(ticks, 3);
}

TEST_F(ALedTest, ColourWhileBlinkingRestartsTheCycleLit) {
  std::vector<bool> litAtTick;
  Handler onTimer([&](TObject*) { litAtTick.push_back(ShowsLit()); });
  led->SetOnTimer(onTimer.Event());
  led->SetInterval(20);
  led->SetValue(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return litAtTick.size() == 1; }));
  ASSERT_TRUE(ShowsUnlit());
  // An odd width makes it visible that the colour change below makes the images again: it returns
  // to 16.
  led->SetWidth(30);

  led->SetTrueColor(clRed);
  EXPECT_EQ(led->Width(), 16);
  EXPECT_TRUE(SameImage(Shown(), Look("ALEDSM", clRed)));
  EXPECT_TRUE(HasTimer());
  ASSERT_TRUE(ProcessEventsUntil([&] { return litAtTick.size() == 2; }));
  EXPECT_FALSE(litAtTick[1]) << "the new cycle began lit";
}

TEST_F(ALedTest, StyleWhileBlinkingKeepsThePhase) {
  int ticks = 0;
  bool unlitVerticalAtTick = false;
  Handler onTimer([&](TObject*) {
    ++ticks;
    // Compared with the vertical picture directly, because ShowsLit and ShowsUnlit know only the
    // small round one.
    unlitVerticalAtTick = Shown() == Look("ALEDVT", clSilver);
  });
  led->SetOnTimer(onTimer.Event());
  led->SetInterval(20);
  led->SetValue(true);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks == 1; }));
  // Kept to show that a change of style, unlike a change of colour, leaves the running timer in
  // place.
  const TComponent* timer = led->Components(0);

  led->SetLEDStyle(LEDVertical);
  EXPECT_EQ(led->Width(), 14);
  EXPECT_EQ(led->Height(), 22);
  EXPECT_TRUE(SameImage(Shown(), Look("ALEDVT", clSilver)));
  EXPECT_EQ(led->Components(0), timer);
  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks == 2; }));
  EXPECT_FALSE(unlitVerticalAtTick) << "lit after the unlit phase";
  EXPECT_TRUE(SameImage(Shown(), Look("ALEDVT", clLime)));
}

TEST_F(ALedTest, ClickIsAPressAndReleaseOnTheLamp) {
  std::vector<TObject*> clicks;
  Handler onClick([&](TObject* sender) { clicks.push_back(sender); });
  led->SetOnClick(onClick.Event());
  const QPoint on(18, 28);
  const QPoint off(60, 10);

  struct Case {
    const char* name;
    std::vector<std::pair<QEvent::Type, QPoint>> events;
    std::size_t clicks;
  };
  const std::vector<Case> cases{
      {"click", {{QEvent::MouseButtonPress, on}, {QEvent::MouseButtonRelease, on}}, 1},
      {"double click",
       {{QEvent::MouseButtonPress, on},
        {QEvent::MouseButtonRelease, on},
        {QEvent::MouseButtonDblClick, on},
        {QEvent::MouseButtonRelease, on}},
       1},
      {"released elsewhere",
       {{QEvent::MouseButtonPress, on}, {QEvent::MouseButtonRelease, off}},
       0},
      {"pressed elsewhere", {{QEvent::MouseButtonPress, off}, {QEvent::MouseButtonRelease, on}}, 0},
  };
  for (const Case& c : cases) {
    clicks.clear();
    for (const auto& [type, point] : c.events) {
      Send(type, point);
    }
    EXPECT_EQ(clicks.size(), c.clicks) << c.name;
    // Each also holds for an empty list, so the cases without a click rest on the count above.
    EXPECT_THAT(clicks, ::testing::Each(led)) << c.name;
  }
  EXPECT_FALSE(led->Value()) << "a click leaves the lamp to its owner";
}

TEST_F(ALedTest, EnterAndLeaveGoToTheWindowThenToTheEvents) {
  Handler onEnter([&](TObject* sender) {
    log.push_back(sender == led ? "lamp: enter" : "lamp: enter from elsewhere");
  });
  Handler onLeave([&](TObject* sender) {
    log.push_back(sender == led ? "lamp: leave" : "lamp: leave from elsewhere");
  });
  led->SetOnMouseEnter(onEnter.Event());
  led->SetOnMouseLeave(onLeave.Event());

  Send(QEvent::MouseMove, QPoint(2, 2));
  Send(QEvent::MouseMove, QPoint(12, 22));
  Send(QEvent::MouseMove, QPoint(20, 30));  // still on it
  Send(QEvent::MouseMove, QPoint(40, 30));
  Send(QEvent::MouseMove, QPoint(15, 25));
  // The pointer is still over the lamp when it leaves the window, with no move to tell of it; the
  // lamp must still get its leave.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window->Widget(), &leave);

  EXPECT_THAT(
      log, ElementsAre("window: enter Lamp", "lamp: enter", "window: leave Lamp", "lamp: leave",
                       "window: enter Lamp", "lamp: enter", "window: leave Lamp", "lamp: leave"));
}

TEST_F(ALedTest, HintShowsWhileShowHintIsOn) {
  led->SetHint("Switch inverter On/Off");
  auto askForHint = [&] {
    const QPoint on(18, 28);
    QHelpEvent help(QEvent::ToolTip, on, window->Widget()->mapToGlobal(on));
    QApplication::sendEvent(window->Widget(), &help);
  };
  askForHint();
  EXPECT_FALSE(QToolTip::isVisible());
  led->SetShowHint(true);
  askForHint();
  EXPECT_TRUE(QToolTip::isVisible());
  EXPECT_EQ(QToolTip::text().toStdString(), "Switch inverter On/Off");
  led->SetShowHint(false);
  askForHint();
  // Qt may take a tooltip down a moment after it is told to, so events are processed until it has
  // gone.
  EXPECT_TRUE(ProcessEventsUntil([] { return !QToolTip::isVisible(); }));
}

TEST_F(ALedTest, ExceptionsFromHandlersReachTheApplicationAndTheBlinkGoesOn) {
  ExceptionRecorder recorder;
  int ticks = 0;
  Handler onTimer([&](TObject*) {
    ++ticks;
    throw Exception("tick " + std::to_string(ticks));
  });
  Handler onClick([&](TObject*) { throw Exception("click"); });
  led->SetOnTimer(onTimer.Event());
  led->SetOnClick(onClick.Event());
  led->SetInterval(10);
  led->SetValue(true);

  ASSERT_TRUE(ProcessEventsUntil([&] { return ticks >= 3; }));
  led->SetValue(false);
  Send(QEvent::MouseButtonPress, QPoint(18, 28));
  Send(QEvent::MouseButtonRelease, QPoint(18, 28));
  // One message for each tick plus one for the click. The count is taken from `ticks` because more
  // than three may have come before the blink was stopped.
  ASSERT_EQ(recorder.messages.size(), static_cast<std::size_t>(ticks) + 1);
  EXPECT_EQ(recorder.messages[2], "tick 3");
  EXPECT_EQ(recorder.messages.back(), "click");
}

TEST_F(ALedTest, ShowingALookWithoutAParentRaises) {
  TALed orphan(nullptr);
  orphan.SetName("Orphan");
  // The two throws show the order of steps: SetValue stores, draws, then starts the timer, while
  // SetBlink draws before it stores. A failed draw therefore leaves Value changed but Blink as it
  // was.
  EXPECT_THROW(orphan.SetValue(true), EInvalidOperation);
  EXPECT_TRUE(orphan.Value()) << "stored before drawing";
  EXPECT_EQ(orphan.ComponentCount(), 0) << "stopped before blinking";
  EXPECT_THROW(orphan.SetBlink(false), EInvalidOperation);
  EXPECT_TRUE(orphan.Blink()) << "stored after drawing";
  try {
    orphan.SetTrueColor(clRed);
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "Control 'Orphan' has no parent window");
  }
}

TEST_F(ALedTest, LoadsAsTheMainWindowStoresItsLamps) {
  // Published in the order a form resource stores them.
  std::vector<std::string> published;
  const QMetaObject* meta = led->metaObject();
  // Starting at TComponent's own offset leaves out the properties it inherits from its base.
  for (int i = TComponent::staticMetaObject.propertyOffset(); i < meta->propertyCount(); ++i) {
    published.emplace_back(meta->property(i).name());
  }
  EXPECT_THAT(published, ElementsAre("Name", "Tag", "Left", "Top", "Width", "Height", "Cursor",
                                     "Hint", "TrueColor", "FalseColor", "Blink", "Value",
                                     "Interval", "LEDStyle", "ShowHint"));

  TALed* lamp = new TALed(window.get());
  lamp->SetParent(window.get());
  std::vector<std::pair<int, int>> sizes;
  lamp->BeginLoading();
  for (const auto& [name, value] :
       std::vector<std::pair<const char*, QVariant>>{{"Name", QString("InvLED")},
                                                     {"Left", 48},
                                                     {"Top", 22},
                                                     {"Width", 22},
                                                     {"Height", 22},
                                                     {"Hint", QString("Switch inverter On/Off")},
                                                     {"TrueColor", clRed},
                                                     {"FalseColor", clBlack},
                                                     {"Blink", false},
                                                     {"Interval", 500},
                                                     {"LEDStyle", QString("LEDLarge")},
                                                     {"ShowHint", true}}) {
    // setProperty gives false for a name that is not a declared property or a value that cannot be
    // converted, so a renamed property fails here.
    ASSERT_TRUE(lamp->setProperty(name, value)) << name;
    sizes.emplace_back(lamp->Width(), lamp->Height());
  }
  lamp->EndLoading();

  // The stored 22 x 22 lasts only until TrueColor makes the images again at the small style's 16 x
  // 16; LEDStyle then brings the large picture's 22 x 22. The final size thus comes from the
  // style, not from the stored Width and Height.
  EXPECT_THAT(sizes, ElementsAre(std::pair(16, 16), std::pair(16, 16), std::pair(16, 16),
                                 std::pair(22, 16), std::pair(22, 22), std::pair(22, 22),
                                 std::pair(16, 16), std::pair(16, 16), std::pair(16, 16),
                                 std::pair(16, 16), std::pair(22, 22), std::pair(22, 22)));
  EXPECT_EQ(lamp->LEDStyle(), LEDLarge);
  EXPECT_EQ(lamp->Interval(), 500);
  EXPECT_FALSE(lamp->Value());
  EXPECT_EQ(lamp->ComponentCount(), 0) << "not blinking";
  window->Update();
  EXPECT_TRUE(SameImage(window->Surface().copy(48, 22, 22, 22), Look("ALEDLG", clBlack)));
}

}  // namespace
