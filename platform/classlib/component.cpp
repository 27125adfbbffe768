/*
 * Keeps the ownership tree of components: one created with an owner joins the owner's list, and
 * destroying the owner deletes what is on it. SetName searches the same list to keep names unique
 * among siblings. Loading is bracketed by BeginLoading and EndLoading, which finishes by calling
 * Loaded.
 */
#include "classlib/component.h"

#include "classlib/exceptions.h"

namespace {

bool IsIdentifier(const QString& name) {
  if (name.isEmpty()) {
    return false;
  }
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    const bool digit = c >= u'0' && c <= u'9';
    // ASCII only, with no leading digit: "Edit1" passes, "1Edit" does not.
    if (!letter && !(digit && i > 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

TComponent::TComponent(TComponent* owner) : QObject(owner), FOwner(owner) {
  if (FOwner != nullptr) {
    FOwner->FComponents.push_back(this);
  }
}

TComponent::~TComponent() {
  SetState(TComponentStateFlag::csDestroying, true);
  // Runs before the QObject destructor, which would otherwise delete the children in its own
  // order.
  DestroyComponents();
  if (FOwner != nullptr) {
    std::erase(FOwner->FComponents, this);
  }
}

void TComponent::DestroyComponents() {
  // Newest first, so a component is gone before those created ahead of it.
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    FComponents.pop_back();
    // With its owner cleared, the component's destructor skips erasing itself from the list, which
    // it has already left.
    last->FOwner = nullptr;
    delete last;
  }
}

TComponent* TComponent::Components(int index) const {
  return FComponents.at(static_cast<std::size_t>(index));
}

TComponent* TComponent::FindComponent(const QString& name) const {
  if (name.isEmpty()) {
    return nullptr;
  }
  for (TComponent* component : FComponents) {
    if (component->FName.compare(name, Qt::CaseInsensitive) == 0) {
      return component;
    }
  }
  return nullptr;
}

void TComponent::SetName(const QString& name) {
  if (name == FName) {
    return;
  }
  if (!name.isEmpty() && !IsIdentifier(name)) {
    throw EComponentError("'" + name.toStdString() + "' is not a valid component name");
  }
  if (FOwner != nullptr) {
    const TComponent* other = FOwner->FindComponent(name);
    // Lookup ignores case, so changing "Edit1" to "edit1" finds this component itself, which is
    // allowed. An empty name finds nothing, so several siblings may be unnamed.
    if (other != nullptr && other != this) {
      throw EComponentError("A component named " + name.toStdString() + " already exists");
    }
  }
  FName = name;
  setObjectName(name);
}

bool TComponent::HasState(TComponentStateFlag flag) const {
  return (FState & static_cast<unsigned>(flag)) != 0;
}

void TComponent::SetState(TComponentStateFlag flag, bool on) {
  if (on) {
    FState |= static_cast<unsigned>(flag);
  } else {
    FState &= ~static_cast<unsigned>(flag);
  }
}

void TComponent::SetDesigning(bool designing) {
  SetState(TComponentStateFlag::csDesigning, designing);
}

void TComponent::BeginLoading() {
  SetState(TComponentStateFlag::csLoading, true);
}

void TComponent::EndLoading() {
  // The flag is cleared first, so Loaded runs with csLoading already off.
  SetState(TComponentStateFlag::csLoading, false);
  Loaded();
}
