/*
 * Runs Paint right after the face is filled, so its drawing lies beneath the window's graphic
 * controls.
 */
#include "classlib/custom_control.h"

TCustomControl::TCustomControl(TComponent* owner)
    : TWinControl(owner), FCanvas(CreateControlCanvas()) {}

TCustomControl::~TCustomControl() = default;

TCanvas& TCustomControl::Canvas() {
  return *FCanvas;
}

void TCustomControl::PaintWindow(TCanvas& canvas, const TRect& area) {
  TWinControl::PaintWindow(canvas, area);
  Paint();
}
