// Telling a window destroyed by another client from the X server's other events.
#include "classlib/destroyed_window_watch.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

TEST(DestroyedWindowWatchTest, OnlyTheDestroyOfThatWindowCounts) {
  constexpr std::uint32_t kOurs = 0x400006;
  struct Case {
    std::uint8_t type;
    std::uint32_t window;
    bool destroys;
  };
  const Case cases[] = {
      {XCB_DESTROY_NOTIFY, kOurs, true},
      {XCB_DESTROY_NOTIFY | 0x80, kOurs, true},  // sent by another client
      {XCB_DESTROY_NOTIFY, kOurs + 1, false},    // another window, a child say
      {XCB_UNMAP_NOTIFY, kOurs, false},
      {XCB_CLIENT_MESSAGE, kOurs, false},  // a close request is the window's to handle
  };
  for (const Case& tested : cases) {
    xcb_destroy_notify_event_t event{};
    event.response_type = tested.type;
    event.event = tested.window;
    event.window = tested.window;
    EXPECT_EQ(DestroysWindow(&event, kOurs), tested.destroys)
        << int{tested.type} << " on " << tested.window;
  }
}

}  // namespace
