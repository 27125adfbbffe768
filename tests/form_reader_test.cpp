/*
 * Checks that a form description in text becomes live components, and that a bad one is refused
 * with the number of the offending line. Read parses the text and applies it to a TTestForm, which
 * serves both as the root component and as the source of event handlers; TestClasses says which
 * component classes and events the text may name. One test follows a complete description, the
 * other runs a table of faulty ones, each on a fresh form.
 */
#include "classlib/form_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "classlib/controls.h"
#include "classlib/timer.h"
#include "classlib/track_bar.h"

namespace {

// A window with what a description binds to: handlers by name, and a note of
// the order in which its components finished loading.
class TTestForm : public TWinControl, public HandlerSource {
  Q_OBJECT
  Q_PROPERTY(TColor Color READ Color WRITE SetColor)

 public:
  explicit TTestForm(TComponent* owner) : TWinControl(owner) {}

  // Gives back the handler wrapped in std::any, whose stored type has to match the type of the
  // event. An unknown name yields an empty any, reported as a missing handler, while NotAnEvent
  // yields an int, so that a found handler of the wrong type is a case of its own.
  std::any MethodAddress(const QString& name) override {
    if (name == "Changed") {
      return TNotifyEvent(this, &TTestForm::Changed);
    }
    if (name == "Ticked") {
      return TNotifyEvent(this, &TTestForm::Ticked);
    }
    if (name == "NotAnEvent") {
      return 42;
    }
    return {};
  }
  void Changed(TObject* /*sender*/) { ++changes; }
  void Ticked(TObject* /*sender*/) {}

  int changes = 0;
};

// What is not added here counts as unknown: OnClick is refused below because OnChange is the one
// event registered for TTrackBar.
FormClasses TestClasses() {
  FormClasses classes;
  classes.Add<TTrackBar>("TTrackBar");
  classes.Add<TTimer>("TTimer");
  classes.AddEvent<TTrackBar, TNotifyEvent>("OnChange", &TTrackBar::SetOnChange);
  classes.AddEvent<TTimer, TNotifyEvent>("OnTimer", &TTimer::SetOnTimer);
  return classes;
}

void Read(TTestForm& form, const std::string& text) {
  ReadForm(form, ParseFormText(text), TestClasses(), form);
}

TEST(FormReaderTest, BuildsOwnedParentedComponentsWithTheirStoredSettings) {
  TTestForm form(nullptr);
  Read(form,
       "object Form1: TTestForm\n"
       "  Width = 394\n"
       "  Color = clBlack\n"
       "  object Rate: TTrackBar\n"
       "    Left = 194\n"
       "    Hint = 'Adjust'\n"
       "    ShowHint = True\n"
       "    Min = 1000\n"
       "    Max = 5100\n"
       "    Position = 4200\n"
       "    TickStyle = tsNone\n"
       "    OnChange = Changed\n"
       "  end\n"
       "  object Clock: TTimer\n"
       "    Interval = 500\n"
       "    OnTimer = Ticked\n"
       "  end\n"
       "end\n");
  EXPECT_EQ(form.Name(), "Form1");
  EXPECT_EQ(form.Width(), 394);
  EXPECT_EQ(form.Color(), clBlack);
  auto* rate = dynamic_cast<TTrackBar*>(form.FindComponent("Rate"));
  ASSERT_NE(rate, nullptr);
  EXPECT_EQ(rate->Owner(), &form);
  EXPECT_EQ(rate->Parent(), &form);
  EXPECT_EQ(rate->Left(), 194);
  EXPECT_EQ(rate->Position(), 4200);
  EXPECT_EQ(rate->TickStyle(), tsNone);
  EXPECT_TRUE(rate->ShowHint());
  EXPECT_FALSE(rate->Loading());
  EXPECT_EQ(form.changes, 0);  // loading raises no OnChange
  ASSERT_TRUE(rate->OnChange());
  // Calling the stored event runs Changed on this very form, which shows that the name was bound
  // to the instance and not just accepted.
  rate->OnChange()(rate);
  EXPECT_EQ(form.changes, 1);
  auto* clock = dynamic_cast<TTimer*>(form.FindComponent("Clock"));
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->Owner(), &form);
  EXPECT_EQ(clock->Interval(), 500);
}

TEST(FormReaderTest, RefusesWhatItCannotApplyNamingTheLine) {
  struct Case {
    const char* body;  // inside "object Form1: TTestForm" ... "end", from line 2
    int line;
    const char* says;
  };
  const Case cases[] = {
      {"  object A: TNoSuchClass\n  end\n", 2, "unknown class TNoSuchClass"},
      {"  Colour = clBlack\n", 2, "Form1.Colour: unknown property"},
      {"  Width = 'wide'\n", 2, "does not fit"},
      {"  Color = clPlaid\n", 2, "unknown colour clPlaid"},
      {"  object A: TTrackBar\n    TickStyle = tsFancy\n  end\n", 3, "unknown value tsFancy"},
      {"  object A: TTrackBar\n    ShowHint = 1\n  end\n", 3, "does not fit"},
      {"  object A: TTrackBar\n    OnChange = Missing\n  end\n", 3, "no handler Missing"},
      {"  object A: TTrackBar\n    OnChange = NotAnEvent\n  end\n", 3, "does not fit OnChange"},
      {"  object A: TTrackBar\n    OnClick = Changed\n  end\n", 3, "unknown event"},
      {"  object A: TTrackBar\n    Numbers.Data = {00}\n  end\n", 3, "no binary property Numbers"},
      {"  object A: TTrackBar\n  end\n  object a: TTimer\n  end\n", 4, "already exists"},
      {"  Font.Height = -11\n", 2, "unknown property"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.body);
    TTestForm form(nullptr);
    try {
      Read(form, std::string("object Form1: TTestForm\n") + test.body + "end\n");
      ADD_FAILURE() << "accepted";
    } catch (const EFormError& error) {
      EXPECT_EQ(error.Line(), test.line) << error.what();
      EXPECT_NE(std::string(error.what()).find(test.says), std::string::npos) << error.what();
    }
  }
  // The class after the root's name has to match the form being filled: TForm1 is refused for a
  // TTestForm.
  TTestForm other(nullptr);
  EXPECT_THROW(Read(other, "object Form1: TForm1\nend\n"), EFormError);
}

}  // namespace

#include "form_reader_test.moc"
