/*
 * Swaps a collecting handler in on construction and the earlier one back on destruction, so nested
 * recorders must end in reverse order.
 */
#pragma once

#include <string>
#include <vector>

#include "classlib/exceptions.h"

// Records what reaches the application's exception handler while in scope.
class ExceptionRecorder {
 public:
  ExceptionRecorder()
      : previous_(SetApplicationExceptionHandler(
            [this](const std::string& message) { messages.push_back(message); })) {}
  ~ExceptionRecorder() { SetApplicationExceptionHandler(previous_); }
  // The installed handler captures this object's address, so it must stay put.
  ExceptionRecorder(const ExceptionRecorder&) = delete;
  ExceptionRecorder& operator=(const ExceptionRecorder&) = delete;

  std::vector<std::string> messages;

 private:
  ExceptionHandler previous_;
};
