/*
 * Paints a window's face and graphic controls into an image and turns the widget's mouse events
 * into clicks, enter and leave calls, cursors and hints. Areas to repaint gather in FInvalid until
 * PaintInvalid hands them, rectangle by rectangle, to PaintRect, which draws into FSurface and has
 * the widget copy the result to the screen. Drawing through a canvas between paint cycles goes to
 * the same image, so FitSurface has to run before the image is used. InsertControl and
 * RemoveControl keep a child's FParent and the parent's FControls in step.
 */
#include "classlib/controls.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "classlib/exceptions.h"

// A control's canvas: its area of its window's surface.
class TControlCanvas final : public TCanvas {
 public:
  explicit TControlCanvas(TControl& control) : control_(control) {}

 protected:
  Surface RequireSurface() override {
    TWinControl* window = control_.CanvasWindow();
    // Fitted before the clip is worked out, because PaintClip cuts to the present size of
    // FSurface.
    window->FitSurface();
    const QPoint origin = control_.CanvasOrigin();
    const QRect area = QRect(origin, QSize(control_.Width(), control_.Height()));
    return Surface{&window->FSurface, origin, window->PaintClip(area)};
  }

  void Changed(const QRect& imageRect) override { control_.CanvasWindow()->ShowSurface(imageRect); }

 private:
  TControl& control_;
};

// The Qt widget of a windowed control: shows the control's surface and hands
// the control its mouse input.
class ControlWidget final : public QWidget {
 public:
  explicit ControlWidget(TWinControl& control) : control_(control) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is down, and MouseMoved could not
    // follow a hovering pointer.
    setMouseTracking(true);
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      const auto* help = static_cast<QHelpEvent*>(event);
      control_.HintRequested(help->pos(), help->globalPos());
      return true;
    }
    return QWidget::event(event);
  }

  void paintEvent(QPaintEvent* event) override {
    // Brings the surface up to date first; the painter below only copies pixels from it.
    CallProgramCode([this] { control_.PaintInvalid(); });
    QPainter painter(this);
    painter.drawImage(event->rect(), control_.FSurface, event->rect());
  }

  void resizeEvent(QResizeEvent* event) override {
    control_.WidgetResized(event->size().width(), event->size().height());
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      control_.LeftButtonDown(event->position().toPoint());
    }
  }

  // Not a second press: the control takes it as a double click.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      control_.LeftButtonDoubleClick(event->position().toPoint());
    }
  }

  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) {
      control_.LeftButtonUp(event->position().toPoint());
    }
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    control_.MouseMoved(event->position().toPoint());
  }

  void leaveEvent(QEvent* /*event*/) override { control_.MouseLeftWindow(); }

 private:
  TWinControl& control_;
};

namespace {

Qt::CursorShape CursorShape(TCursor cursor) {
  switch (cursor) {
    case crNone:
      return Qt::BlankCursor;
    case crCross:
      return Qt::CrossCursor;
    case crIBeam:
      return Qt::IBeamCursor;
    case crSizeNESW:
      return Qt::SizeBDiagCursor;
    case crSizeNS:
      return Qt::SizeVerCursor;
    case crSizeNWSE:
      return Qt::SizeFDiagCursor;
    case crSizeWE:
      return Qt::SizeHorCursor;
    case crUpArrow:
      return Qt::UpArrowCursor;
    case crHourGlass:
      return Qt::WaitCursor;
    case crNo:
      return Qt::ForbiddenCursor;
    case crHelp:
      return Qt::WhatsThisCursor;
    case crHandPoint:
      return Qt::PointingHandCursor;
    case crSizeAll:
      return Qt::SizeAllCursor;
    // Takes in crDefault, crArrow and numbers without a case above.
    default:
      return Qt::ArrowCursor;
  }
}

bool IsGraphic(const TControl* control) {
  return dynamic_cast<const TGraphicControl*>(control) != nullptr;
}

}  // namespace

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
  if (FParent != nullptr) {
    // In this destructor virtual calls reach TControl's own versions, so the Invalidate inside
    // RemoveControl marks the area in the parent and touches nothing of the derived class.
    FParent->RemoveControl(this);
  }
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == FParent) {
    return;
  }
  if (parent == this) {
    throw EInvalidOperation("A control cannot have itself as its parent");
  }
  if (FParent != nullptr) {
    FParent->RemoveControl(this);
  }
  if (parent != nullptr) {
    parent->InsertControl(this);
  }
}

void TControl::SetBounds(int left, int top, int width, int height) {
  if (left == FLeft && top == FTop && width == FWidth && height == FHeight) {
    return;
  }
  // Kept so that both places get repainted: moving a control 50 wide from left 10 to left 30 marks
  // 10 to 60 and 30 to 80.
  const TRect old = BoundsRect();
  FLeft = left;
  FTop = top;
  FWidth = width;
  FHeight = height;
  BoundsChanged(old);
}

void TControl::BoundsChanged(const TRect& old) {
  if (FParent != nullptr) {
    FParent->InvalidateRect(old.ToQRect());
    FParent->InvalidateRect(BoundsRect().ToQRect());
  }
}

void TControl::Invalidate() {
  if (FParent != nullptr) {
    FParent->InvalidateRect(BoundsRect().ToQRect());
  }
}

void TControl::Repaint() {
  if (FParent != nullptr) {
    FParent->PaintRect(BoundsRect().ToQRect());
  }
}

void TControl::Update() {
  if (FParent != nullptr) {
    FParent->PaintInvalid();
  }
}

void TControl::Click() {
  if (FOnClick) {
    FOnClick(this);
  }
}

// The report climbs one parent at a time: MouseMoved passes null to a graphic control, its window
// receives that control, and the window's own parent receives the window.
void TControl::CMMouseEnter(TControl* /*control*/) {
  if (FParent != nullptr) {
    FParent->CMMouseEnter(this);
  }
}

void TControl::CMMouseLeave(TControl* /*control*/) {
  if (FParent != nullptr) {
    FParent->CMMouseLeave(this);
  }
}

std::unique_ptr<TCanvas> TControl::CreateControlCanvas() {
  return std::make_unique<TControlCanvas>(*this);
}

void TControl::PaintWithPainter(const std::function<void(QPainter&)>& paint) {
  TWinControl* window = CanvasWindow();
  window->FitSurface();
  const QPoint origin = CanvasOrigin();
  const QRect area = window->PaintClip(QRect(origin, QSize(Width(), Height())));
  if (area.isEmpty()) {
    return;
  }
  {
    QPainter painter(&window->FSurface);
    // The clip is in surface coordinates, so it is set before the origin moves. For a control at
    // (20, 10), what `paint` draws at (0, 0) then lands on surface pixel (20, 10).
    painter.setClipRect(area);
    painter.translate(origin);
    paint(painter);
  }
  window->ShowSurface(area);
}

TWinControl* TControl::CanvasWindow() {
  if (FParent == nullptr) {
    throw EInvalidOperation("Control '" + Name().toStdString() + "' has no parent window");
  }
  return FParent;
}

// ---- TGraphicControl ----

TGraphicControl::TGraphicControl(TComponent* owner)
    : TControl(owner), FCanvas(std::make_unique<TControlCanvas>(*this)) {}

TGraphicControl::~TGraphicControl() = default;

TCanvas& TGraphicControl::Canvas() {
  return *FCanvas;
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner), FWidget(new ControlWidget(*this)) {
  FWidget->setGeometry(0, 0, 0, 0);
}

TWinControl::~TWinControl() {
  // From here on nothing is marked for repainting. The children must go before the widget: Qt
  // deletes child widgets along with their parent, and a windowed child would then delete its own
  // widget a second time.
  FDestroying = true;
  // Newest first; each one leaves this list as it goes.
  while (!FControls.empty()) {
    delete FControls.back();
  }
  delete std::exchange(FWidget, nullptr);
}

QWidget* TWinControl::Widget() const {
  return FWidget;
}

void TWinControl::SetParent(TWinControl* parent) {
  if (parent == Parent()) {
    return;
  }
  TControl::SetParent(parent);
  // Qt hides a widget that changes parents and moves it to (0, 0), hence the new geometry and the
  // show() after it.
  FWidget->setParent(parent != nullptr ? parent->FWidget : nullptr);
  FWidget->setGeometry(Left(), Top(), Width(), Height());
  if (parent != nullptr) {
    FWidget->show();  // shown along with its parent
  }
}

void TWinControl::BoundsChanged(const TRect& /*old*/) {
  FWidget->setGeometry(Left(), Top(), Width(), Height());
  FitSurface();
}

// A resize that began in SetBounds arrives with the size already stored; one that came from the
// window system is stored first, so that WMSize finds the new size in either case.
void TWinControl::WidgetResized(int width, int height) {
  if (width != Width() || height != Height()) {
    TControl::SetBounds(Left(), Top(), width, height);
  }
  FitSurface();
  CallProgramCode([this] { WMSize(); });
}

void TWinControl::Invalidate() {
  InvalidateRect(ClientRect().ToQRect());
}

void TWinControl::Repaint() {
  Invalidate();
  PaintInvalid();
}

void TWinControl::Update() {
  PaintInvalid();
}

void TWinControl::SetColor(TColor value) {
  if (value != FColor) {
    FColor = value;
    Invalidate();
  }
}

// Walks from the end of the list, the top, so the first hit is the one seen. Windowed children are
// passed over; their own widgets receive their mouse input.
TControl* TWinControl::ControlAtPos(QPoint point) const {
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    if (IsGraphic(*it) && (*it)->BoundsRect().ToQRect().contains(point)) {
      return *it;
    }
  }
  return nullptr;
}

void TWinControl::InsertControl(TControl* control) {
  FControls.push_back(control);
  control->FParent = this;
  control->Invalidate();
}

// Invalidates while FParent is still set, since a graphic control finds the window through it.
// Clearing the capture and mouse pointers keeps later mouse events from reaching a control that
// has left or been deleted.
void TWinControl::RemoveControl(TControl* control) {
  if (!FDestroying) {
    control->Invalidate();
  }
  std::erase(FControls, control);
  control->FParent = nullptr;
  if (FCaptureControl == control) {
    FCaptureControl = nullptr;
  }
  if (FMouseControl == control) {
    FMouseControl = nullptr;
  }
}

void TWinControl::PaintWindow(TCanvas& canvas, const TRect& area) {
  canvas.Brush().SetColor(FColor);
  canvas.FillRect(area);
}

void TWinControl::FitSurface() {
  // A negative size counts as zero, and an empty size leaves a null image.
  const QSize size(std::max(Width(), 0), std::max(Height(), 0));
  if (FSurface.size() == size) {
    return;
  }
  FSurface = size.isEmpty() ? QImage() : QImage(size, QImage::Format_RGB32);
  if (!size.isEmpty() && FSurface.isNull()) {
    throw EOutOfResources("Out of system resources");
  }
  FSurface.fill(ColorToQRgb(FColor));
  // The new image holds nothing but the face colour, so all of it has to be painted again.
  FInvalid = QRegion(FSurface.rect());
}

// Limits drawing to the surface and, during PaintRect, to the part being painted: a control
// covering x 0 to 99 on a surface 80 wide, while x 50 to 79 is painted, gets 50 to 79. The result
// may be empty.
QRect TWinControl::PaintClip(const QRect& rect) const {
  QRect clip = rect & FSurface.rect();
  if (FPaintClip) {
    clip &= *FPaintClip;
  }
  return clip;
}

// Only records the area and asks Qt for a paint event; the painting itself waits for PaintInvalid.
void TWinControl::InvalidateRect(const QRect& rect) {
  if (FWidget == nullptr || FDestroying) {
    return;
  }
  FInvalid += rect & ClientRect().ToQRect();
  FWidget->update(rect);
}

void TWinControl::ShowSurface(const QRect& rect) {
  if (FWidget != nullptr) {
    FWidget->update(rect);
  }
}

void TWinControl::PaintRect(const QRect& rect) {
  FitSurface();
  const QRect area = rect & FSurface.rect();
  if (area.isEmpty()) {
    return;
  }
  // Puts the earlier clip back on every way out, exceptions included, so a Repaint called from
  // within a Paint leaves the outer painting with its own clip.
  struct PaintClipScope {
    std::optional<QRect>& clip;
    std::optional<QRect> saved;
    ~PaintClipScope() { clip = saved; }
  } scope{FPaintClip, std::exchange(FPaintClip, area)};

  TControlCanvas canvas(*this);
  // QRect's right() and bottom() are the last pixels inside, while TRect's edges lie one past
  // them: x 10 with width 5 has right() 14 and becomes 15.
  PaintWindow(canvas, TRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1});
  // By index: a control's painting must not be able to upset the walk.
  for (std::size_t i = 0; i < FControls.size(); ++i) {
    auto* graphic = dynamic_cast<TGraphicControl*>(FControls[i]);
    if (graphic != nullptr && graphic->BoundsRect().ToQRect().intersects(area)) {
      graphic->Paint();
    }
  }
  ShowSurface(area);
}

void TWinControl::PaintInvalid() {
  FitSurface();
  // Emptied before painting, so what a Paint invalidates collects for the next cycle and does not
  // disturb the region being walked.
  const QRegion invalid = std::exchange(FInvalid, QRegion());
  for (const QRect& rect : invalid) {
    PaintRect(rect);
  }
}

void TWinControl::LeftButtonDown(QPoint point) {
  TControl* control = ControlAtPos(point);
  FCaptureControl = control;
  if (control != nullptr) {
    control->FClicked = true;
  }
}

// Leaves FClicked unset, so the release that follows raises no Click.
void TWinControl::LeftButtonDoubleClick(QPoint point) {
  FCaptureControl = ControlAtPos(point);
}

void TWinControl::LeftButtonUp(QPoint point) {
  TControl* control = FCaptureControl != nullptr ? FCaptureControl : ControlAtPos(point);
  FCaptureControl = nullptr;
  // The flag is cleared even when the release falls outside the control. A press on the bare face
  // followed by a release over a control finds it unset and gives no click.
  if (control == nullptr || !std::exchange(control->FClicked, false)) {
    return;
  }
  // For a control at (20, 10) sized 30 by 15, a release at (45, 20) becomes (25, 10) and clicks;
  // one at (55, 20) becomes (35, 10) and does not.
  const QPoint local = point - QPoint(control->Left(), control->Top());
  if (control->ClientRect().ToQRect().contains(local)) {
    CallProgramCode([control] { control->Click(); });
  }
}

void TWinControl::MouseMoved(QPoint point) {
  TControl* control = ControlAtPos(point);
  FWidget->setCursor(CursorShape(control != nullptr ? control->Cursor() : Cursor()));
  if (control == FMouseControl) {
    return;
  }
  // The new control is stored before the leave handler runs, so that RemoveControl can null
  // FMouseControl if the handler takes that control away.
  TControl* previous = std::exchange(FMouseControl, control);
  if (previous != nullptr) {
    CallProgramCode([previous] { previous->CMMouseLeave(nullptr); });
  }
  // The leave handler may have removed the control.
  if (FMouseControl != nullptr) {
    CallProgramCode([control] { control->CMMouseEnter(nullptr); });
  }
}

void TWinControl::MouseLeftWindow() {
  if (TControl* previous = std::exchange(FMouseControl, nullptr)) {
    CallProgramCode([previous] { previous->CMMouseLeave(nullptr); });
  }
}

void TWinControl::HintRequested(QPoint point, QPoint globalPoint) {
  // A graphic control under the pointer speaks for its area; elsewhere the
  // window speaks for itself, over its whole client area.
  const TControl* graphic = ControlAtPos(point);
  const TControl* control = graphic != nullptr ? graphic : this;
  // Qt hides the tip once the pointer leaves this rectangle, so moving on to another control ends
  // it.
  const QRect area = graphic != nullptr ? graphic->BoundsRect().ToQRect() : ClientRect().ToQRect();
  if (control->FShowHint && !control->FHint.isEmpty()) {
    QToolTip::showText(globalPoint, control->FHint, FWidget, area);
  } else {
    QToolTip::hideText();
  }
}
