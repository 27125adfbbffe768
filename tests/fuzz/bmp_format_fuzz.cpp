// libFuzzer target: any bytes, read as a bitmap resource and as a BMP file,
// either decode or are refused with EInvalidGraphic.
#include <QByteArrayView>
#include <QImageReader>
#include <cstddef>
#include <cstdint>

#include "classlib/bmp_format.h"
#include "classlib/exceptions.h"

// A lower ceiling on decoded pictures than the program's: the same check, and
// many more runs a second than when filling pictures of hundreds of megabytes.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  QImageReader::setAllocationLimit(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QByteArrayView bytes(data, static_cast<qsizetype>(size));
  try {
    DecodeDib(bytes);
  } catch (const EInvalidGraphic&) {
  }
  try {
    DecodeBmpFile(bytes);
  } catch (const EInvalidGraphic&) {
  }
  return 0;
}
