#include "classlib/label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
}

void TLabel::SetCaption(const QString& value) {
  if (value == FCaption) {
    return;
  }
  FCaption = value;
  AdjustBounds();
  Invalidate();
}

void TLabel::SetAutoSize(bool value) {
  if (value == FAutoSize) {
    return;
  }
  FAutoSize = value;
  AdjustBounds();
}

void TLabel::Loaded() {
  TGraphicControl::Loaded();
  AdjustBounds();
}

QFont TLabel::ParentFont() const {
  return Parent() != nullptr ? Parent()->Widget()->font() : QFont();
}

void TLabel::AdjustBounds() {
  // The stored size stands while loading; the text decides once all is read.
  if (!FAutoSize || Loading()) {
    return;
  }
  const QFontMetrics metrics(ParentFont());
  SetBounds(Left(), Top(), metrics.horizontalAdvance(FCaption), metrics.height());
}

void TLabel::Paint() {
  const QFont font = ParentFont();
  PaintWithPainter([&](QPainter& painter) {
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, Width(), Height()), Qt::AlignLeft | Qt::AlignTop, FCaption);
  });
}
