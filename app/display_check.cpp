#include "app/display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <string_view>
#include <thread>

namespace {

// A connection to an X server, closed with the object. libxcb hands back a
// connection object even when connecting fails; that one must be freed too.
class XcbConnection {
 public:
  explicit XcbConnection(const char* display) : connection_(xcb_connect(display, nullptr)) {}
  ~XcbConnection() { xcb_disconnect(connection_); }
  XcbConnection(const XcbConnection&) = delete;
  XcbConnection& operator=(const XcbConnection&) = delete;

  bool Open() const { return xcb_connection_has_error(connection_) == 0; }

 private:
  xcb_connection_t* connection_;
};

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

bool ToolkitUsesX11(std::string_view platforms, std::string_view sessionType) {
  // A list of platforms, tried in order: "xcb", "xcb:option", "wayland;xcb".
  if (!platforms.empty()) {
    const std::string_view first = platforms.substr(0, platforms.find(';'));
    return first.substr(0, first.find(':')) == "xcb";
  }
  // Left to choose, the toolkit takes a Wayland session's own display.
  return sessionType != "wayland";
}

std::optional<std::string> DisplayProblem(std::chrono::milliseconds deadline) {
  if (!ToolkitUsesX11(Environment("QT_QPA_PLATFORM"), Environment("XDG_SESSION_TYPE"))) {
    return std::nullopt;
  }
  const std::string display(Environment("DISPLAY"));
  if (display.empty()) {
    return "cannot open display (DISPLAY is not set)";
  }
  // Connecting waits for the server's answer, so it runs in a thread of its
  // own that is left behind, still waiting, when the deadline passes.
  auto opened = std::make_shared<std::promise<bool>>();
  std::future<bool> answer = opened->get_future();
  std::thread connecting([opened, display] {
    const bool open = XcbConnection(display.c_str()).Open();
    opened->set_value(open);
  });
  const bool answered = answer.wait_for(deadline) == std::future_status::ready;
  if (!answered) {
    connecting.detach();
  } else {
    connecting.join();
  }
  if (answered && answer.get()) {
    return std::nullopt;
  }
  return "cannot open display " + display;
}
