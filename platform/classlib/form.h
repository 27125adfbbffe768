#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "classlib/controls.h"
#include "classlib/destroyed_window_watch.h"
#include "classlib/font.h"
#include "classlib/form_reader.h"

namespace Forms {
Q_NAMESPACE

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
Q_ENUM_NS(TFormBorderStyle)

// What becomes of a window its user closes.
enum TCloseAction { caNone, caHide, caFree, caMinimize };
Q_ENUM_NS(TCloseAction)

}  // namespace Forms

using Forms::TCloseAction;
using Forms::TFormBorderStyle;
using enum Forms::TCloseAction;
using enum Forms::TFormBorderStyle;

// OnClose: the window and the close action, which the handler may change.
using TCloseEvent = TBoundMethod<TObject*, TCloseAction&>;

// A top-level window built from its description. Its client area is the
// surface its controls are drawn on; closing the application's main window
// ends the application.
class TForm : public TWinControl, public HandlerSource {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(Forms::TFormBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(int ClientWidth READ ClientWidth WRITE SetClientWidth)
  Q_PROPERTY(int ClientHeight READ ClientHeight WRITE SetClientHeight)
  Q_PROPERTY(TColor Color READ Color WRITE SetColor)
  Q_PROPERTY(TFont* Font READ Font)
  Q_PROPERTY(int PixelsPerInch READ PixelsPerInch WRITE SetPixelsPerInch)
  Q_PROPERTY(int TextHeight READ TextHeight WRITE SetTextHeight)

 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  // Builds the window's components from the description in the resource
  // ":/forms/<description>", then raises OnCreate. Throws EFormError, leaving
  // nothing half-built to show, when the description cannot be applied.
  void CreateFromDescription(const QString& description, const FormClasses& classes);

  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value);
  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle value);
  // The window's frame is the desktop's: the client area is the whole control.
  int ClientWidth() const { return Width(); }
  void SetClientWidth(int value);
  int ClientHeight() const { return Height(); }
  void SetClientHeight(int value);
  TFont* Font() const override { return FFont.get(); }
  // The layout is given for this many pixels per inch; kept as stored.
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int value) { FPixelsPerInch = value; }
  int TextHeight() const { return FTextHeight; }
  void SetTextHeight(int value) { FTextHeight = value; }

  void Show();
  // Closes the window as its user would.
  void Close();

  const TNotifyEvent& OnCreate() const { return FOnCreate; }
  void SetOnCreate(TNotifyEvent event) { FOnCreate = std::move(event); }
  const TCloseEvent& OnClose() const { return FOnClose; }
  void SetOnClose(TCloseEvent event) { FOnClose = std::move(event); }

  // No handlers of its own; a window class with handlers hands them out.
  std::any MethodAddress(const QString& /*name*/) override { return {}; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Loaded() override;

 private:
  void FontChanged(TObject* sender);
  bool HasFixedSize() const;
  // Holds a fixed-size window to its size, or lets it be resized.
  void ApplySizeLimits();
  // Chains the windowed controls for the Tab key by their TabOrder.
  void OrderTabs();
  // Whether the window may close; runs OnClose.
  bool CloseQuery();

  QString FCaption;
  TFormBorderStyle FBorderStyle = bsSizeable;
  std::unique_ptr<TFont> FFont;
  int FPixelsPerInch = 96;
  int FTextHeight = 13;
  TNotifyEvent FOnCreate;
  TCloseEvent FOnClose;
  // Closes the window as its user would when another client destroys it.
  std::unique_ptr<DestroyedWindowWatch> FDestroyedWatch;
};
