#include <QGuiApplication>
#include <chrono>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "app/display_check.h"
#include "app/scanfil1.h"
#include "classlib/application.h"
#include "classlib/exceptions.h"

namespace {

// Long enough for a display across a slow network, short enough that a user
// sees the reason before giving up on the program.
constexpr std::chrono::seconds kDisplayDeadline{4};

}  // namespace

int main(int argc, char** argv) {
  if (const std::optional<std::string> problem = DisplayProblem(kDisplayDeadline)) {
    std::cerr << "mirrotone: " << *problem << '\n';
    return 1;
  }
  // The program reads no command line: the toolkit gets the program's name
  // alone, in an array that lives as long as the toolkit keeps it.
  static char defaultName[] = "mirrotone";
  char* toolkitArgv[] = {argc > 0 && argv[0] != nullptr ? argv[0] : defaultName, nullptr};
  int toolkitArgc = 1;
  TApplication application(toolkitArgc, toolkitArgv);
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
