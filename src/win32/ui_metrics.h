#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <utility>

namespace vlfw {

// A window's DPI and the fonts at it: lengths of the 96-dpi layout scaled, fonts made once per
// size and weight. Main thread only.
class TUiMetrics {
 public:
  TUiMetrics() = default;
  ~TUiMetrics();
  TUiMetrics(const TUiMetrics&) = delete;
  TUiMetrics& operator=(const TUiMetrics&) = delete;

  // The DPI `window` is shown at (per monitor where the system says so).
  static UINT DpiOf(HWND window);
  // A new DPI: the fonts are made again.
  void SetDpi(UINT dpi);
  UINT Dpi() const { return dpi_; }
  int S(int length96) const { return MulDiv(length96, static_cast<int>(dpi_), 96); }
  // The interface font, `pixels96` high at 96 dpi.
  HFONT Font(int pixels96, bool bold = false);
  // The size `text` takes in `font`.
  static SIZE TextSize(HFONT font, const std::wstring& text);

 private:
  void Clear();
  UINT dpi_ = 96;
  std::map<std::pair<int, bool>, HFONT> fonts_;
};

// A child window's text, and setting one from UTF-8.
std::wstring WindowText(HWND window);
void SetText(HWND window, const std::string& utf8);

}  // namespace vlfw
