#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <utility>

#include "classlib/bound_method.h"
#include "classlib/custom_control.h"
#include "classlib/font.h"
#include "classlib/graphics.h"

namespace ExtCtrls {
Q_NAMESPACE

// A bevel of a panel: none, sunk into the face, or standing out of it.
enum TPanelBevel : std::uint8_t { bvNone, bvLowered, bvRaised };
Q_ENUM_NS(TPanelBevel)

}  // namespace ExtCtrls

using ExtCtrls::TPanelBevel;
using enum ExtCtrls::TPanelBevel;

// A windowed control that shows a framed face with a caption: from the edge
// inwards the outer bevel, the border in Color, the inner bevel, then the
// interior filled with Color and the caption centred on it in Font, its
// background left as it is. Writers act on a change and have the whole panel
// painted at the next paint cycle.
class TPanel : public TCustomControl {
  Q_OBJECT
  Q_PROPERTY(ExtCtrls::TPanelBevel BevelInner READ BevelInner WRITE SetBevelInner)
  Q_PROPERTY(ExtCtrls::TPanelBevel BevelOuter READ BevelOuter WRITE SetBevelOuter)
  Q_PROPERTY(int BevelWidth READ BevelWidth WRITE SetBevelWidth)
  Q_PROPERTY(int BorderWidth READ BorderWidth WRITE SetBorderWidth)
  Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
  Q_PROPERTY(TColor Color READ Color WRITE SetColor)
  Q_PROPERTY(TFont* Font READ Font WRITE SetFont)
  Q_PROPERTY(bool ParentShowHint READ ParentShowHint WRITE SetParentShowHint)
  Q_PROPERTY(bool ShowHint READ ShowHint WRITE SetShowHint)

 public:
  // 185 x 41, a raised outer bevel and no inner one, each 1 pixel wide, no
  // border, clBtnFace, no caption, the default font.
  explicit TPanel(TComponent* owner);
  ~TPanel() override;

  TPanelBevel BevelInner() const { return FBevelInner; }
  void SetBevelInner(TPanelBevel value);
  TPanelBevel BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TPanelBevel value);
  // Pixels of each bevel.
  int BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(int value);
  // Pixels of Color between the two bevels.
  int BorderWidth() const { return FBorderWidth; }
  void SetBorderWidth(int value);
  const QString& Caption() const { return FCaption; }
  void SetCaption(const QString& value);
  // The panel's own font object; writing one takes its settings.
  TFont* Font() const override { return FFont.get(); }
  void SetFont(const TFont* value);

  using TControl::SetShowHint;
  using TControl::ShowHint;

  // Raised after the panel has taken a new size, unless it is loading.
  const TNotifyEvent& OnResize() const { return FOnResize; }
  void SetOnResize(TNotifyEvent event) { FOnResize = std::move(event); }

 protected:
  void Paint() override;
  // Outside loading: the whole panel is painted anew and OnResize raised.
  void WMSize() override;

 private:
  void FontChanged(TObject* sender);

  TPanelBevel FBevelInner = bvNone;
  TPanelBevel FBevelOuter = bvRaised;
  int FBevelWidth = 1;
  int FBorderWidth = 0;
  QString FCaption;
  std::unique_ptr<TFont> FFont;
  TNotifyEvent FOnResize;
};
