#pragma once
#include <array>
#include <cstdint>
#include <functional>

#include "window/layout.h"

namespace vlfw::layout {

struct TRect {
  int Left = 0, Top = 0, Width = 0, Height = 0;
  int Right() const { return Left + Width; }
  bool operator==(const TRect&) const = default;
};

struct TExtent {
  int Width = 0, Height = 0;
};

// A length of the 96-dpi layout at `dpi`, rounded half away from zero.
constexpr int Scale(int length96, int dpi) {
  const int64_t n = static_cast<int64_t>(length96) * dpi;
  return static_cast<int>((n >= 0 ? n + 48 : n - 48) / 96);
}

// What a front end measures in its own fonts and pixels: a label's text, a check box's glyph and
// caption, a combo box's height. Buttons and the group are not asked.
using TMeasure = std::function<TExtent(TControl)>;

// Every control's rectangle in a client area `clientWidth` wide at `dpi`, for both front ends:
// anchored controls follow the width; labels take their texts' sizes (right-aligned ones end at
// their place, the date value moves right of its caption, the version caption yields to its
// value); a check box grows to its caption up to the next control of its row.
std::array<TRect, ctCount> PlaceControls(int clientWidth, int dpi, const TMeasure& measure);

}  // namespace vlfw::layout
