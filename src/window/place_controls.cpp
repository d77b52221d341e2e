/*
 * Turns the 96-dpi layout table into pixel rectangles for one client width and DPI. Each control
 * is scaled, then moved or stretched by the width beyond the scaled design width, then sized by
 * its kind through the front end's measure. Two fix-ups after the loop move the date value and the
 * version caption against their neighbours. They need every rectangle to be placed first.
 */
#include "window/place_controls.h"

#include <algorithm>

namespace vlfw::layout {

std::array<TRect, ctCount> PlaceControls(int clientWidth, int dpi, const TMeasure& measure) {
  auto s = [dpi](int length) { return Scale(length, dpi); };
  // Example: at 96 dpi in an 884-pixel client, dx is 100, so stretched controls widen by 100 and
  // right-anchored ones move right by 100.
  const int dx = clientWidth - s(kClientWidth);
  const int groupTop = s(kGroupTop);
  std::array<TRect, ctCount> rects{};
  for (const TPlace& p : kMainForm) {
    TRect r{s(p.Left), groupTop + s(p.Top), s(p.Width), s(p.Height)};
    if (p.Anchor == anStretch) r.Width += dx;
    if (p.Anchor == anRight) r.Left += dx;
    switch (p.Kind) {
      case ckGroup:
        r = {0, groupTop, clientWidth, s(p.Height)};
        break;
      case ckLabel: {
        const TExtent text = measure(p.Control);
        r.Width = text.Width;
        if (p.RightAligned) r.Left -= r.Width;
        r.Height = std::max(r.Height, text.Height);
        break;
      }
      case ckCheckBox: {
        const int room = s(CheckBoxLimit(p.Control) - 4) - r.Left;
        r.Width = std::max(r.Width, std::min(room, measure(p.Control).Width));
        break;
      }
      case ckCombo:
        r.Height = std::max(r.Height, measure(p.Control).Height);
        break;
      case ckButton:
        break;
    }
    r.Width = std::max(0, r.Width);
    r.Height = std::max(0, r.Height);
    rects[p.Control] = r;
  }
  TRect& date = rects[ctDateValue];
  date.Left = std::max(date.Left, rects[ctDateCaption].Right() + s(panel::kValueGap));
  TRect& caption = rects[ctVersionCaption];
  caption.Left = std::min(caption.Right(), rects[ctVersionValue].Left - s(4)) - caption.Width;
  return rects;
}

}  // namespace vlfw::layout
