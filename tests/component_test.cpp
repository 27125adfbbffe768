/*
 * Checks the component base class through a small subclass that records what happens to it:
 * ownership and destruction order, naming rules, properties reached by name, and the loading and
 * designing states. Further tests cover method-bound events and the guard that runs program code
 * and passes what it throws to an application-wide handler. Each component test declares its list
 * of destroyed names before the components, because their destructors still write to it.
 */
#include "classlib/component.h"

#include <gtest/gtest.h>

#include <QVariant>
#include <new>
#include <string>
#include <vector>

#include "classlib/exceptions.h"
#include "support/exception_recorder.h"

namespace {

// Notes its own destruction and counts Loaded calls.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, const QString& name, std::vector<QString>* destroyed)
      : TComponent(owner), destroyed_(destroyed) {
    SetName(name);
  }
  // Runs before the base class destroys what the component owns, so an owner's name is noted ahead
  // of its children's.
  ~Probe() override { destroyed_->push_back(Name()); }

  void Notify(TObject* sender) { senders.push_back(sender); }

  int loaded = 0;
  // Starts true, so that the later check for false also fails if Loaded was never called.
  bool loadingSeenByLoaded = true;
  std::vector<TObject*> senders;

 protected:
  void Loaded() override {
    ++loaded;
    loadingSeenByLoaded = Loading();
  }

 private:
  std::vector<QString>* destroyed_;
};

TEST(ComponentTest, OwnerDestroysWhatItOwnsNewestFirst) {
  std::vector<QString> destroyed;
  auto* form = new Probe(nullptr, "Form1", &destroyed);
  auto* first = new Probe(form, "First", &destroyed);
  new Probe(form, "Second", &destroyed);
  new Probe(first, "Grandchild", &destroyed);
  auto* early = new Probe(form, "Early", &destroyed);
  // Three, not four: Grandchild belongs to First and is not counted here.
  ASSERT_EQ(form->ComponentCount(), 3);

  delete early;  // leaves the owner's list, so it is not destroyed twice
  EXPECT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(0), first);

  delete form;
  // Early went by itself. Form1 then notes its own name, and its children follow, newest first;
  // First takes Grandchild with it.
  EXPECT_EQ(destroyed, (std::vector<QString>{"Early", "Form1", "Second", "First", "Grandchild"}));
}

TEST(ComponentTest, NamesAreIdentifiersUniqueAmongSiblings) {
  std::vector<QString> destroyed;
  Probe form(nullptr, "Form1", &destroyed);
  Probe* wave = new Probe(&form, "WaveIn", &destroyed);

  // A leading digit, a space, a hyphen and letters outside ASCII are each refused.
  for (const char* bad : {"1abc", "Wave In", "Wave-In", "Grüße"}) {
    EXPECT_THROW(wave->SetName(bad), EComponentError) << bad;
  }
  // A refused name leaves the old one in place.
  EXPECT_EQ(wave->Name(), "WaveIn");

  // An empty name is accepted.
  Probe* other = new Probe(&form, "", &destroyed);
  EXPECT_THROW(other->SetName("wavein"), EComponentError);  // names ignore case
  other->SetName("_Wave2");
  EXPECT_EQ(form.FindComponent("_WAVE2"), other);
  EXPECT_EQ(form.FindComponent("WaveIn"), wave);
  EXPECT_EQ(form.FindComponent("Missing"), nullptr);
}

TEST(ComponentTest, PublishedPropertiesAreReachableByName) {
  std::vector<QString> destroyed;
  Probe probe(nullptr, "Probe1", &destroyed);
  // setProperty returns true only for a declared property; for an unknown name Qt would add a
  // dynamic one and return false.
  EXPECT_TRUE(probe.setProperty("Tag", 42));
  EXPECT_TRUE(probe.setProperty("Name", QString("Renamed")));
  EXPECT_EQ(probe.Tag(), 42);
  EXPECT_EQ(probe.property("Name").toString(), "Renamed");
  EXPECT_EQ(probe.objectName(), "Renamed");
}

TEST(ComponentTest, LoadingStateBracketsLoadedAndDesigningIsSeparate) {
  std::vector<QString> destroyed;
  Probe probe(nullptr, "Probe1", &destroyed);
  EXPECT_FALSE(probe.Loading());
  probe.BeginLoading();
  EXPECT_TRUE(probe.Loading());
  EXPECT_EQ(probe.loaded, 0);
  probe.EndLoading();
  EXPECT_FALSE(probe.Loading());
  EXPECT_EQ(probe.loaded, 1);
  // The loading state has already ended when Loaded is called.
  EXPECT_FALSE(probe.loadingSeenByLoaded);

  probe.SetDesigning(true);
  EXPECT_TRUE(probe.Designing());
  EXPECT_FALSE(probe.Loading());
  probe.SetDesigning(false);
  EXPECT_FALSE(probe.Designing());
}

TEST(BoundMethodTest, UnassignedOrBoundToAnObjectsMethod) {
  std::vector<QString> destroyed;
  Probe probe(nullptr, "Probe1", &destroyed);
  TNotifyEvent event;
  EXPECT_FALSE(event.Assigned());
  EXPECT_EQ(event.Object(), nullptr);

  event = TNotifyEvent(&probe, &Probe::Notify);
  ASSERT_TRUE(event.Assigned());
  EXPECT_EQ(event.Object(), &probe);
  event(&probe);
  EXPECT_EQ(probe.senders, std::vector<TObject*>{&probe});
}

TEST(ApplicationExceptionsTest, ProgramCodeNeverThrowsIntoTheCaller) {
  ExceptionRecorder recorder;
  CallProgramCode([] { throw Exception("Device not ready"); });
  CallProgramCode([] { throw std::bad_alloc(); });
  // An int carries no message and is not a std::exception, so it is reported under a fixed text.
  CallProgramCode([] { throw 42; });
  bool ran = false;
  CallProgramCode([&] { ran = true; });

  EXPECT_TRUE(ran);
  EXPECT_EQ(recorder.messages,
            (std::vector<std::string>{"Device not ready", "Out of memory", "Unknown exception"}));
}

TEST(ApplicationExceptionsTest, AFailingHandlerIsContained) {
  // The handler is shared by the whole program, so the previous one is kept and put back;
  // otherwise later tests would run with one that throws.
  const ExceptionHandler previous =
      SetApplicationExceptionHandler([](const std::string&) { throw std::runtime_error("again"); });
  EXPECT_NO_THROW(CallProgramCode([] { throw Exception("first"); }));
  SetApplicationExceptionHandler(previous);
}

}  // namespace
