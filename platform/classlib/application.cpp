#include "classlib/application.h"

#include <QApplication>
#include <QIcon>
#include <QMetaObject>
#include <QWidget>

TApplication* Application = nullptr;

TApplication::TApplication(int& argc, char** argv)
    : TComponent(nullptr), FApplication(std::make_unique<QApplication>(argc, argv)) {
  // The program ends when told to, not when its last window goes.
  QApplication::setQuitOnLastWindowClosed(false);
  // The program's icon, if it carries one, for its windows and the taskbar.
  const QIcon icon(":/icons/MAINICON");
  if (!icon.isNull()) {
    QApplication::setWindowIcon(icon);
  }
  Application = this;
}

TApplication::~TApplication() {
  // The windows go while the toolkit still runs.
  DestroyComponents();
  Application = nullptr;
}

void TApplication::SetTitle(const QString& value) {
  FTitle = value;
  // The application name, not its display name: that would be added to every
  // window's caption.
  QCoreApplication::setApplicationName(value);
  NameMainForm();
}

void TApplication::NameMainForm() {
  if (FMainForm != nullptr && !FTitle.isEmpty()) {
    FMainForm->Widget()->setWindowIconText(FTitle);
  }
}

int TApplication::Run() {
  if (FMainForm != nullptr) {
    FMainForm->Show();
  }
  return QApplication::exec();
}

void TApplication::Terminate() {
  QMetaObject::invokeMethod(
      FApplication.get(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}
