#pragma once

#include <string>

// How messages name a path: "-" is standard input or output.
std::string DisplayName(const std::string& path, bool output = false);
