#pragma once

#include <QString>
#include <memory>

#include "classlib/component.h"
#include "classlib/form.h"
#include "classlib/scope_guard.h"

class QApplication;

// The program's application object: the toolkit's application, the title on
// the taskbar, the main window, and the message loop, which ends through a
// posted quit message.
class TApplication : public TComponent {
  Q_OBJECT

 public:
  // The class library starts up: the toolkit's application exists from here.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize() {}

  // The name on the taskbar, and the main window's icon text; window
  // captions stay as they are.
  const QString& Title() const { return FTitle; }
  void SetTitle(const QString& value);

  // Creates a window of class Form, owned by the application, from its
  // description; the first one becomes the main window.
  template <typename Form>
  void CreateForm(Form*& reference) {
    auto* form = new Form(this);
    reference = form;
    if (FMainForm == nullptr) {
      FMainForm = form;
      NameMainForm();
    }
    ScopeGuard undo([&] {
      if (FMainForm == form) {
        FMainForm = nullptr;
      }
      reference = nullptr;
      delete form;
    });
    form->CreateFromDescription(Form::kDescription, Form::DescriptionClasses());
    undo.Dismiss();
  }

  TForm* MainForm() const { return FMainForm; }

  // Shows the main window and runs the message loop until told to end;
  // returns the exit code.
  int Run();
  // Ends the message loop: posts the quit message, exit code 0.
  void Terminate();

 private:
  // Gives the main window the title as its icon text, the name that taskbars
  // showing icon names show for it.
  void NameMainForm();

  std::unique_ptr<QApplication> FApplication;
  QString FTitle;
  TForm* FMainForm = nullptr;
};

// The one application object, while it exists.
extern TApplication* Application;
