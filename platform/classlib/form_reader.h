#pragma once

#include <QString>
#include <any>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "classlib/component.h"
#include "form_text/form_text.h"

// The classes and events a window description may name. A form lists what it
// uses; nothing is registered behind its back.
class FormClasses {
 public:
  template <typename Component>
  void Add(const std::string& className) {
    factories_[className] = [](TComponent* owner) -> TComponent* { return new Component(owner); };
  }

  // An event `name` of `Component`, set through `setter` to a bound method of
  // type `Event` that the form hands out by its handler's name.
  template <typename Component, typename Event>
  void AddEvent(const std::string& name, void (Component::*setter)(Event)) {
    events_[name].push_back([setter](TComponent* component, const std::any& handler) {
      auto* target = dynamic_cast<Component*>(component);
      if (target == nullptr) {
        return EventFit::OtherClass;
      }
      const auto* method = std::any_cast<std::decay_t<Event>>(&handler);
      if (method == nullptr) {
        return EventFit::WrongHandler;
      }
      (target->*setter)(*method);
      return EventFit::Bound;
    });
  }

  enum class EventFit { Bound, OtherClass, WrongHandler };
  using Factory = std::function<TComponent*(TComponent* owner)>;
  using EventSetter = std::function<EventFit(TComponent*, const std::any&)>;

  const Factory* FindClass(const std::string& className) const;
  const std::vector<EventSetter>* FindEvent(const std::string& name) const;

 private:
  std::map<std::string, Factory> factories_;
  std::map<std::string, std::vector<EventSetter>> events_;
};

// The form's side: its event handlers, handed out by name as bound methods.
class HandlerSource {
 public:
  virtual ~HandlerSource() = default;
  // The handler of that name bound to the form, or an empty value for none.
  virtual std::any MethodAddress(const QString& name) = 0;
};

// Builds the components a parsed description holds into `root`, the form: each
// object is created by its class name, owned by the form and, for a control,
// parented by the windowed control that encloses it; then its stored
// properties are written through their writers in the stored order while every
// component is loading, events bound to the form's handlers by name, and
// binary data handed to the component's ReadBinaryProperty. Every component
// gets Loaded once all are read. Throws EFormError naming the line of the first
// entry that cannot be applied.
void ReadForm(TComponent& root, const FormObject& description, const FormClasses& classes,
              HandlerSource& handlers);
