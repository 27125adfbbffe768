#include <QGuiApplication>
#include <exception>

#include "app/scanfil1.h"
#include "classlib/application.h"
#include "classlib/exceptions.h"

int main(int argc, char** argv) {
  TApplication application(argc, argv);
  try {
    Application->Initialize();
    Application->SetTitle("Mirrotone");
    QGuiApplication::setDesktopFileName("mirrotone");  // the launcher entry it was installed with
    Application->CreateForm(Form1);
  } catch (...) {
    // No window to show: the description could not be read.
    HandleApplicationException(std::current_exception());
    return 1;
  }
  return Application->Run();
}
