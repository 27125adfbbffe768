#pragma once

#include <cstddef>
#include <span>
#include <string>

// Plain reads and writes on a descriptor, through interruptions; failures
// throw one line naming the stream.

// Reads what is at hand, at least one byte unless at the end; returns 0 at the end.
std::size_t ReadSome(int fd, std::span<char> buffer, const std::string& name);
void WriteAll(int fd, std::span<const char> bytes, const std::string& name);
