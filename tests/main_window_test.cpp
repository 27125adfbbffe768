/*
 * Drives the program's main window end to end on a simulated sound card, checking its layout,
 * hints, pixels, switches, sliders, sound and shutdown. A fixture builds a fresh form for each
 * test. Its helpers then send Qt events to the window or its sliders, or advance the simulated
 * card block by block and return what the output played. Sound runs from the tone generator
 * through the input, the form and the output into the driver's record, and moves on only when a
 * test advances the driver and delivers the posted messages.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QSlider>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#include "app/scanfil1.h"
#include "support/event_loop.h"
#include "support/scoped_wave_driver.h"
#include "support/tone_analysis.h"
#include "wave/drivers/simulated_wave_driver.h"

namespace {

// One input buffer's worth of frames: 1024 bytes at 2 bytes per 16-bit mono sample is 512. The
// unchanged-sound test also uses it as the delay between input and output.
constexpr std::int64_t kBlockFrames = 512;

// The input signal as a pure function of the frame number, so a test can compute the sample
// expected at any position.
std::int16_t Tone1000Hz(std::int64_t frame) {
  return ToneSample(1000, frame);
}

// The main window built from its description, on the simulated sound card.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The signal is set before the form exists, so sound captured from the first buffer on is
    // already the tone.
    driver->SetInputSignal(Tone1000Hz);
    // Built without an owner, so TearDown has to delete it.
    form = new TForm1(nullptr);
    form->CreateFromDescription(TForm1::kDescription, TForm1::DescriptionClasses());
    DeliverPostedMessages();  // the input's open notification: buffers queued, tables ready
  }
  void TearDown() override {
    // The form goes while the simulated driver is still in use, since the fixture's members
    // outlive TearDown. Messages still queued after that are delivered here, not during the next
    // test.
    delete form;
    DeliverPostedMessages();
  }

  // A click as the user makes it, at a point of the window's client area.
  void ClickAt(QPoint point) {
    // Both events go straight to the window's own widget, not to a child under the point, so this
    // suits controls whose clicks the window handles itself, such as the lamps.
    QWidget* window = form->Widget();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      // The last button argument is the state after the event: left is held after the press, and
      // nothing is held after the release.
      QMouseEvent event(type, QPointF(point), QPointF(window->mapToGlobal(point)), Qt::LeftButton,
                        type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                        Qt::NoModifier);
      QCoreApplication::sendEvent(window, &event);
    }
  }
  void Click(const TControl* control) { ClickAt(Centre(control)); }
  // The hint shown when the user's pointer rests at `point` of the window's
  // client area: the toolkit asks the widget under the pointer for it.
  QString HintAt(QPoint point) {
    // Qt hides a tip after a short delay, not at once. Without the wait below, the previous hint
    // could still be visible and be returned for this point.
    QToolTip::hideText();
    ProcessEventsUntil([] { return !QToolTip::isVisible(); });
    QWidget* window = form->Widget();
    // childAt gives null where no child widget lies under the point; the window itself then
    // receives the event.
    QWidget* under = window->childAt(point);
    if (under == nullptr) {
      under = window;
    }
    // The first position must be in the receiving widget's own coordinates, hence the mapping from
    // the window.
    QHelpEvent help(QEvent::ToolTip, under->mapFrom(window, point), window->mapToGlobal(point));
    QApplication::sendEvent(under, &help);
    // An empty string means that no tip appeared, which is how the tests express "no hint".
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }
  static QPoint Centre(const TControl* control) {
    return {control->Left() + control->Width() / 2, control->Top() + control->Height() / 2};
  }
  static void Key(TTrackBar* bar, Qt::Key key) {
    // The press goes directly to the slider, so the bar needs no keyboard focus and the window
    // need not be active.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(bar->Slider(), &press);
  }

  // What the output played over the next `blocks` blocks.
  std::vector<std::int16_t> Play(int blocks) {
    // The driver's record covers everything played so far, so its present length marks where the
    // new sound starts.
    const std::size_t start = driver->Played(Output()).bytes.size();
    for (int i = 0; i < blocks; ++i) {
      driver->Advance(kBlockFrames);
      // Messages are delivered after each block so that the form can handle finished buffers
      // before the next block is due.
      DeliverPostedMessages();
    }
    // Fetched after the loop, because bytes added while playing may move the vector's storage.
    const std::vector<char>& bytes = driver->Played(Output()).bytes;
    // Two bytes make one 16-bit sample: 1024 new bytes give 512 samples.
    std::vector<std::int16_t> samples((bytes.size() - start) / 2);
    std::memcpy(samples.data(), bytes.data() + start, samples.size() * 2);
    return samples;
  }
  HWAVEOUT Output() const { return static_cast<HWAVEOUT>(form->WaveOut->DeviceID()); }

  std::shared_ptr<SimulatedWaveDriver> driver = std::make_shared<SimulatedWaveDriver>();
  // Declared after the driver it is built from, since members are initialised in order of
  // declaration and destroyed in reverse.
  ScopedWaveDriver driverInUse{driver};
  TForm1* form = nullptr;
};

TEST_F(MainWindowTest, TheWindowIsBuiltAsItsDescriptionSays) {
  EXPECT_EQ(form->Caption(), "Mirrotone V0.2");
  EXPECT_EQ(form->Widget()->windowTitle(), "Mirrotone V0.2");
  EXPECT_EQ(form->ClientWidth(), 394);
  EXPECT_EQ(form->ClientHeight(), 111);
  EXPECT_EQ(form->Left(), 52);
  EXPECT_EQ(form->Top(), 317);
  EXPECT_EQ(form->BorderStyle(), bsSingle);
  EXPECT_EQ(form->Widget()->minimumSize(), form->Widget()->maximumSize());  // fixed size

  // Expected place of one control. A width of -1 means that neither width nor height is checked.
  struct Place {
    const char* name;
    const char* className;
    int left, top, width, height;
  };
  // Labels size themselves to their text, so only their place is fixed.
  for (const Place& place :
       {Place{"InvLED", "TALed", 48, 22, 22, 22}, Place{"HPFLed", "TALed", 48, 72, 22, 22},
        Place{"Label2", "TLabel", 10, 26, -1, -1}, Place{"LPF", "TLabel", 10, 76, -1, -1},
        Place{"Label1", "TLabel", 176, 26, -1, -1}, Place{"Label3", "TLabel", 176, 76, -1, -1},
        Place{"Rate", "TTrackBar", 194, 18, 200, 25},
        Place{"RateDisp", "TLumDigital", 88, 14, 81, 37},
        Place{"HPFDisp", "TLumDigital", 88, 64, 81, 37},
        Place{"HPFRate", "TTrackBar", 194, 68, 200, 25}}) {
    SCOPED_TRACE(place.name);
    auto* control = dynamic_cast<TControl*>(form->FindComponent(place.name));
    // Null if the name is not found or is not a control. The test stops here, because the lines
    // below dereference the pointer.
    ASSERT_NE(control, nullptr);
    // Compares the name of the object's actual class, so a derived or substituted class would not
    // pass.
    EXPECT_STREQ(control->metaObject()->className(), place.className);
    EXPECT_EQ(control->Parent(), form);
    EXPECT_EQ(control->Left(), place.left);
    EXPECT_EQ(control->Top(), place.top);
    if (place.width >= 0) {
      EXPECT_EQ(control->Width(), place.width);
      EXPECT_EQ(control->Height(), place.height);
    }
  }
  EXPECT_EQ(form->Label2->Caption(), "Invert");
  // The component's name and its text differ: the label named LPF shows "HPF".
  EXPECT_EQ(dynamic_cast<TLabel*>(form->FindComponent("LPF"))->Caption(), "HPF");
  EXPECT_EQ(form->Label1->Caption(), "Hz");
  EXPECT_EQ(form->InvLED->Hint(), "Switch inverter On/Off");
  EXPECT_EQ(form->InvLED->Interval(), 500);
  EXPECT_EQ(form->HPFLed->Interval(), 1000);
  EXPECT_EQ(form->Rate->Hint(), "Adjust Point of Inversion");
  EXPECT_EQ(form->Rate->Min(), 1000);
  EXPECT_EQ(form->Rate->Max(), 5100);
  EXPECT_EQ(form->HPFRate->Min(), 50);
  EXPECT_EQ(form->HPFRate->Max(), 1500);
  EXPECT_EQ(form->HPFRate->Frequency(), 5);
  for (TTrackBar* bar : {form->Rate, form->HPFRate}) {
    EXPECT_EQ(bar->LineSize(), 1);
    EXPECT_EQ(bar->PageSize(), 2);
    EXPECT_EQ(bar->TickStyle(), tsNone);
  }
  EXPECT_EQ(form->RateDisp->Hint(), "Point of Inversion");
  EXPECT_EQ(form->HPFDisp->Hint(), "Highpass Cutoff Frequency");
  EXPECT_EQ(form->RateDisp->NumberWidth(), 16);
  EXPECT_EQ(form->WaveIn->samples(), 11025);
  EXPECT_EQ(form->WaveIn->SampleBits(), 16);
  EXPECT_EQ(form->WaveIn->MaxBuffers(), 3);
  EXPECT_EQ(form->WaveIn->BufferSize(), 1024);
  EXPECT_EQ(form->WaveIn->channels(), 1);
  EXPECT_EQ(form->WaveOut->samples(), 11025);
  EXPECT_EQ(form->WaveOut->SampleBits(), 16);
}

TEST_F(MainWindowTest, EachControlWithAHintShowsItWhereThePointerRests) {
  struct Case {
    const char* where;
    QPoint point;
    const char* hint;
  };
  // One pixel in from the top left corner, so the hint must also show at the readout's edge and
  // not only over its digits.
  const QPoint bevel(1, 1);  // the readouts' outer bevel
  for (const Case& test : {
           Case{"InvLED", Centre(form->InvLED), "Switch inverter On/Off"},
           Case{"HPFLed", Centre(form->HPFLed), "Switch Highpass On/Off"},
           Case{"Rate", Centre(form->Rate), "Adjust Point of Inversion"},
           Case{"HPFRate", Centre(form->HPFRate), "Adjust Highpass Cutoff Frequency"},
           Case{"RateDisp", Centre(form->RateDisp), "Point of Inversion"},
           Case{"RateDisp's bevel", form->RateDisp->BoundsRect().ToQRect().topLeft() + bevel,
                "Point of Inversion"},
           Case{"HPFDisp", Centre(form->HPFDisp), "Highpass Cutoff Frequency"},
           Case{"HPFDisp's bevel", form->HPFDisp->BoundsRect().ToQRect().topLeft() + bevel,
                "Highpass Cutoff Frequency"},
           Case{"Label2", Centre(form->Label2), ""},
           Case{"the window's face", QPoint(80, 60), ""},
       }) {
    // For a control without a hint the expected text is empty, so a tip of any kind there fails
    // the case.
    EXPECT_EQ(HintAt(test.point).toStdString(), test.hint) << test.where;
  }

  // A hint written after ShowHint shows too, and ShowHint off hides it.
  form->Rate->SetHint("Elsewhere");
  EXPECT_EQ(HintAt(Centre(form->Rate)).toStdString(), "Elsewhere");
  form->Rate->SetShowHint(false);
  EXPECT_EQ(HintAt(Centre(form->Rate)).toStdString(), "");
}

// Under a dark desktop theme the captions follow the window text colour, as
// the window's face follows the button face colour.
TEST_F(MainWindowTest, CaptionsDrawInTheWindowTextColourOfTheDesktop) {
  const QRgb face = qRgb(40, 40, 40);
  const QRgb text = qRgb(230, 230, 200);
  // The palette belongs to the whole application, so it is kept and put back at the end; otherwise
  // later tests would run with the dark colours.
  const QPalette previous = QApplication::palette();
  QPalette dark = previous;
  dark.setColor(QPalette::Button, face);
  dark.setColor(QPalette::WindowText, text);
  QApplication::setPalette(dark);
  // The form has to repaint before its surface is read, or the pixels would still show the earlier
  // colours.
  form->Invalidate();
  form->Update();
  // Text is drawn without smoothing: each pixel is the text's or the face's.
  for (const char* name : {"Label2", "LPF", "Label1", "Label3"}) {
    const auto* label = dynamic_cast<TControl*>(form->FindComponent(name));
    const QImage caption = form->Surface().copy(label->BoundsRect().ToQRect());
    int inText = 0;
    int elsewise = 0;
    for (int y = 0; y < caption.height(); ++y) {
      for (int x = 0; x < caption.width(); ++x) {
        const QRgb pixel = caption.pixel(x, y);
        inText += pixel == text ? 1 : 0;
        elsewise += pixel != text && pixel != face ? 1 : 0;
      }
    }
    // A blank caption would have no stray pixels either, so some text pixels are required as well.
    EXPECT_GT(inText, 10) << name;
    EXPECT_EQ(elsewise, 0) << name;
  }
  QApplication::setPalette(previous);
}

TEST_F(MainWindowTest, StartsDarkAtTheStoredSettingsAndPassesSoundUnchanged) {
  EXPECT_FALSE(form->InvLED->Value());
  EXPECT_FALSE(form->HPFLed->Value());
  EXPECT_FALSE(form->Inverter().InvOn);
  EXPECT_FALSE(form->Inverter().HPFOn);
  EXPECT_EQ(form->RateDisp->Value(), 4200);
  EXPECT_EQ(form->HPFDisp->Value(), 100);
  // 4200 / 5 = 840, the same ratio the track bar test checks at other positions.
  EXPECT_EQ(form->Inverter().InvIndex, 840);
  EXPECT_TRUE(form->WaveIn->Started());
  EXPECT_TRUE(form->WaveOut->Opened());

  const std::vector<std::int16_t> played = Play(20);
  // Output lags input by one block: played sample 512 must equal tone frame 0, sample 513 frame 1,
  // and so on. The first block has no input to match and is skipped.
  for (std::size_t t = kBlockFrames; t < played.size(); ++t) {
    ASSERT_EQ(played[t], Tone1000Hz(static_cast<std::int64_t>(t) - kBlockFrames)) << t;
  }
}

TEST_F(MainWindowTest, LampsAndReadoutsShowTheirStateInPixels) {
  form->Update();
  const auto lampCentre = [&](const TALed* lamp) {
    return form->Surface().pixel(lamp->Left() + lamp->Width() / 2,
                                 lamp->Top() + lamp->Height() / 2);
  };
  EXPECT_EQ(lampCentre(form->InvLED), ColorToQRgb(clBlack));
  Click(form->InvLED);
  // No Update call comes between the click and this reading, so the surface must already show the
  // lit lamp.
  EXPECT_EQ(lampCentre(form->InvLED), ColorToQRgb(clRed));
  EXPECT_EQ(lampCentre(form->HPFLed), ColorToQRgb(clBlack));

  // Each cell of a readout is the strip's cell of its digit: 4200 and 0100,
  // right-aligned from x = 57 in steps of 16, 8 pixels down.
  for (const auto& [readout, digits] :
       {std::pair{form->RateDisp, "4200"}, std::pair{form->HPFDisp, "0100"}}) {
    readout->Update();
    const QImage& strip = readout->Numbers()->Image();
    const QImage& face = readout->Surface();
    for (int cell = 0; cell < 4; ++cell) {
      // Cell 0 is the rightmost digit. For 4200, cell 3 is '4', expected at x = 57 - 48 = 9 on the
      // readout and taken from x = 64 on the strip.
      const int digit = digits[3 - cell] - '0';
      // Both pieces are brought to one pixel format, so that only their colours are compared.
      EXPECT_EQ(face.copy(57 - 16 * cell, 8, 16, 21).convertToFormat(QImage::Format_RGB32),
                strip.copy(16 * digit, 0, 16, 21).convertToFormat(QImage::Format_RGB32))
          << readout->Name().toStdString() << " cell " << cell;
    }
  }
}

TEST_F(MainWindowTest, LampClicksSwitchAsTheTransitionTableSays) {
  struct Step {
    const char* click;  // "inv" or "hpf"
    bool invOn, hpfOn;
  };
  // From Off: HPF alone does nothing; Invert; HPF on; Invert off remembers the
  // high-pass; Invert again brings it back; HPF off; Invert off.
  const Step steps[] = {{"hpf", false, false}, {"inv", true, false}, {"hpf", true, true},
                        {"inv", false, true},  {"hpf", false, true}, {"inv", true, true},
                        {"hpf", true, false},  {"inv", false, false}};
  // The steps share one form, so each starts from the state the previous one left and their order
  // matters.
  for (const Step& step : steps) {
    Click(std::string(step.click) == "inv" ? form->InvLED : form->HPFLed);
    SCOPED_TRACE(testing::Message() << step.click << " -> " << step.invOn << step.hpfOn);
    EXPECT_EQ(form->Inverter().InvOn, step.invOn);
    EXPECT_EQ(form->Inverter().HPFOn, step.hpfOn);
    EXPECT_EQ(form->InvLED->Value(), step.invOn);
    // The high-pass lamp is lit only while the inverter runs. After the fourth step HPFOn is still
    // true, yet the lamp is dark.
    EXPECT_EQ(form->HPFLed->Value(), step.invOn && step.hpfOn);
  }
}

TEST_F(MainWindowTest, InvertedTheToneComesOutNear2531Hz) {
  Click(form->InvLED);
  // These blocks are discarded, so that sound from before the click and the start of the filtering
  // stay out of the measurement.
  Play(10);
  // At the starting setting a tone f comes out at 3531 - f, so 1000 Hz becomes 2531 Hz. The 20
  // blocks hold 10240 samples, a little under a second.
  EXPECT_NEAR(LoudestFrequency(Play(20), 11025), 3531 - 1000, 15);
}

TEST_F(MainWindowTest, TrackBarsFollowTheUser) {
  struct Case {
    int position, invIndex;
  };
  // The index is a fifth of the position, rounded down: 1003 / 5 = 200.6 gives 200, and 2564 / 5 =
  // 512.8 gives 512. 5100 is the bar's maximum.
  for (const Case& test : {Case{1003, 200}, Case{2564, 512}, Case{5100, 1020}}) {
    form->Rate->Slider()->setValue(test.position);  // as a drag would
    EXPECT_EQ(form->RateDisp->Value(), test.position);
    EXPECT_EQ(form->Inverter().InvIndex, test.invIndex);
  }
  form->Rate->Slider()->setValue(4200);
  Key(form->Rate, Qt::Key_Right);
  EXPECT_EQ(form->Rate->Position(), 4201);
  Key(form->Rate, Qt::Key_PageUp);
  // Page Up adds the page size of 2 to the 4201 left by the arrow key.
  EXPECT_EQ(form->Rate->Position(), 4203);
  EXPECT_EQ(form->RateDisp->Value(), 4203);

  form->HPFRate->Slider()->setValue(50);
  EXPECT_EQ(form->HPFDisp->Value(), 50);
  EXPECT_EQ(form->RateDisp->Value(), 4203);  // only its own readout
  // 4203 / 5 = 840.6 still gives 840, and moving the high-pass bar must leave it alone.
  EXPECT_EQ(form->Inverter().InvIndex, 840);
  Key(form->HPFRate, Qt::Key_PageDown);
  EXPECT_EQ(form->HPFRate->Position(), 50);  // held at its minimum

  // A write from the program moves the thumb without OnChange.
  form->HPFRate->SetPosition(700);
  // The readout is refreshed through OnChange, so it keeps the 50 from the last user move although
  // the bar now stands at 700.
  EXPECT_EQ(form->HPFDisp->Value(), 50);
}

TEST_F(MainWindowTest, TheTabKeyGoesFromRateToHPFRate) {
  QWidget* first = form->Rate->Slider();
  QWidget* next = first->nextInFocusChain();
  // The focus chain is a ring, so the walk ends back at the first slider if nothing else takes
  // focus, and the comparison below then fails.
  while (next != first && next->focusPolicy() == Qt::NoFocus) {
    next = next->nextInFocusChain();
  }
  EXPECT_EQ(next, form->HPFRate->Slider());
}

TEST_F(MainWindowTest, ClosingSwitchesOffThenClosesTheOutputThenTheInput) {
  // Both switches are turned on first, so that closing has something to switch off.
  Click(form->InvLED);
  Click(form->HPFLed);
  const std::size_t before = driver->CallLog().size();
  form->Close();
  EXPECT_FALSE(form->Inverter().InvOn);
  EXPECT_FALSE(form->Inverter().HPFOn);
  EXPECT_TRUE(form->InvLED->Value());  // the lamps are not touched
  // Only the calls made by Close are kept; those from opening and playing would confuse the
  // search.
  const std::vector<WaveCall> log(driver->CallLog().begin() + static_cast<std::ptrdiff_t>(before),
                                  driver->CallLog().end());
  // Each search gives the first match, so comparing the iterators compares the order of the calls.
  const auto outClosed = std::find(log.begin(), log.end(), WaveCall::waveOutClose);
  const auto inStopped = std::find(log.begin(), log.end(), WaveCall::waveInStop);
  const auto inClosed = std::find(log.begin(), log.end(), WaveCall::waveInClose);
  ASSERT_NE(outClosed, log.end());
  ASSERT_NE(inClosed, log.end());
  EXPECT_LT(outClosed, inStopped);
  // No messages are delivered after Close, so both devices must already count as closed when it
  // returns.
  EXPECT_FALSE(form->WaveIn->Opened());
  EXPECT_FALSE(form->WaveOut->Opened());
}

}  // namespace
