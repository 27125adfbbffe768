/*
 * Keeps a form's stored settings and its Qt widget in step and puts one gate in front of closing.
 * A description is read first, Loaded then places the window and orders its tabs, and OnCreate
 * runs last. Both Close and the user's own closing reach the widget as a close event, which
 * eventFilter hands to CloseQuery; the widget closes only if that agrees.
 */
#include "classlib/form.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <vector>

#include "classlib/application.h"
#include "classlib/exceptions.h"

TForm::TForm(TComponent* owner) : TWinControl(owner), FFont(std::make_unique<TFont>()) {
  FFont->SetOnChange(TNotifyEvent(this, &TForm::FontChanged));
  // The font set up so far raised no OnChange, so the widget gets it by hand.
  FontChanged(this);
  Widget()->installEventFilter(this);
  SetBounds(0, 0, 320, 240);
}

TForm::~TForm() {
  // The widget can be gone by now; if not, the filter comes off while the members CloseQuery reads
  // still exist.
  if (Widget() != nullptr) {
    Widget()->removeEventFilter(this);
  }
}

void TForm::CreateFromDescription(const QString& description, const FormClasses& classes) {
  QFile file(":/forms/" + description);
  if (!file.open(QIODevice::ReadOnly)) {
    throw EFormError(0, "no window description " + description.toStdString());
  }
  const QByteArray text = file.readAll();
  // The parser is given a view into `text`, not a copy, so `text` has to live until parsing ends.
  // The form is passed twice: as the root to fill and as the source of its handlers.
  ReadForm(*this,
           ParseFormText(std::string_view(text.constData(), static_cast<std::size_t>(text.size()))),
           classes, *this);
  if (FOnCreate) {
    FOnCreate(this);
  }
}

void TForm::SetCaption(const QString& value) {
  FCaption = value;
  Widget()->setWindowTitle(value);
}

void TForm::SetBorderStyle(TFormBorderStyle value) {
  FBorderStyle = value;
  if (HasFixedSize()) {
    // The user can move the window but not resize or maximise it.
    Widget()->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  }
  ApplySizeLimits();
}

void TForm::SetClientWidth(int value) {
  SetBounds(Left(), Top(), value, Height());
  ApplySizeLimits();
}

void TForm::SetClientHeight(int value) {
  SetBounds(Left(), Top(), Width(), value);
  ApplySizeLimits();
}

bool TForm::HasFixedSize() const {
  return FBorderStyle == bsSingle || FBorderStyle == bsDialog || FBorderStyle == bsToolWindow;
}

// The limits are taken from Width and Height at the moment of the call, so each setter that
// changes the style or the client size ends with it.
void TForm::ApplySizeLimits() {
  QWidget* window = Widget();
  if (HasFixedSize()) {
    window->setFixedSize(Width(), Height());
  } else {
    window->setMinimumSize(0, 0);
    window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void TForm::FontChanged(TObject* /*sender*/) {
  // The window's font is what its labels and controls take as theirs.
  Widget()->setFont(FFont->ToQFont());
}

void TForm::Loaded() {
  TWinControl::Loaded();
  // The stored place is where the window opens.
  Widget()->move(Left(), Top());
  OrderTabs();
}

void TForm::OrderTabs() {
  std::vector<TWinControl*> windows;
  for (int i = 0; i < ControlCount(); ++i) {
    if (auto* window = dynamic_cast<TWinControl*>(Controls(i))) {
      windows.push_back(window);
    }
  }
  // Controls with a TabOrder below 0 go last, and the stable sort keeps equal ones in Controls
  // order: 2, -1, 0 becomes 0, 2, -1.
  const auto place = [](const TWinControl* window) {
    return window->TabOrder() < 0 ? std::numeric_limits<int>::max() : window->TabOrder();
  };
  std::stable_sort(windows.begin(), windows.end(),
                   [&](const TWinControl* a, const TWinControl* b) { return place(a) < place(b); });
  for (std::size_t i = 1; i < windows.size(); ++i) {
    QWidget::setTabOrder(windows[i - 1]->Widget(), windows[i]->Widget());
  }
}

void TForm::Show() {
  Widget()->show();
  Widget()->raise();
  if (!FDestroyedWatch && QGuiApplication::platformName() == "xcb") {
    FDestroyedWatch = std::make_unique<DestroyedWindowWatch>(
        Widget(), static_cast<std::uint32_t>(Widget()->winId()), [this] { Close(); });
  }
}

void TForm::Close() {
  Widget()->close();
}

bool TForm::CloseQuery() {
  TCloseAction action = caHide;
  try {
    if (FOnClose) {
      FOnClose(this, action);
    }
  } catch (...) {
    // A failing handler keeps the window open, its failure reported.
    HandleApplicationException(std::current_exception());
    return false;
  }
  if (action == caNone) {
    return false;
  }
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
  }
  return true;
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Widget() && event->type() == QEvent::Close) {
    if (!CloseQuery()) {
      // Returning true keeps the event from the widget, whose own close handling would accept it
      // again.
      event->ignore();
      return true;
    }
  }
  return TWinControl::eventFilter(watched, event);
}
