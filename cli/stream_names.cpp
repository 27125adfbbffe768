/*
 * Replaces "-" with a readable stream name; other paths pass unchanged.
 */
#include "cli/stream_names.h"

std::string DisplayName(const std::string& path, bool output) {
  if (path == "-") {
    return output ? "standard output" : "standard input";
  }
  return path;
}
