#include "classlib/font.h"

#include <QFontMetrics>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

// What kind of face a family name asks for, so that a family the desktop does
// not have falls back to one of its kind.
QFont::StyleHint KindOfFace(const QString& name) {
  if (name.contains(u"Courier", Qt::CaseInsensitive) ||
      name.contains(u"Mono", Qt::CaseInsensitive)) {
    return QFont::TypeWriter;
  }
  if (name.contains(u"Sans", Qt::CaseInsensitive)) {
    return QFont::SansSerif;
  }
  if (name.contains(u"Serif", Qt::CaseInsensitive) ||
      name.contains(u"Times", Qt::CaseInsensitive)) {
    return QFont::Serif;
  }
  return QFont::AnyStyle;
}

int PixelSize(std::int64_t pixels) {
  return static_cast<int>(std::clamp<std::int64_t>(pixels, 1, std::numeric_limits<int>::max()));
}

}  // namespace

TFont::TFont() = default;

TFont::~TFont() = default;

void TFont::SetName(const QString& value) {
  if (value != FName) {
    FName = value;
    Changed();
  }
}

void TFont::SetHeight(int value) {
  if (value != FHeight) {
    FHeight = value;
    Changed();
  }
}

void TFont::SetColor(TColor value) {
  if (value != FColor) {
    FColor = value;
    Changed();
  }
}

void TFont::SetStyle(TFontStyles value) {
  if (value != FStyle) {
    FStyle = value;
    Changed();
  }
}

void TFont::Assign(const TFont& source) {
  if (&source == this) {
    return;
  }
  FName = source.FName;
  FHeight = source.FHeight;
  FColor = source.FColor;
  FStyle = source.FStyle;
  Changed();
}

void TFont::Changed() {
  if (FOnChange) {
    FOnChange(this);
  }
}

QFont TFont::ToQFont() const {
  QFont font(FName);
  font.setStyleHint(KindOfFace(FName), QFont::NoAntialias);
  font.setBold(FStyle.testFlag(fsBold));
  font.setItalic(FStyle.testFlag(fsItalic));
  font.setUnderline(FStyle.testFlag(fsUnderline));
  font.setStrikeOut(FStyle.testFlag(fsStrikeOut));
  if (FHeight < 0) {
    font.setPixelSize(PixelSize(-std::int64_t{FHeight}));
  } else if (FHeight > 0) {
    // The whole line is to be FHeight high: shrink the characters by what the
    // face puts around them.
    font.setPixelSize(FHeight);
    const int line = QFontMetrics(font).height();
    if (line > FHeight) {
      font.setPixelSize(PixelSize(std::int64_t{FHeight} * FHeight / line));
    }
  }
  return font;
}
