/*
 * Turns a parsed window description into live components through Qt's property system. ReadForm
 * makes one Reader, which walks the objects depth first: each is named, gets its entries applied
 * in order, and only then has its children created. An entry goes one of three ways: as binary
 * data, as an event or as a plain property. The helpers raise plain exceptions, to which Guard
 * adds the line and the entry's name. EndLoading is called only after the whole tree has been read
 * without error.
 */
#include "classlib/form_reader.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QVariant>
#include <cctype>
#include <exception>

#include "classlib/color_names.h"
#include "classlib/controls.h"
#include "classlib/exceptions.h"

const FormClasses::Factory* FormClasses::FindClass(const std::string& className) const {
  const auto found = factories_.find(className);
  return found == factories_.end() ? nullptr : &found->second;
}

// One name can have several setters, one for each component class that was added with that event;
// BindEvent tries them in turn.
const std::vector<FormClasses::EventSetter>* FormClasses::FindEvent(const std::string& name) const {
  const auto found = events_.find(name);
  return found == events_.end() ? nullptr : &found->second;
}

namespace {

constexpr std::string_view kDataSuffix = ".Data";

// "OnClick" is an event; "On" is too short and "Once" has a small letter in third place, so both
// are written as properties. The length test also guards name[2].
bool IsEventName(const std::string& name) {
  return name.size() > 2 && name.starts_with("On") && std::isupper(name[2]) != 0;
}

class Reader {
 public:
  Reader(TComponent& root, const FormClasses& classes, HandlerSource& handlers)
      : root_(root), classes_(classes), handlers_(handlers) {}

  void Read(const FormObject& description) {
    const std::string rootClass = root_.metaObject()->className();
    // className() gives the nearest class that has Q_OBJECT, so a form class has to declare it for
    // its description to match.
    if (description.className != rootClass) {
      throw EFormError(description.line,
                       "the description is of " + description.className + ", not of " + rootClass);
    }
    Apply(root_, description);
    for (TComponent* component : loading_) {
      component->EndLoading();
    }
  }

 private:
  // Adds a parent to loading_ before its children: a form with a panel holding a button, then a
  // label, gives form, panel, button, label. EndLoading later runs in that order.
  void Apply(TComponent& component, const FormObject& object) {
    component.BeginLoading();
    loading_.push_back(&component);
    Guard(object.line, object.name,
          [&] { component.SetName(QString::fromStdString(object.name)); });
    for (const FormProperty& property : object.properties) {
      Guard(property.line, object.name + "." + property.name,
            [&] { ApplyProperty(component, property); });
    }
    for (const FormObject& child : object.children) {
      Apply(Create(component, child), child);
    }
  }

  TComponent& Create(TComponent& enclosing, const FormObject& object) {
    const FormClasses::Factory* factory = classes_.FindClass(object.className);
    if (factory == nullptr) {
      throw EFormError(object.line, "unknown class " + object.className);
    }
    // The form owns the component however deep it sits; only the visual parent follows the
    // nesting. An object that is not a control, or whose encloser is not a windowed control, gets
    // no parent here.
    TComponent* component = (*factory)(&root_);
    auto* control = dynamic_cast<TControl*>(component);
    auto* window = dynamic_cast<TWinControl*>(&enclosing);
    if (control != nullptr && window != nullptr) {
      Guard(object.line, object.name, [&] { control->SetParent(window); });
    }
    return *component;
  }

  // Runs `apply`, turning whatever it raises into an error that names the line.
  template <typename Apply>
  static void Guard(int line, const std::string& what, Apply apply) {
    try {
      apply();
    } catch (const EFormError&) {
      // Already carries its line, so it passes unchanged instead of being wrapped a second time.
      throw;
    } catch (const std::exception& error) {
      throw EFormError(line, what + ": " + error.what());
    }
  }

  void ApplyProperty(TComponent& component, const FormProperty& property) {
    const FormValue& value = property.value;
    const std::string& name = property.name;
    if (value.kind == FormValue::Kind::Binary) {
      if (!name.ends_with(kDataSuffix)) {
        throw Exception("binary data belongs to a .Data property");
      }
      const std::string dataOf = name.substr(0, name.size() - kDataSuffix.size());
      if (!component.ReadBinaryProperty(QString::fromStdString(dataOf), value.bytes)) {
        throw Exception("no binary property " + dataOf);
      }
      return;
    }
    if (IsEventName(name)) {
      BindEvent(component, name, value);
      return;
    }
    WriteProperty(component, name, value);
  }

  void BindEvent(TComponent& component, const std::string& name, const FormValue& value) {
    if (value.kind != FormValue::Kind::Identifier) {
      throw Exception("an event takes the name of a handler");
    }
    const std::vector<FormClasses::EventSetter>* setters = classes_.FindEvent(name);
    const std::any handler = handlers_.MethodAddress(QString::fromStdString(value.text));
    if (!handler.has_value()) {
      throw Exception("the form has no handler " + value.text);
    }
    if (setters != nullptr) {
      // A setter for another class passes the search on; the first that fits the component
      // decides, by binding or by rejecting the handler's type. With no setters, or none for this
      // class, the event is unknown.
      for (const FormClasses::EventSetter& setter : *setters) {
        switch (setter(&component, handler)) {
          case FormClasses::EventFit::Bound:
            return;
          case FormClasses::EventFit::WrongHandler:
            throw Exception("handler " + value.text + " does not fit " + name);
          case FormClasses::EventFit::OtherClass:
            break;
        }
      }
    }
    throw Exception("unknown event");
  }

  static void WriteProperty(QObject& component, const std::string& dottedName,
                            const FormValue& value) {
    // Font.Height: the last part is written on the object the others lead to.
    QObject* target = &component;
    std::string name = dottedName;
    // For "Font.Height" the first pass reads Font, moves target to that object and leaves "Height"
    // to be looked up there.
    for (std::size_t dot = name.find('.'); dot != std::string::npos; dot = name.find('.')) {
      const QVariant inner = target->property(name.substr(0, dot).c_str());
      // Null when the property is missing, holds no object or holds a null one, so all three give
      // the same error.
      target = inner.value<QObject*>();
      if (target == nullptr) {
        throw Exception("unknown property");
      }
      name = name.substr(dot + 1);
    }
    const QMetaObject* meta = target->metaObject();
    const int index = meta->indexOfProperty(name.c_str());
    if (index < 0) {
      throw Exception("unknown property");
    }
    const QMetaProperty property = meta->property(index);
    if (!property.isWritable()) {
      throw Exception("the property is read-only");
    }
    // Convert settles whether the kind of value suits the property; this step then brings it to
    // the exact type, such as a 64-bit integer to an int property.
    QVariant converted = Convert(property, value);
    if (!converted.convert(property.metaType()) || !property.write(target, converted)) {
      throw Exception("the value does not fit the property");
    }
  }

  static QVariant Convert(const QMetaProperty& property, const FormValue& value) {
    switch (value.kind) {
      case FormValue::Kind::Integer:
        if (property.metaType().id() == QMetaType::Bool || property.isEnumType()) {
          break;
        }
        return QVariant::fromValue(static_cast<qlonglong>(value.integer));
      case FormValue::Kind::String:
        if (property.metaType().id() != QMetaType::QString) {
          break;
        }
        return QString::fromStdString(value.text);
      case FormValue::Kind::Identifier:
        if (property.metaType().id() == QMetaType::Bool &&
            (value.text == "True" || value.text == "False")) {
          return value.text == "True";
        }
        if (property.isEnumType() && !property.isFlagType()) {
          bool known = false;
          const int number = property.enumerator().keyToValue(value.text.c_str(), &known);
          if (!known) {
            throw Exception("unknown value " + value.text);
          }
          return number;
        }
        // The named integers stored in descriptions are colours (clRed).
        if (property.metaType().id() == QMetaType::Int) {
          // TColor is a plain 32-bit integer, so its meta type cannot be told from that of another
          // int property, and each of those takes a colour name here.
          if (const std::optional<TColor> color = IdentToColor(value.text)) {
            return *color;
          }
          throw Exception("unknown colour " + value.text);
        }
        break;
      case FormValue::Kind::Set:
        if (property.isFlagType()) {
          // [fsBold, fsUnderline] gives 1 | 4 = 5; an empty set gives 0 and so clears every flag.
          int bits = 0;
          for (const std::string& member : value.set) {
            bool known = false;
            bits |= property.enumerator().keyToValue(member.c_str(), &known);
            if (!known) {
              throw Exception("unknown set member " + member);
            }
          }
          return bits;
        }
        break;
      case FormValue::Kind::Binary:
        break;
    }
    throw Exception("the value does not fit the property");
  }

  TComponent& root_;
  const FormClasses& classes_;
  HandlerSource& handlers_;
  std::vector<TComponent*> loading_;  // in the order read
};

}  // namespace

void ReadForm(TComponent& root, const FormObject& description, const FormClasses& classes,
              HandlerSource& handlers) {
  Reader(root, classes, handlers).Read(description);
}
