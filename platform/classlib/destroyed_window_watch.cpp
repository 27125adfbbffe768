/*
 * Filters the application's native events for the destruction of one window and reports it through
 * a zero timer. It lets every event through to Qt.
 */
#include "classlib/destroyed_window_watch.h"

#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QTimer>
#include <utility>

bool DestroysWindow(const void* xcbEvent, std::uint32_t window) {
  const auto* event = static_cast<const xcb_generic_event_t*>(xcbEvent);
  // The top bit marks an event another client sent; a destroy is one either way.
  if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) {
    return false;
  }
  return static_cast<const xcb_destroy_notify_event_t*>(xcbEvent)->window == window;
}

DestroyedWindowWatch::DestroyedWindowWatch(QObject* context, std::uint32_t window,
                                           std::function<void()> destroyed)
    : context_(context), window_(window), destroyed_(std::move(destroyed)) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

DestroyedWindowWatch::~DestroyedWindowWatch() {
  // The application may be gone before this object, and then there is no filter to remove.
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::instance()->removeNativeEventFilter(this);
  }
}

bool DestroyedWindowWatch::nativeEventFilter(const QByteArray& eventType, void* message,
                                             qintptr* /*result*/) {
  if (told_ || eventType != "xcb_generic_event_t" || !DestroysWindow(message, window_)) {
    return false;
  }
  // Set before the timer starts, so another notice for the window starts no second one.
  told_ = true;
  // Not from inside the toolkit's own event handling.
  QTimer::singleShot(0, context_, destroyed_);
  return false;
}
