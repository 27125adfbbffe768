#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

// The class library's exception base: carries the message a user is shown.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A component was misused, e.g. given a name that is not an identifier.
class EComponentError : public Exception {
 public:
  using Exception::Exception;
};

// The one place where exceptions that leave the program's code end up. The
// event loop cannot carry exceptions, so every call from the class library into
// the program's handlers is guarded and hands what escapes to this handler; the
// loop then goes on. The program shows the message in a message box; tests
// record it instead.
using ExceptionHandler = std::function<void(const std::string& message)>;

// Installs the handler and returns the previous one. An empty handler restores
// the default: a message box when the program has a window system, else stderr.
ExceptionHandler SetApplicationExceptionHandler(ExceptionHandler handler);

// Hands an exception to the application's handler; never throws.
void HandleApplicationException(const std::exception_ptr& error) noexcept;

// The message a user is shown for an exception.
std::string ExceptionMessage(const std::exception_ptr& error);

// Runs program code called from the event loop, so nothing escapes into it.
template <typename Code>
void CallProgramCode(Code&& code) noexcept {
  try {
    std::forward<Code>(code)();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

// An operation the object cannot do in its present state, e.g. drawing a
// control that has no parent window to draw on.
class EInvalidOperation : public Exception {
 public:
  using Exception::Exception;
};

// The window system has run out of something, e.g. timers.
class EOutOfResources : public Exception {
 public:
  using Exception::Exception;
};

// Picture data that cannot be read as a bitmap.
class EInvalidGraphic : public Exception {
 public:
  using Exception::Exception;
};

// A resource the program should carry is missing from it.
class EResNotFound : public Exception {
 public:
  using Exception::Exception;
};
