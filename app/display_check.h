#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Whether the X display the toolkit is about to use answers. The toolkit's
// X11 platform aborts the program when it cannot connect, and waits for ever
// on a server that takes the connection and never answers.
//
// Returns what is wrong ("cannot open display :5"), or nothing when the display
// answers within `deadline` or when the toolkit will not use X11: another
// platform chosen through QT_QPA_PLATFORM, or a Wayland session.
std::optional<std::string> DisplayProblem(std::chrono::milliseconds deadline);

// Whether the toolkit will open an X11 display, given QT_QPA_PLATFORM and
// XDG_SESSION_TYPE (empty when unset).
bool ToolkitUsesX11(std::string_view platforms, std::string_view sessionType);
