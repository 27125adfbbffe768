#pragma once

#include <memory>

#include "classlib/canvas.h"
#include "classlib/controls.h"

// A windowed control that paints itself: whenever its window is painted, the
// face is cleared to Color and then Paint draws the control through Canvas.
class TCustomControl : public TWinControl {
  Q_OBJECT

 public:
  explicit TCustomControl(TComponent* owner);
  ~TCustomControl() override;

 protected:
  // Draws on the control's own surface, clipped to what is being painted.
  TCanvas& Canvas();
  // Draws the whole control; by default nothing over the cleared face.
  virtual void Paint() {}

  void PaintWindow(TCanvas& canvas, const TRect& area) override;

 private:
  std::unique_ptr<TCanvas> FCanvas;
};
