#pragma once

#include <QFlags>
#include <QFont>
#include <QObject>
#include <QString>
#include <utility>

#include "classlib/bound_method.h"
#include "classlib/component.h"
#include "classlib/graphics.h"

namespace Graphics {
Q_NAMESPACE

enum TFontStyle : unsigned {
  fsBold = 1u << 0,
  fsItalic = 1u << 1,
  fsUnderline = 1u << 2,
  fsStrikeOut = 1u << 3,
};
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)

}  // namespace Graphics

Q_DECLARE_OPERATORS_FOR_FLAGS(Graphics::TFontStyles)

using Graphics::TFontStyle;
using Graphics::TFontStyles;
using enum Graphics::TFontStyle;

// A text font as the class library describes it: a family name, a height in
// pixels, a colour and a style. Its properties are published so that a window
// description can write them through the control that holds it (Font.Height).
// The owner learns of every change through OnChange.
class TFont : public QObject, public TObject {
  Q_OBJECT
  Q_PROPERTY(QString Name READ Name WRITE SetName)
  Q_PROPERTY(int Height READ Height WRITE SetHeight)
  Q_PROPERTY(TColor Color READ Color WRITE SetColor)
  Q_PROPERTY(Graphics::TFontStyles Style READ Style WRITE SetStyle)

 public:
  // "MS Sans Serif", Height -11, clWindowText, no style.
  TFont();
  ~TFont() override;
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  const QString& Name() const { return FName; }
  void SetName(const QString& value);
  // Below 0: the characters' height in pixels without the space above them;
  // above 0: the height of the whole line; 0: the desktop's usual size.
  int Height() const { return FHeight; }
  void SetHeight(int value);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  TFontStyles Style() const { return FStyle; }
  void SetStyle(TFontStyles value);

  // Takes all of `source`'s settings, then reports one change.
  void Assign(const TFont& source);

  // Raised after each change; writes that change nothing raise nothing.
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent event) { FOnChange = std::move(event); }

  // The desktop font nearest to this one: the family if the desktop has it,
  // else one of the same kind (sans-serif for "MS Sans Serif"), at the same
  // pixel height. Drawn without smoothing, as the class library draws text.
  QFont ToQFont() const;

 private:
  void Changed();

  QString FName = QStringLiteral("MS Sans Serif");
  int FHeight = -11;
  TColor FColor = clWindowText;
  TFontStyles FStyle;
  TNotifyEvent FOnChange;
};
