#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <cstdint>
#include <functional>

// Whether an event from the X server (an xcb event) says that `window` was
// destroyed: by another client, say, as `xdotool windowclose` does.
bool DestroysWindow(const void* xcbEvent, std::uint32_t window);

// Tells its owner when the window system destroys a window from outside: the
// toolkit itself goes on as if the window were still there. Only X11 says so;
// elsewhere it never calls.
class DestroyedWindowWatch : public QAbstractNativeEventFilter {
 public:
  // `destroyed` runs later, from the event loop, once, unless `context` has gone.
  DestroyedWindowWatch(QObject* context, std::uint32_t window, std::function<void()> destroyed);
  ~DestroyedWindowWatch() override;
  DestroyedWindowWatch(const DestroyedWindowWatch&) = delete;
  DestroyedWindowWatch& operator=(const DestroyedWindowWatch&) = delete;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QObject* context_;
  std::uint32_t window_;
  std::function<void()> destroyed_;
  bool told_ = false;
};
