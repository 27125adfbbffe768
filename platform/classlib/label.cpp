/*
 * Draws a caption onto the parent's face and, with auto-size on, keeps the bounds equal to the
 * measured text. Changes of caption or auto-size, and the end of loading, lead to AdjustBounds. It
 * measures with the same TextFont that Paint draws with, so the text fits its box.
 */
#include "classlib/label.h"

#include <QColor>
#include <QFontMetrics>
#include <QPainter>

#include "classlib/font.h"

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 65, 17);
}

void TLabel::SetCaption(const QString& value) {
  if (value == FCaption) {
    return;
  }
  FCaption = value;
  AdjustBounds();
  // Asked for separately because the bounds may not change: auto-size can be off, or the new text
  // can measure the same as the old.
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

const TFont* TLabel::ParentFont() const {
  return Parent() != nullptr ? Parent()->Font() : nullptr;
}

QFont TLabel::TextFont() const {
  const TFont* font = ParentFont();
  return font != nullptr ? font->ToQFont() : QFont();
}

TColor TLabel::TextColor() const {
  const TFont* font = ParentFont();
  return font != nullptr ? font->Color() : clWindowText;
}

void TLabel::AdjustBounds() {
  // The stored size stands while loading; the text decides once all is read.
  if (!FAutoSize || Loading()) {
    return;
  }
  const QFontMetrics metrics(TextFont());
  SetBounds(Left(), Top(), metrics.horizontalAdvance(FCaption), metrics.height());
}

void TLabel::Paint() {
  const QFont font = TextFont();
  // A system colour such as clWindowText follows the desktop's palette.
  const QColor color = QColor::fromRgb(ColorToQRgb(TextColor()));
  PaintWithPainter([&](QPainter& painter) {
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRect(0, 0, Width(), Height()), Qt::AlignLeft | Qt::AlignTop, FCaption);
  });
}
