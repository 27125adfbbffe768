#include "classlib/hidden_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "classlib/exceptions.h"

namespace {

QEvent::Type MessageEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class MessageEvent final : public QEvent {
 public:
  explicit MessageEvent(const TMessage& message) : QEvent(MessageEventType()), message_(message) {}
  const TMessage& Message() const { return message_; }

 private:
  TMessage message_;
};

class HiddenWindow final : public QObject {
 public:
  explicit HiddenWindow(TWndMethod method) : method_(std::move(method)) {}

  // Stops handling at once; the object itself goes when no handler runs on it.
  void Destroy() {
    closed_ = true;
    QCoreApplication::removePostedEvents(this, MessageEventType());
    if (dispatching_ > 0) {
      deleteLater();
    } else {
      delete this;
    }
  }

  bool event(QEvent* event) override {
    if (event->type() != MessageEventType()) {
      return QObject::event(event);
    }
    if (!closed_ && method_) {
      TMessage message = static_cast<MessageEvent*>(event)->Message();
      ++dispatching_;
      CallProgramCode([&] { method_(message); });
      --dispatching_;
    }
    return true;
  }

 private:
  TWndMethod method_;
  int dispatching_ = 0;  // handlers running on this window, nested ones included
  bool closed_ = false;
};

// Windows by handle. Posting threads look windows up here under the lock, so a
// window cannot be destroyed while a message is being posted to it.
class WindowRegistry {
 public:
  static WindowRegistry& Instance() {
    // Never destroyed: a sound thread may still post while the program exits.
    static auto* registry = new WindowRegistry;
    return *registry;
  }

  HWND Add(HiddenWindow* window) {
    std::lock_guard lock(mutex_);
    const HWND handle = next_handle_++;
    windows_.emplace(handle, window);
    return handle;
  }

  HiddenWindow* Remove(HWND handle) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(handle);
    if (found == windows_.end()) {
      return nullptr;
    }
    HiddenWindow* window = found->second;
    windows_.erase(found);
    return window;
  }

  bool Post(HWND handle, const TMessage& message) {
    std::lock_guard lock(mutex_);
    const auto found = windows_.find(handle);
    if (found == windows_.end()) {
      return false;
    }
    QCoreApplication::postEvent(found->second, new MessageEvent(message));
    return true;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<HWND, HiddenWindow*> windows_;
  HWND next_handle_ = 1;  // counts up only, so no handle comes back
};

}  // namespace

HWND AllocateHWnd(TWndMethod method) {
  return WindowRegistry::Instance().Add(new HiddenWindow(std::move(method)));
}

void DeallocateHWnd(HWND window) {
  if (HiddenWindow* hidden = WindowRegistry::Instance().Remove(window)) {
    hidden->Destroy();
  }
}

bool PostMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  return WindowRegistry::Instance().Post(window, TMessage{msg, wParam, lParam, 0});
}

LRESULT DefWindowProcA(HWND /*window*/, UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  // A hidden window has nothing to paint, size or activate: nothing to do.
  return 0;
}
