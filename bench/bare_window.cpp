// The yardstick for the program's start-up: a Qt window of the program's size
// with nothing in it, shown as soon as the application object exists.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Bare window");
  window.resize(394, 111);
  window.show();
  return QApplication::exec();
}
