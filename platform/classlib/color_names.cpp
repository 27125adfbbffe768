/*
 * Turns a colour identifier into its value by searching a fixed table from the top. An unlisted
 * name gives an empty result instead of an error, so the caller decides what that means.
 */
#include "classlib/color_names.h"

#include <array>
#include <utility>

std::optional<TColor> IdentToColor(std::string_view name) {
  // The size must match the number of entries: a larger one would leave blank pairs at the end,
  // and an empty name would then match.
  static constexpr std::array<std::pair<std::string_view, TColor>, 29> kNames{{
      {"clBlack", clBlack},
      {"clMaroon", clMaroon},
      {"clGreen", clGreen},
      {"clOlive", clOlive},
      {"clNavy", clNavy},
      {"clPurple", clPurple},
      {"clTeal", clTeal},
      {"clGray", clGray},
      {"clSilver", clSilver},
      {"clRed", clRed},
      {"clLime", clLime},
      {"clYellow", clYellow},
      {"clBlue", clBlue},
      {"clFuchsia", clFuchsia},
      {"clAqua", clAqua},
      {"clWhite", clWhite},
      {"clWindow", clWindow},
      {"clWindowText", clWindowText},
      {"clHighlight", clHighlight},
      {"clHighlightText", clHighlightText},
      {"clBtnFace", clBtnFace},
      {"clBtnShadow", clBtnShadow},
      {"clGrayText", clGrayText},
      {"clBtnText", clBtnText},
      {"clBtnHighlight", clBtnHighlight},
      {"cl3DDkShadow", cl3DDkShadow},
      {"cl3DLight", cl3DLight},
      {"clInfoText", clInfoText},
      {"clInfoBk", clInfoBk},
  }};
  for (const auto& [ident, color] : kNames) {
    // The comparison is exact, including case: "clRed" is found, "clred" is not.
    if (ident == name) {
      return color;
    }
  }
  return std::nullopt;
}
