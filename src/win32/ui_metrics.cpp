/*
 * Scales lengths of the 96-dpi layout to a window's DPI and keeps one GDI font per height and
 * weight at that DPI. All of the fonts are deleted when SetDpi changes the DPI or the object is
 * destroyed. Font builds each height through S and caches it, and TextSize measures text on the
 * screen's device context. Two free helpers read a window's text and set it from UTF-8.
 */
#include "win32/ui_metrics.h"

#include "platform/win32_text.h"

namespace vlfw {

TUiMetrics::~TUiMetrics() {
  Clear();
}

UINT TUiMetrics::DpiOf(HWND window) {
  // GetDpiForWindow is there from Windows 10 1607 on; before, the screen's DPI.
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  // Looked up once per process; without the function, every call takes the screen's DPI.
  static const auto getDpi = reinterpret_cast<TGetDpiForWindow>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpi != nullptr && window != nullptr) {
    if (const UINT dpi = getDpi(window); dpi != 0) return dpi;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  // If the screen query gives no positive value, 96 is used, so S then leaves lengths unchanged.
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

void TUiMetrics::SetDpi(UINT dpi) {
  if (dpi == dpi_ && !fonts_.empty()) return;
  Clear();
  dpi_ = dpi;
}

HFONT TUiMetrics::Font(int pixels96, bool bold) {
  const auto key = std::make_pair(pixels96, bold);
  if (auto known = fonts_.find(key); known != fonts_.end()) return known->second;
  // A negative height asks for the character height; at 144 dpi, Font(16) gives S(16) = 24, so
  // -24.
  HFONT font = CreateFontW(-S(pixels96), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
  fonts_[key] = font;
  return font;
}

SIZE TUiMetrics::TextSize(HFONT font, const std::wstring& text) {
  SIZE size{0, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return size;
}

void TUiMetrics::Clear() {
  for (auto& [key, font] : fonts_) DeleteObject(font);
  fonts_.clear();
}

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  // One extra character leaves room for the terminator; the resize keeps only what was copied.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<size_t>(got > 0 ? got : 0));
  return text;
}

void SetText(HWND window, const std::string& utf8) {
  SetWindowTextW(window, WideFromUtf8(utf8).c_str());
}

}  // namespace vlfw
