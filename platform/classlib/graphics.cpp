/*
 * Translates between the class library's colours and Qt's. ColorToRGB resolves a system colour
 * through the palette as it is at that moment, so a result kept for later does not follow a change
 * of desktop colours. ColorToQRgb goes through it first; QRgbToColor is the way back and yields
 * only plain colours.
 */
#include "classlib/graphics.h"

#include <QGuiApplication>
#include <QPalette>
#include <optional>

namespace {

// Where the desktop colours the window system numbers live in Qt's palette.
std::optional<QPalette::ColorRole> PaletteRole(int number) {
  switch (number) {
    case 5:
      return QPalette::Base;
    case 8:
      return QPalette::WindowText;
    case 13:
      return QPalette::Highlight;
    case 14:
      return QPalette::HighlightedText;
    case 15:
      return QPalette::Button;
    case 16:
      return QPalette::Dark;
    case 17:
      return QPalette::PlaceholderText;
    case 18:
      return QPalette::ButtonText;
    case 20:
      return QPalette::Light;
    case 21:
      return QPalette::Shadow;
    case 22:
      return QPalette::Midlight;
    case 23:
      return QPalette::ToolTipText;
    case 24:
      return QPalette::ToolTipBase;
    default:
      return std::nullopt;
  }
}

}  // namespace

TColor ColorToRGB(TColor color) {
  // A system colour has 0xFF in its top byte, which makes the signed value negative; clWindowText
  // is 0xFF000008 and leaves 8 for PaletteRole.
  if (color >= 0) {
    return color;
  }
  const auto role = PaletteRole(color & 0xFF);
  if (!role) {
    return clBlack;
  }
  return QRgbToColor(QGuiApplication::palette().color(*role).rgb());
}

QRgb ColorToQRgb(TColor color) {
  const auto plain = static_cast<std::uint32_t>(ColorToRGB(color));
  return qRgb(static_cast<int>(plain & 0xFF), static_cast<int>((plain >> 8) & 0xFF),
              static_cast<int>((plain >> 16) & 0xFF));
}

// Red moves to the low byte and alpha is dropped: 0xFFFF8000 becomes 0x0080FF.
TColor QRgbToColor(QRgb rgb) {
  return static_cast<TColor>(static_cast<std::uint32_t>(qRed(rgb)) |
                             static_cast<std::uint32_t>(qGreen(rgb)) << 8 |
                             static_cast<std::uint32_t>(qBlue(rgb)) << 16);
}
