#pragma once

#include "classlib/controls.h"

// A static text drawn on its parent's face in the parent's font and that
// font's colour, with a transparent background. With AutoSize on it takes the
// size of its text.
class TLabel : public TGraphicControl {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)

 public:
  explicit TLabel(TComponent* owner);

  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool value);

 protected:
  void Paint() override;
  void Loaded() override;

 private:
  void AdjustBounds();
  // The parent's font, which the label takes as its own; the toolkit's
  // default font in the window text colour where the parent has none.
  const TFont* ParentFont() const;
  QFont TextFont() const;
  TColor TextColor() const;

  QString FCaption;
  bool FAutoSize = true;
};
