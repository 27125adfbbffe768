#pragma once

#include <concepts>
#include <functional>
#include <utility>

class TObject;

// An event property's value: unassigned, or a method bound to the object that
// handles it. Calling an unassigned one is a programming error; the components
// test it first, as they raise events only when assigned.
template <typename... Args>
class TBoundMethod {
 public:
  TBoundMethod() = default;

  template <typename Object, typename Handler>
  requires std::derived_from<Object, Handler> TBoundMethod(Object* object,
                                                           void (Handler::*method)(Args...))
      : FObject(object),
        FCall([object, method](Args... args) { (object->*method)(std::forward<Args>(args)...); }) {}

  bool Assigned() const { return static_cast<bool>(FCall); }
  explicit operator bool() const { return Assigned(); }

  // The object the method is bound to, or null when unassigned.
  const void* Object() const { return FObject; }

  void operator()(Args... args) const { FCall(std::forward<Args>(args)...); }

 private:
  const void* FObject = nullptr;
  std::function<void(Args...)> FCall;
};

// The class library's plain notification: just the sending component.
using TNotifyEvent = TBoundMethod<TObject*>;
