/*
 * Wraps a Qt slider that fills the control and holds the range, position, steps and tick interval
 * itself. Only what the slider cannot give back in the same form is stored in the control. Program
 * writes that can move the value block the slider's signals, so a valueChanged that reaches
 * UserMoved comes from the user.
 */
#include "classlib/track_bar.h"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QSlider>

#include "classlib/exceptions.h"

TTrackBar::TTrackBar(TComponent* owner) : TWinControl(owner), FSlider(new QSlider(Widget())) {
  auto* layout = new QHBoxLayout(Widget());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FSlider);
  // Focus given to the control passes to the slider, which is what handles the keys.
  Widget()->setFocusProxy(FSlider);
  FSlider->setOrientation(Qt::Horizontal);
  FSlider->setRange(0, 10);
  FSlider->setSingleStep(1);
  FSlider->setPageStep(2);
  FSlider->setTickInterval(1);
  UpdateTicks();
  // valueChanged also follows program writes; those block the slider's signals.
  QObject::connect(FSlider, &QSlider::valueChanged, this, [this] { UserMoved(); });
  SetBounds(0, 0, 150, 45);
}

void TTrackBar::UserMoved() {
  if (FOnChange) {
    CallProgramCode([this] { FOnChange(this); });
  }
}

void TTrackBar::HintChanged() {
  FSlider->setToolTip(ShowHint() ? Hint() : QString());
}

int TTrackBar::Min() const {
  return FSlider->minimum();
}

void TTrackBar::SetMin(int value) {
  // Raising the minimum can move the value: with 0 to 10 and position 0, SetMin(3) makes the
  // position 3, which would otherwise be reported as a user's move. A minimum above the maximum
  // pushes the maximum up with it.
  const QSignalBlocker quiet(FSlider);
  FSlider->setMinimum(value);
}

int TTrackBar::Max() const {
  return FSlider->maximum();
}

void TTrackBar::SetMax(int value) {
  const QSignalBlocker quiet(FSlider);
  // A maximum below the minimum pulls the minimum down too, and the position is kept within the
  // new range.
  FSlider->setMaximum(value);
}

int TTrackBar::Position() const {
  return FSlider->value();
}

void TTrackBar::SetPosition(int value) {
  const QSignalBlocker quiet(FSlider);
  // Qt clamps the value: with a range of 0 to 10, writing 25 stores 10.
  FSlider->setValue(value);
}

void TTrackBar::SetOrientation(TTrackBarOrientation value) {
  FOrientation = value;
  FSlider->setOrientation(value == trHorizontal ? Qt::Horizontal : Qt::Vertical);
}

int TTrackBar::Frequency() const {
  return FSlider->tickInterval();
}

void TTrackBar::SetFrequency(int value) {
  FSlider->setTickInterval(value);
}

void TTrackBar::SetTickMarks(TTickMark value) {
  FTickMarks = value;
  UpdateTicks();
}

void TTrackBar::SetTickStyle(TTickStyle value) {
  FTickStyle = value;
  UpdateTicks();
}

// Combines style and side into Qt's single setting. tsAuto and tsManual give the same result here.
void TTrackBar::UpdateTicks() {
  QSlider::TickPosition position = QSlider::NoTicks;
  if (FTickStyle != tsNone) {
    switch (FTickMarks) {
      case tmBottomRight:
        position = QSlider::TicksBelow;  // right of a vertical one
        break;
      case tmTopLeft:
        // This is the left side of a vertical slider.
        position = QSlider::TicksAbove;
        break;
      case tmBoth:
        position = QSlider::TicksBothSides;
        break;
    }
  }
  FSlider->setTickPosition(position);
}

int TTrackBar::LineSize() const {
  return FSlider->singleStep();
}

void TTrackBar::SetLineSize(int value) {
  FSlider->setSingleStep(value);
}

int TTrackBar::PageSize() const {
  return FSlider->pageStep();
}

void TTrackBar::SetPageSize(int value) {
  FSlider->setPageStep(value);
}
