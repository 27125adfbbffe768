#include <QApplication>
#include <QLabel>

// Until the main window exists, the program only says what it will be.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel placeholder(
      "Mirrotone: real-time voice inversion.\n"
      "The main window is not built yet.");
  placeholder.setWindowTitle("Mirrotone V0.2");
  placeholder.setMargin(24);
  placeholder.show();
  return QApplication::exec();
}
