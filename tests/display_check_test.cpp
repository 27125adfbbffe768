// Whether the program must check an X display before the toolkit opens it.
#include "app/display_check.h"

#include <gtest/gtest.h>

namespace {

TEST(DisplayCheckTest, TheToolkitUsesX11WhenChosenOrLeftToChooseOutsideWayland) {
  struct Case {
    const char* platforms;
    const char* session;
    bool x11;
  };
  // With no platform named, the session decides, and only "wayland" rules X11 out. Otherwise the
  // first entry of the list decides, without its options after the colon: "xcb;wayland" counts,
  // "wayland;xcb" does not. The name must match whole, so "xcbx" fails.
  const Case cases[] = {
      {"", "", true},
      {"", "x11", true},
      {"", "wayland", false},
      {"xcb", "wayland", true},
      {"xcb:nograb", "", true},
      {"wayland;xcb", "", false},
      {"xcb;wayland", "wayland", true},
      {"offscreen", "", false},
      {"wayland", "x11", false},
      {"xcbx", "", false},
  };
  for (const Case& tested : cases) {
    EXPECT_EQ(ToolkitUsesX11(tested.platforms, tested.session), tested.x11)
        << "QT_QPA_PLATFORM=" << tested.platforms << " XDG_SESSION_TYPE=" << tested.session;
  }
}

}  // namespace
