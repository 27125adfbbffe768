#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

#include "classlib/bound_method.h"

// The root of every class of the class library.
class TObject {
 public:
  virtual ~TObject() = default;
};

// What a component is going through; more than one may hold at once.
enum class TComponentStateFlag : unsigned {
  csLoading = 1u << 0,    // its stored properties are being read
  csDesigning = 1u << 1,  // it sits in a form designer, not in a running program
  csDestroying = 1u << 2  // its destructor runs
};

// A component: named, owned by another component that destroys it, with
// published properties that Qt's meta-object system reads and writes by name.
class TComponent : public QObject, public TObject {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name WRITE SetName)
  Q_PROPERTY(int Tag READ Tag WRITE SetTag)

 public:
  // The owner destroys this component when it is destroyed itself; null for none.
  explicit TComponent(TComponent* owner);
  ~TComponent() override;

  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int index) const;
  // The owned component of that name, compared without regard to case, or null.
  TComponent* FindComponent(const QString& name) const;

  const QString& Name() const { return FName; }
  // Raises EComponentError for a name that is not an identifier or that another
  // component of the same owner already has; an empty name is allowed.
  void SetName(const QString& name);

  int Tag() const { return FTag; }
  void SetTag(int tag) { FTag = tag; }

  bool HasState(TComponentStateFlag flag) const;
  bool Loading() const { return HasState(TComponentStateFlag::csLoading); }
  bool Designing() const { return HasState(TComponentStateFlag::csDesigning); }
  void SetDesigning(bool designing);

  // Binary data stored for the property `name` (as name.Data in a window
  // description), read straight into the component; false when it has no such
  // property. Raises what the component raises for data it cannot take.
  virtual bool ReadBinaryProperty(const QString& /*name*/,
                                  const std::vector<std::uint8_t>& /*data*/) {
    return false;
  }

  // The form reader brackets the writing of stored properties with these;
  // EndLoading clears the loading state and then calls Loaded.
  void BeginLoading();
  void EndLoading();

 protected:
  // Called once the stored properties are all written.
  virtual void Loaded() {}
  // Destroys the owned components now, newest first.
  void DestroyComponents();

 private:
  void SetState(TComponentStateFlag flag, bool on);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;  // in the order they were created
  QString FName;
  int FTag = 0;
  unsigned FState = 0;
};
