/*
 * Checks that messages posted to a hidden window reach its handler through the event loop, in the
 * GUI thread and in order, and that a destroyed window gets none. A Receiver owns one window and
 * notes each message with the thread it came in; two message numbers make its handler throw or
 * destroy the window. The tests post, run the event loop, then look at the notes.
 */
#include "classlib/hidden_window.h"

#include <gtest/gtest.h>

#include <QThread>
#include <thread>
#include <vector>

#include "classlib/component.h"
#include "support/event_loop.h"
#include "support/exception_recorder.h"

namespace {

// A hidden window's owner that records what its handler sees.
class Receiver : public TObject {
 public:
  Receiver() : window(AllocateHWnd(TWndMethod(this, &Receiver::WndProc))) {}
  ~Receiver() override { DeallocateHWnd(window); }

  // The message is noted before anything else, so one that makes the handler throw still counts as
  // received.
  void WndProc(TMessage& message) {
    threads.push_back(QThread::currentThread());
    received.push_back(message);
    if (message.Msg == kThrow) {
      throw Exception("handler failed");
    }
    if (message.Msg == kDestroySelf) {
      DeallocateHWnd(window);
    }
    message.Result = DefWindowProcA(window, message.Msg, message.WParam, message.LParam);
  }

  static constexpr UINT kThrow = 0x401;
  static constexpr UINT kDestroySelf = 0x402;

  HWND window;
  std::vector<TMessage> received;
  std::vector<QThread*> threads;
};

TEST(HiddenWindowTest, MessagesFromOtherThreadsArriveInOrderInTheGuiThread) {
  Receiver receiver;
  constexpr int kCount = 2000;
  std::thread poster([&] {
    for (int i = 0; i < kCount; ++i) {
      PostMessage(receiver.window, 0x3C0, receiver.window, i);
    }
  });
  // Joining first leaves all 2000 messages waiting before this thread runs the event loop, so none
  // is handled while posting goes on.
  poster.join();
  ASSERT_TRUE(ProcessEventsUntil([&] { return receiver.received.size() == kCount; }));

  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(receiver.received[static_cast<std::size_t>(i)].LParam, i);
  }
  EXPECT_EQ(receiver.received.front().WParam, receiver.window);
  for (QThread* thread : receiver.threads) {
    EXPECT_EQ(thread, QThread::currentThread());
  }
}

TEST(HiddenWindowTest, DestroyedWindowDropsWaitingAndLaterMessages) {
  auto receiver = std::make_unique<Receiver>();
  const HWND gone = receiver->window;
  ASSERT_TRUE(PostMessage(gone, 0x3BE, 0, 0));
  // The receiver lives on without its window, so its list can still be read.
  std::vector<TMessage>* received = &receiver->received;
  DeallocateHWnd(gone);
  EXPECT_FALSE(PostMessage(gone, 0x3BE, 0, 0));
  ProcessEventsFor(50);
  EXPECT_TRUE(received->empty());

  // A new window never takes the old handle, so nothing stale can reach it.
  Receiver next;
  EXPECT_NE(next.window, gone);
  EXPECT_FALSE(PostMessage(gone, 0x3BE, 0, 0));
  ProcessEventsFor(20);
  EXPECT_TRUE(next.received.empty());
  DeallocateHWnd(gone);  // a second destroy is harmless
}

TEST(HiddenWindowTest, AnExceptionFromTheHandlerIsReportedAndTheLoopGoesOn) {
  ExceptionRecorder recorder;
  Receiver receiver;
  PostMessage(receiver.window, Receiver::kThrow, 0, 0);
  PostMessage(receiver.window, 0x3BF, 0, 7);
  ASSERT_TRUE(ProcessEventsUntil([&] { return receiver.received.size() == 2; }));
  EXPECT_EQ(recorder.messages, std::vector<std::string>{"handler failed"});
  EXPECT_EQ(receiver.received[1].LParam, 7);
}

TEST(HiddenWindowTest, AWindowMayBeDestroyedFromItsOwnHandler) {
  Receiver receiver;
  PostMessage(receiver.window, Receiver::kDestroySelf, 0, 0);
  // Posted while the window still exists, but its turn comes after the window has been destroyed
  // by the message before it.
  PostMessage(receiver.window, 0x3C0, 0, 0);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !receiver.received.empty(); }));
  ProcessEventsFor(50);
  EXPECT_EQ(receiver.received.size(), 1u);
  EXPECT_FALSE(PostMessage(receiver.window, 0x3C0, 0, 0));
}

}  // namespace
