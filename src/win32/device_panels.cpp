/*
 * Builds the Win32 windows of the device list: one scrolling area window that stacks panel
 * windows, and one panel window per device that holds ten child controls. Each object stores its
 * `this` pointer in its window's user data so the static window procedures can reach it. Both
 * destructors clear that pointer first, so messages that arrive late go to DefWindowProcW. A panel
 * inserts itself into the area when constructed and removes itself when destroyed, and each
 * insert, removal, resize or scroll makes the area run Layout, which positions every panel through
 * its Place. Place does nothing when nothing changed, and only moves the panel window when just
 * its position changed.
 */
#include "win32/device_panels.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "lang/language.h"
#include "platform/win32_text.h"
#include "win32/ui_metrics.h"
#include "window/kind_colour.h"
#include "window/layout.h"

namespace vlfw {
namespace {

namespace lp = layout::panel;

constexpr wchar_t kAreaClass[] = L"VlfwDeviceArea";
constexpr wchar_t kPanelClass[] = L"VlfwDevicePanel";
constexpr int kButtonId = 10;
// The number of scroll lines for one wheel notch of WHEEL_DELTA.
constexpr int kWheelLines = 3;

// Registers the class for this module only if no class of that name exists yet, so creating many
// panels registers the panel class once. The result of RegisterClassExW is not checked.
void RegisterOnce(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  cls.lpszClassName = name;
  WNDCLASSEXW known{};
  known.cbSize = sizeof(known);
  if (GetClassInfoExW(cls.hInstance, name, &known) == 0) RegisterClassExW(&cls);
}

// The control is created visible but at zero size, so it stays invisible until Place moves it;
// `id` becomes the control identifier that WM_COMMAND reports.
HWND Child(HWND parent, const wchar_t* cls, const std::string& text, DWORD style, int id = 0) {
  return CreateWindowExW(0, cls, WideFromUtf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0,
                         0, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

// Turns 0xRRGGBB into a COLORREF, which keeps red in the low byte; for example, 0xFF8000 becomes
// RGB(255, 128, 0).
COLORREF Colour(uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

TDeviceArea::TDeviceArea(HWND parent, TUiMetrics& metrics) : metrics_(metrics) {
  RegisterOnce(kAreaClass, &TDeviceArea::WindowProc);
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kAreaClass, L"ScrollBox1",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPCHILDREN | WS_TABSTOP, 0, 0,
                            0, 0, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Until this line runs, WindowProc finds no object, so messages sent during CreateWindowExW go
  // to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TDeviceArea::~TDeviceArea() {
  // Only detaches the object from its window; the window itself is not destroyed here.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
}

// `panels_` holds non-owning pointers in display order; a position past the end appends, and
// position 0 puts the panel first.
void TDeviceArea::Insert(TDevicePanel* panel, size_t position) {
  panels_.insert(panels_.begin() + static_cast<ptrdiff_t>(std::min(position, panels_.size())),
                 panel);
  Layout();
}

void TDeviceArea::Remove(TDevicePanel* panel) {
  // std::erase removes every copy of the pointer, then the remaining panels close the gap.
  std::erase(panels_, panel);
  Layout();
}

void TDeviceArea::SetMinContentHeight(int pixels) {
  minContent_ = pixels;
  Layout();
}

void TDeviceArea::HoldPainting(bool hold) {
  if (hold == held_) return;
  held_ = hold;
  // WM_SETREDRAW FALSE stops painting while panels arrive. On release, the area and all its
  // children are erased and invalidated at once, because nothing changed during the hold was
  // painted.
  SendMessageW(window_, WM_SETREDRAW, hold ? FALSE : TRUE, 0);
  if (!hold) RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void TDeviceArea::Layout() {
  RECT client{};
  GetClientRect(window_, &client);
  const int margin = metrics_.S(lp::kMargin);
  const int step = metrics_.S(lp::kHeight) + metrics_.S(lp::kSpacing);
  const int count = static_cast<int>(panels_.size());
  // Content is two margins plus one step per panel, but never below minContent_. For example,
  // margin 8, step 100 and 3 panels give 316; with a 250-pixel page, the range is 0..315 and
  // scroll_ is clamped to 0..66.
  const int content = std::max(minContent_, 2 * margin + count * step);
  const int page = client.bottom;

  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = content > page ? content - 1 : 0;
  info.nPage = static_cast<UINT>(std::max(page, 0));
  scroll_ = std::clamp(scroll_, 0, std::max(0, content - page));
  info.nPos = scroll_;
  SetScrollInfo(window_, SB_VERT, &info, TRUE);
  GetClientRect(window_, &client);  // the scroll bar may have come or gone

  // Panels fill the width between the margins of the client area as measured after the scroll bar
  // update. Each panel sits at its slot minus scroll_, so panels scrolled above the top get a
  // negative y.
  const int width = std::max(0, static_cast<int>(client.right) - 2 * margin);
  for (int i = 0; i < count; ++i) {
    panels_[static_cast<size_t>(i)]->Place(margin, margin + i * step - scroll_, width,
                                           client.right);
  }
}

void TDeviceArea::ScrollTo(int position) {
  RECT client{};
  GetClientRect(window_, &client);
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_RANGE | SIF_PAGE;
  GetScrollInfo(window_, SB_VERT, &info);
  // The largest position is nMax - nPage + 1, the same bound Layout clamps to: nMax 315 with nPage
  // 250 gives 66.
  const int top = std::max(0, info.nMax - static_cast<int>(info.nPage) + 1);
  const int next = std::clamp(position, 0, top);
  // An unchanged position returns early, so repeated scrolling at either end does not lay the
  // panels out again.
  if (next == scroll_) return;
  scroll_ = next;
  Layout();
}

LRESULT CALLBACK TDeviceArea::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TDeviceArea*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_SIZE:
      self->Layout();
      return 0;
    case WM_VSCROLL: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_ALL;
      GetScrollInfo(window, SB_VERT, &info);
      // One line is a quarter of a scaled panel step. Here height and spacing are scaled as one
      // sum, while Layout scales them separately, so the two can differ by rounding.
      const int line = self->metrics_.S(lp::kHeight + lp::kSpacing) / 4;
      int position = self->scroll_;
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          position -= line;
          break;
        case SB_LINEDOWN:
          position += line;
          break;
        case SB_PAGEUP:
          position -= static_cast<int>(info.nPage);
          break;
        case SB_PAGEDOWN:
          position += static_cast<int>(info.nPage);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          // nTrackPos comes from the SIF_ALL query above and gives the thumb position while it is
          // being dragged.
          position = info.nTrackPos;
          break;
        case SB_TOP:
          position = 0;
          break;
        case SB_BOTTOM:
          // nMax is past the last valid position; ScrollTo clamps it down.
          position = info.nMax;
          break;
        default:
          break;
      }
      self->ScrollTo(position);
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const int delta = GET_WHEEL_DELTA_WPARAM(wParam);
      const int line = self->metrics_.S(lp::kHeight + lp::kSpacing) / 4;
      // One notch up (+120) moves kWheelLines lines toward the top; with a 25-pixel line, that is
      // 75 pixels. Multiplying before dividing keeps partial notches from high-resolution wheels.
      self->ScrollTo(self->scroll_ - delta * kWheelLines * line / WHEEL_DELTA);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

TDevicePanel::TDevicePanel(TDeviceArea& area, size_t position, const std::string& serialText,
                           const std::string& firmwareText, const std::string& bootloaderText,
                           std::function<void()> onUpdateClick)
    : area_(area), onUpdateClick_(std::move(onUpdateClick)) {
  RegisterOnce(kPanelClass, &TDevicePanel::WindowProc);
  // Created without WS_VISIBLE and shown only after the area has inserted and placed it, so it
  // first appears at its laid-out position.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0,
                            0, 0, area.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  const DWORD label = SS_LEFT | SS_NOPREFIX;
  parts_[ptGroup] = Child(window_, L"BUTTON", Msg(msPanelDevice) + serialText, BS_GROUPBOX);
  parts_[ptSerialCaption] = Child(window_, L"STATIC", Msg(msPanelSerial), label);
  parts_[ptSerial] = Child(window_, L"STATIC", serialText, label);
  parts_[ptFirmwareCaption] = Child(window_, L"STATIC", Msg(msPanelFirmwareVersion), label);
  parts_[ptFirmware] = Child(window_, L"STATIC", firmwareText, label);
  parts_[ptBootloaderCaption] = Child(window_, L"STATIC", Msg(msPanelBootloaderVersion), label);
  parts_[ptBootloader] = Child(window_, L"STATIC", bootloaderText, label);
  parts_[ptStatus] =
      Child(window_, L"STATIC", Msg(msDeviceConnected), SS_CENTER | SS_NOPREFIX | SS_CENTERIMAGE);
  parts_[ptButton] =
      Child(window_, L"BUTTON", Msg(msButtonUpdate), BS_PUSHBUTTON | WS_TABSTOP, kButtonId);
  parts_[ptProgress] = Child(window_, PROGRESS_CLASSW, "", 0);
  // A range of 0..100 matches the clamp in SetProgress.
  SendMessageW(parts_[ptProgress], PBM_SETRANGE32, 0, 100);
  // The update button stays disabled until SetButtonEnabled enables it.
  EnableWindow(parts_[ptButton], FALSE);
  ApplyFonts();
  area_.Insert(this, position);
  ShowWindow(window_, SW_SHOWNA);
}

TDevicePanel::~TDevicePanel() {
  // User data is cleared before DestroyWindow so that messages sent during destruction, child
  // notifications included, never reach this object. The area then lays itself out without this
  // panel.
  SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
  DestroyWindow(window_);
  area_.Remove(this);
}

void TDevicePanel::ApplyFonts() {
  placed_.reset();  // the controls' sizes follow their fonts
  TUiMetrics& m = area_.Metrics();
  auto set = [](HWND w, HFONT f) { SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(f), 0); };
  set(parts_[ptGroup], m.Font(layout::kFormFont));
  set(parts_[ptButton], m.Font(layout::kFormFont));
  for (TPart caption : {ptSerialCaption, ptFirmwareCaption, ptBootloaderCaption}) {
    set(parts_[caption], m.Font(lp::kCaptionFont));
  }
  for (TPart value : {ptSerial, ptFirmware, ptBootloader})
    set(parts_[value], m.Font(lp::kValueFont, true));
  set(parts_[ptStatus], m.Font(lp::kStatusFont, true));
}

void TDevicePanel::Place(int x, int y, int width, int areaWidth) {
  TUiMetrics& m = area_.Metrics();
  const int height = m.S(lp::kHeight);
  // Each panel that arrives lays the area out again: the others keep their places then, and
  // moving their ten controls again for nothing held up the window for tens of milliseconds
  // with many devices.
  const TPlaced placed{x, y, width, areaWidth, m.Dpi()};
  if (placed == placed_) return;
  // When width, area width and DPI are unchanged, only the panel window moves. Its controls are
  // positioned relative to it, so they follow without being laid out again.
  const bool moveOnly = placed_ && placed_->Width == width && placed_->AreaWidth == areaWidth &&
                        placed_->Dpi == placed.Dpi;
  placed_ = placed;
  MoveWindow(window_, x, y, width, height, TRUE);
  if (moveOnly) return;
  MoveWindow(parts_[ptGroup], 0, 0, width, height, TRUE);
  const int inset = m.S(lp::kFrameInset + lp::kMargin);
  const int barWidth = std::max(0, width - 2 * inset);
  const int barHeight = m.S(lp::kProgressHeight);
  MoveWindow(parts_[ptProgress], inset, height - inset - barHeight, barWidth, barHeight, TRUE);

  const int dpi = static_cast<int>(m.Dpi());
  // The bootloader column depends on the area width converted back to 96-DPI units, then scaled:
  // 1500 pixels at 144 DPI give 1000.
  const int bootloader = m.S(lp::BootloaderLeft(MulDiv(areaWidth, 96, dpi)));
  struct TPair {
    TPart Caption, Value;
    int CaptionLeft, ValueLeft;
  };
  const TPair pairs[] = {
      {ptSerialCaption, ptSerial, m.S(lp::kSerialCaption), m.S(lp::kSerialValue)},
      {ptFirmwareCaption, ptFirmware, m.S(lp::kFirmwareCaption), m.S(lp::kFirmwareValue)},
      {ptBootloaderCaption, ptBootloader, bootloader,
       bootloader + m.S(lp::kBootloaderValueOffset)}};
  for (const TPair& p : pairs) {
    const SIZE caption =
        TUiMetrics::TextSize(m.Font(lp::kCaptionFont), WindowText(parts_[p.Caption]));
    const SIZE value =
        TUiMetrics::TextSize(m.Font(lp::kValueFont, true), WindowText(parts_[p.Value]));
    MoveWindow(parts_[p.Caption], p.CaptionLeft, m.S(lp::kCaptionTop), caption.cx,
               std::max<int>(m.S(lp::kCaptionHeight), caption.cy), TRUE);
    // A value starts at its fixed column, or a gap after its caption when the caption text is
    // wider, so long captions push the value right instead of overlapping it.
    const int valueLeft =
        std::max<int>(p.ValueLeft, p.CaptionLeft + caption.cx + m.S(lp::kValueGap));
    MoveWindow(parts_[p.Value], valueLeft, m.S(lp::kValueTop), value.cx,
               std::max<int>(m.S(lp::kValueHeight), value.cy), TRUE);
  }
  // The button ends about one scaled pixel past the right end of the progress bar, because its
  // left edge uses kButtonWidth - 1 while its width uses kButtonWidth.
  const int buttonLeft = inset + barWidth - m.S(lp::kButtonWidth - 1);
  MoveWindow(parts_[ptButton], buttonLeft, m.S(lp::kButtonTop), m.S(lp::kButtonWidth),
             m.S(lp::kButtonHeight), TRUE);
  // The status fills the space from the inset to 4 scaled pixels before the button, and its width
  // never goes below zero.
  MoveWindow(parts_[ptStatus], inset, m.S(lp::kStatusTop), std::max(0, buttonLeft - m.S(4) - inset),
             m.S(lp::kStatusHeight), TRUE);
}

void TDevicePanel::SetStatus(const std::string& text, TLogKind kind) {
  // WM_CTLCOLORSTATIC reads statusKind_. The invalidation repaints with the new colour even when
  // the text is unchanged.
  statusKind_ = NormaliseKind(kind);
  SetText(parts_[ptStatus], text);
  InvalidateRect(parts_[ptStatus], nullptr, TRUE);
}

void TDevicePanel::SetProgress(int percent) {
  const int value = std::clamp(percent, 0, 100);
  // Skips the message when the bar already shows this value, for example on repeated reports of
  // the same percentage.
  if (static_cast<int>(SendMessageW(parts_[ptProgress], PBM_GETPOS, 0, 0)) == value) return;
  SendMessageW(parts_[ptProgress], PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

void TDevicePanel::SetButtonEnabled(bool enabled) {
  // A disabled button that has the focus would leave the window without one.
  if (!enabled && GetFocus() == parts_[ptButton]) SetFocus(area_.Handle());
  EnableWindow(parts_[ptButton], enabled ? TRUE : FALSE);
}

LRESULT CALLBACK TDevicePanel::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TDevicePanel*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self != nullptr) {
    if (message == WM_COMMAND && LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED) {
      // The handler may end this panel: it runs from a copy.
      const std::function<void()> onClick = self->onUpdateClick_;
      if (onClick) onClick();
      return 0;
    }
    if (message == WM_CTLCOLORSTATIC) {
      auto dc = reinterpret_cast<HDC>(wParam);
      // Every static child gets the button-face background. Only the status, and only when its
      // kind is not lkNormal, takes the kind's colour; the others use the system text colour.
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      const bool status = reinterpret_cast<HWND>(lParam) == self->parts_[ptStatus];
      SetTextColor(dc, status && self->statusKind_ != lkNormal
                           ? Colour(KindColour(self->statusKind_))
                           : GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace vlfw
