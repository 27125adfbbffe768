/*
 * Turns a caught exception into a message and passes it to one replaceable handler shared by the
 * whole program.
 */
#include "classlib/exceptions.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <iostream>
#include <new>
#include <utility>

namespace {

void ShowException(const std::string& message) {
  // A full stop ends the shown message, as the class library shows it.
  QString text = QString::fromStdString(message);
  if (!text.isEmpty() && !text.endsWith(u'.')) {
    text += u'.';
  }
  // Message boxes need a QApplication; with a plain core application, or none, the cast gives null
  // and the text goes to standard error.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
  } else {
    std::cerr << text.toStdString() << '\n';
  }
}

ExceptionHandler& CurrentHandler() {
  static ExceptionHandler handler = ShowException;
  return handler;
}

}  // namespace

// An empty handler restores the default. The previous one is returned, so a caller can put it back
// later.
ExceptionHandler SetApplicationExceptionHandler(ExceptionHandler handler) {
  if (!handler) {
    handler = ShowException;
  }
  return std::exchange(CurrentHandler(), std::move(handler));
}

std::string ExceptionMessage(const std::exception_ptr& error) {
  if (!error) {
    return "Unknown exception";
  }
  // Rethrowing is how the type behind the pointer is found; bad_alloc is caught first because it
  // derives from std::exception.
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

void HandleApplicationException(const std::exception_ptr& error) noexcept {
  try {
    CurrentHandler()(ExceptionMessage(error));
  } catch (...) {
    // The handler itself failed: the loop must still go on.
    std::cerr << "Mirrotone: exception in the exception handler\n";
  }
}
