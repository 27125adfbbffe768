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
    if (!letter && !(digit && i > 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

TComponent::TComponent(TComponent* owner) : QObject(owner), owner_(owner) {
  if (owner_ != nullptr) {
    owner_->components_.push_back(this);
  }
}

TComponent::~TComponent() {
  SetState(TComponentStateFlag::csDestroying, true);
  DestroyComponents();
  if (owner_ != nullptr) {
    std::erase(owner_->components_, this);
  }
}

void TComponent::DestroyComponents() {
  // Newest first, so a component is gone before those created ahead of it.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    components_.pop_back();
    last->owner_ = nullptr;
    delete last;
  }
}

TComponent* TComponent::Components(int index) const {
  return components_.at(static_cast<std::size_t>(index));
}

TComponent* TComponent::FindComponent(const QString& name) const {
  if (name.isEmpty()) {
    return nullptr;
  }
  for (TComponent* component : components_) {
    if (component->name_.compare(name, Qt::CaseInsensitive) == 0) {
      return component;
    }
  }
  return nullptr;
}

void TComponent::SetName(const QString& name) {
  if (name == name_) {
    return;
  }
  if (!name.isEmpty() && !IsIdentifier(name)) {
    throw EComponentError("'" + name.toStdString() + "' is not a valid component name");
  }
  if (owner_ != nullptr) {
    const TComponent* other = owner_->FindComponent(name);
    if (other != nullptr && other != this) {
      throw EComponentError("A component named " + name.toStdString() + " already exists");
    }
  }
  name_ = name;
  setObjectName(name);
}

bool TComponent::HasState(TComponentStateFlag flag) const {
  return (state_ & static_cast<unsigned>(flag)) != 0;
}

void TComponent::SetState(TComponentStateFlag flag, bool on) {
  if (on) {
    state_ |= static_cast<unsigned>(flag);
  } else {
    state_ &= ~static_cast<unsigned>(flag);
  }
}

void TComponent::SetDesigning(bool designing) {
  SetState(TComponentStateFlag::csDesigning, designing);
}

void TComponent::BeginLoading() {
  SetState(TComponentStateFlag::csLoading, true);
}

void TComponent::EndLoading() {
  SetState(TComponentStateFlag::csLoading, false);
  Loaded();
}
