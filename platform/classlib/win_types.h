#pragma once

#include <cstdint>

// The window-services integer types the program's components pass around.
using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A window handle. Handles are numbers, never reused within a run, so a stale
// handle can be recognised instead of reaching a window that took its place.
using HWND = std::uintptr_t;

// One window message as a handler sees it; the handler may set Result.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};
