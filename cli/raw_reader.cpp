#include "cli/raw_reader.h"

#include <bit>
#include <cstring>

#include "cli/descriptor_io.h"

std::size_t RawReader::Read(std::span<short> buffer) {
  // The samples' bytes are read straight into the buffer, after a carried byte.
  auto* bytes = reinterpret_cast<char*>(buffer.data());
  const std::size_t capacity = buffer.size() * sizeof(short);
  std::size_t have = 0;
  if (has_odd_byte_) {
    bytes[0] = odd_byte_;
    have = 1;
  }
  while (have < sizeof(short)) {
    const std::size_t got = ReadSome(fd_, {bytes + have, capacity - have}, "standard input");
    if (got == 0) {
      return 0;  // a lone last byte is no sample
    }
    have += got;
  }
  has_odd_byte_ = have % sizeof(short) != 0;
  if (has_odd_byte_) {
    odd_byte_ = bytes[have - 1];
  }
  // Little-endian on the wire and, on the machines this runs on, in memory.
  static_assert(std::endian::native == std::endian::little);
  return have / sizeof(short);
}
