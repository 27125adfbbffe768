#pragma once

#include "classlib/bound_method.h"
#include "classlib/win_types.h"

// The handler of a hidden notification window's messages.
using TWndMethod = TBoundMethod<TMessage&>;

// Makes a hidden notification window whose messages go to `method`, one at a
// time, in the order posted, in the thread that made it (the GUI thread), from
// Qt's event loop. Exceptions that leave `method` go to the application's
// exception handler and the loop goes on.
HWND AllocateHWnd(TWndMethod method);

// Destroys the window. Messages still waiting for it are never handled. Safe
// from within the window's own handler, and for a handle that is already gone.
void DeallocateHWnd(HWND window);

// Posts a message to a window from any thread and returns at once. Returns
// false, and drops the message, when no window has that handle any more.
bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);

// The default handling of a message a window does not handle itself.
LRESULT DefWindowProcA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
