// libFuzzer target: any text either parses or is refused with EFormError.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "form_text/form_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    ParseFormText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const EFormError&) {
  }
  return 0;
}
