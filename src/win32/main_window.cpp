/*
 * Puts the program on screen as one native top-level window and keeps it in step with the shared
 * controller and window core. The constructor creates the window and then the form controls at
 * zero size from kMainForm, then TController and TWindowCore. Layout places every child from
 * metrics_, logHeight_ and summaryVisible_, and it runs again after any change of size, DPI,
 * captions or label text. Messages reach Handle through the static WindowProc, which routes user
 * actions to the controller or core; the IView and IWindowView methods are how those two change
 * the controls back. Show must follow construction to start the core, and core_->Finish runs from
 * WM_DESTROY or else from the destructor.
 */
#include "win32/main_window.h"

#include <commctrl.h>
#include <fmt/format.h>
#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <utility>

#include "control/controller.h"
#include "device/access.h"
#include "device/options.h"
#include "lang/language.h"
#include "platform/com_port_list.h"
#include "platform/exe_dir.h"
#include "platform/native_events.h"
#include "platform/ui_language.h"
#include "platform/win32_text.h"
#include "win32/dialogs.h"
#include "window/access_keys.h"
#include "window/place_controls.h"
#include "window/texts.h"

namespace vlfw {
namespace {

using namespace layout;

// A child's id is this plus its TControl value, so OnCommand recovers the kMainForm index by
// subtracting it again: control 3 gets id 103.
constexpr int kFirstControlId = 100;
constexpr int kSummaryId = 301;
constexpr int kComboListHeight = 200;  // the dropped-down list, at 96 dpi

int ControlId(TControl control) {
  return kFirstControlId + control;
}

}  // namespace

// Order matters here: the window and controls must exist before the controller and core, which the
// constructor then lets set texts and checks through this view.
TMainWindow::TMainWindow(TOptions& options, IDeviceAccess& devices, TMainWindowEnv env)
    : options_(options), devices_(devices), env_(std::move(env)) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = &TMainWindow::WindowProc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cls.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  cls.hIcon = LoadIconW(cls.hInstance, MAKEINTRESOURCEW(1));
  cls.lpszClassName = kMainWindowClass;
  RegisterClassExW(&cls);

  // The size given here has no DPI scaling and counts the frame; it is corrected just below once
  // the window's DPI is known.
  window_ = CreateWindowExW(WS_EX_CONTROLPARENT, kMainWindowClass,
                            WideFromUtf8(wtext::kWindowCaption.Get()).c_str(), WS_OVERLAPPEDWINDOW,
                            CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr,
                            nullptr, cls.hInstance, nullptr);
  if (window_ == nullptr) throw std::runtime_error(SystemErrorText(GetLastError()));
  // Until this call WindowProc finds no object and passes the messages sent during creation
  // straight to DefWindowProcW.
  SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  metrics_.SetDpi(TUiMetrics::DpiOf(window_));
  // The client area as laid out, at the window's DPI.
  RECT frame{0, 0, metrics_.S(kClientWidth), metrics_.S(kClientHeight)};
  // This turns the scaled client size into the outer size with caption and borders; S scales a
  // 96-dpi length to the window's DPI, so at 144 dpi a width of 800 becomes 1200 client pixels.
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
  SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // logHeight_ is kept in the current DPI's pixels; WM_DPICHANGED rescales it.
  logHeight_ = metrics_.S(kLogHeight);

  CreateControls();
  controller_ = std::make_unique<TController>(mainThread_, *this, options, devices);
  // The lambda reads env_ on every call, so a test's ComPorts replaces the system's list each time
  // the list is refilled.
  core_ = std::make_unique<TWindowCore>(*this, *controller_, options, mainThread_, [this] {
    return env_.ComPorts ? env_.ComPorts() : ListComPorts();
  });
  // The command line is read before captions and layout, so anything it sets is already present
  // when the first Layout measures the controls.
  core_->ReadCommandLine(env_.Args);
  SetCaptions(CurrentLanguage);
  Layout();
}

TMainWindow::~TMainWindow() {
  // USERDATA is cleared first, so the messages DestroyWindow sends find no object and go to
  // DefWindowProcW. WM_DESTROY is then not handled here and finished_ stays false, which lets the
  // line below call Finish.
  if (window_ != nullptr) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (!finished_) core_->Finish();
}

// Each form control is created empty and at zero size; Layout gives it a place and SetCaptions its
// text.
void TMainWindow::CreateControls() {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (const TPlace& place : kMainForm) {
    // Groups, push buttons and check boxes are all of the BUTTON class and differ only by style.
    const wchar_t* cls = L"BUTTON";
    DWORD style = WS_CHILD | WS_VISIBLE;
    switch (place.Kind) {
      case ckGroup:
        style |= BS_GROUPBOX;
        break;
      case ckButton:
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        break;
      case ckCheckBox:
        style |= BS_AUTOCHECKBOX | WS_TABSTOP;
        break;
      case ckCombo:
        cls = WC_COMBOBOXW;
        style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
        break;
      case ckLabel:
        cls = WC_STATICW;
        // Placed by their texts' widths (right-aligned ones too): they never wrap.
        style |= SS_NOPREFIX | SS_LEFTNOWORDWRAP;
        break;
    }
    controls_[place.Control] = CreateWindowExW(
        0, cls, L"", style, 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(place.Control))), instance, nullptr);
  }
  // The group is drawn first, under the controls it holds.
  SetWindowPos(Control(ctFileGroup), HWND_BOTTOM, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The value labels show this placeholder until SetImageLabels replaces it.
  SetText(Control(ctOpenButton), std::string(wtext::kOpenButtonCaption.Get()));
  SetText(Control(ctDateValue), std::string(wtext::kNotKnownYet.Get()));
  SetText(Control(ctVersionValue), std::string(wtext::kNotKnownYet.Get()));

  // The open button's hint.
  HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_,
                             nullptr, instance, nullptr);
  std::wstring hint = WideFromUtf8(wtext::kOpenFileHint.Get());
  TOOLINFOW info{};
  info.cbSize = sizeof(info);
  // TTF_IDISHWND makes uId the button's handle, and TTF_SUBCLASS lets the tooltip watch the
  // button's mouse messages itself.
  info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  info.hwnd = window_;
  info.uId = reinterpret_cast<UINT_PTR>(Control(ctOpenButton));
  info.lpszText = hint.data();
  SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));

  // The summary line has no WS_VISIBLE: it stays hidden until ShowSummaryLine shows it.
  summary_ =
      CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, window_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kSummaryId)), instance, nullptr);
  area_ = std::make_unique<TDeviceArea>(window_, metrics_);
  log_ = std::make_unique<TLogList>(window_, kLogListId, metrics_, mainThread_);
  ApplyFonts();
}

void TMainWindow::ApplyFonts() {
  // TRUE makes each control redraw at once with the new font.
  auto set = [](HWND w, HFONT f) {
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  };
  for (const TPlace& place : kMainForm) {
    set(Control(place.Control),
        metrics_.Font(place.FontHeight != 0 ? place.FontHeight : kFormFont, place.Bold));
  }
  set(summary_, metrics_.Font(kSummaryFont, true));
  log_->ApplyFont();
  for (TDevicePanel* panel : area_->Panels()) panel->ApplyFonts();
}

// Three steps: PlaceControls places the form controls, then the summary row goes below the group
// when shown, and the device area and log split the remaining height.
void TMainWindow::Layout() {
  RECT client{};
  GetClientRect(window_, &client);
  const int width = client.right;
  const int height = client.bottom;
  const auto& m = metrics_;
  const int groupTop = m.S(kGroupTop);

  auto textSize = [&](const TPlace& p, const std::wstring& text) {
    HFONT font = metrics_.Font(p.FontHeight != 0 ? p.FontHeight : kFormFont, p.Bold);
    return TUiMetrics::TextSize(font, text);
  };
  // A check box is measured as its text plus the check glyph and a 6-pixel gap at 96 dpi.
  const int checkGlyph = GetSystemMetrics(SM_CXMENUCHECK) + m.S(6);
  const auto rects = PlaceControls(width, static_cast<int>(m.Dpi()), [&](TControl control) {
    const TPlace& p = kMainForm[control];
    const std::wstring text = WindowText(Control(control));
    const int textWidth =
        static_cast<int>(textSize(p, p.Kind == ckLabel ? text : ShownText(text)).cx);
    switch (p.Kind) {
      case ckLabel:
        // "Ay" gives the height of a line with both ascender and descender.
        return TExtent{textWidth, static_cast<int>(textSize(p, L"Ay").cy)};
      case ckCheckBox:
        return TExtent{textWidth + checkGlyph, 0};
      case ckCombo:
        return TExtent{0, m.S(kComboListHeight)};  // with its dropped-down list
      default:
        return TExtent{};
    }
  });
  for (const TPlace& p : kMainForm) {
    const TRect& r = rects[p.Control];
    MoveWindow(Control(p.Control), r.Left, r.Top, r.Width, r.Height, TRUE);
  }

  // Below the group: its top margin, its height, and the same margin again.
  int y = groupTop + m.S(kGroupHeight) + m.S(kGroupTop);
  if (summaryVisible_) {
    MoveWindow(summary_, m.S(6), y, std::max(0, width - m.S(12)), m.S(kSummaryHeight), TRUE);
    y += m.S(kSummaryHeight) + m.S(2);
  }
  const int rest = std::max(0, height - y);
  const int splitter = m.S(kSplitter);
  const int minPane = m.S(kMinPaneHeight);
  // Worked: rest 500, splitter 5, minPane 60 give bounds 60 and 435, so a logHeight_ of 600
  // becomes 435 and the area keeps 60. With rest 40 the bounds are 40 and 60. The lower bound
  // never exceeds minPane and the upper never falls below it, as std::clamp requires.
  const int log =
      std::clamp(logHeight_, std::min(minPane, rest), std::max(minPane, rest - splitter - minPane));
  // The area takes what the log and splitter leave; with rest 40 and log 40 it gets 0.
  const int areaHeight = std::max(0, rest - splitter - log);
  MoveWindow(area_->Handle(), 0, y, width, areaHeight, TRUE);
  MoveWindow(log_->Handle(), 0, y + areaHeight + splitter, width,
             std::max(0, rest - areaHeight - splitter), TRUE);
}

// The splitter band starts at the device area's bottom edge, converted from screen to client
// coordinates.
int TMainWindow::SplitterTop() const {
  RECT area{};
  GetWindowRect(area_->Handle(), &area);
  POINT bottom{0, area.bottom};
  ScreenToClient(window_, &bottom);
  return bottom.y;
}

// The window is shown and painted before the core's start runs; empty or null env_ members fall
// back to the real executable folder and system language.
void TMainWindow::Show(int showCommand) {
  ShowWindow(window_, showCommand);
  UpdateWindow(window_);
  core_->Start(env_.ExeDir.empty() ? ExecutableDir() : env_.ExeDir,
               env_.SystemIsRussian ? env_.SystemIsRussian() : SystemLanguageIsRussian(), devices_,
               true);
}

// Read by main after the message loop has ended.
int32_t TMainWindow::ExitCode() const {
  return controller_->ExitCode;
}

LRESULT CALLBACK TMainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<TMainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent before the object is stored or after WM_NCDESTROY clears it get default
  // handling.
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // An exception that escapes a handler is shown in the error box, and the program goes on.
  try {
    return self->Handle(message, wParam, lParam);
  } catch (const std::exception& e) {
    self->ShowErrorBox(e.what());
  } catch (...) {
    self->ShowErrorBox(std::string());
  }
  // Returned for the message whose handler threw, after the error box.
  return 0;
}

LRESULT TMainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      // The file group is transparent inside: what it covered is painted again, whole.
      RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
      return 0;
    case WM_GETMINMAXINFO: {
      // The smallest window is kMinWidth wide and the group's height plus 100 tall, both at 96
      // dpi, scaled and then turned into outer size.
      RECT frame{0, 0, metrics_.S(kMinWidth), metrics_.S(kGroupHeight + 100)};
      AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_CONTROLPARENT);
      auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
      info->ptMinTrackSize.x = frame.right - frame.left;
      info->ptMinTrackSize.y = frame.bottom - frame.top;
      return 0;
    }
    case WM_DPICHANGED: {
      const UINT old = metrics_.Dpi();
      // HIWORD of wParam is the new vertical DPI.
      metrics_.SetDpi(HIWORD(wParam));
      // The log keeps its physical share: 200 pixels at 96 dpi become 300 at 144.
      logHeight_ = MulDiv(logHeight_, static_cast<int>(metrics_.Dpi()), static_cast<int>(old));
      // Fonts come before the resize, because SetWindowPos triggers WM_SIZE and its Layout
      // measures text with the fonts then set.
      ApplyFonts();
      const auto* r = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window_, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      area_->Layout();
      return 0;
    }
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // Captions on the window's face, whatever the theme paints behind them.
      auto dc = reinterpret_cast<HDC>(wParam);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_NOTIFY: {
      LRESULT result = 0;
      // Notify reports whether the log list took the notification; otherwise default handling
      // follows.
      if (log_->Notify(*reinterpret_cast<const NMHDR*>(lParam), result)) return result;
      break;
    }
    case WM_CONTEXTMENU:
      // Only the log list has a context menu; menus for other windows get default handling.
      if (reinterpret_cast<HWND>(wParam) == log_->Handle()) {
        log_->ContextMenu(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
      }
      break;
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      ScreenToClient(window_, &p);
      const int top = SplitterTop();
      // wParam is the window under the cursor: only the main window's own surface, the gap between
      // area and log, shows the sizing cursor.
      if (reinterpret_cast<HWND>(wParam) == window_ && p.y >= top &&
          p.y < top + metrics_.S(kSplitter)) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      const int y = GET_Y_LPARAM(lParam);
      const int top = SplitterTop();
      if (y >= top && y < top + metrics_.S(kSplitter)) {
        dragging_ = true;
        // The grab point inside the band is kept so the splitter does not jump to the cursor.
        dragOffset_ = y - top;
        SetCapture(window_);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (dragging_) {
        RECT client{};
        GetClientRect(window_, &client);
        // Worked: client height 700, cursor at 420 and offset 2 put the splitter top at 418; with
        // a 5-pixel splitter the log asks for 277, and Layout clamps it.
        logHeight_ = client.bottom - (GET_Y_LPARAM(lParam) - dragOffset_) - metrics_.S(kSplitter);
        Layout();
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
      if (dragging_) {
        dragging_ = false;
        // On WM_CAPTURECHANGED the capture is already gone, so it is released only on button-up.
        if (message == WM_LBUTTONUP) ReleaseCapture();
        // What Layout made of the drag, so that the settings keep what is shown.
        RECT log{};
        GetClientRect(log_->Handle(), &log);
        RECT frame{};
        GetWindowRect(log_->Handle(), &frame);
        // Layout may have clamped the request, so the log's real height is read back.
        logHeight_ = frame.bottom - frame.top;
      }
      return 0;
    case WM_DEVICECHANGE:
      // Changed device nodes make the core rescan the devices; other device changes only refill
      // the port list.
      switch (ClassifyNativeEvent(kWmDeviceChange, wParam)) {
        case neDevNodesChanged:
          core_->DevicesChanged();
          break;
        case neDeviceChange:
          core_->FillComPortList();
          break;
        default:
          break;
      }
      return TRUE;
    // Posted by a second start; a minimized window is restored before it is shown and brought to
    // the front.
    case kWmRestoreWindow:
      if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
      ShowWindow(window_, SW_SHOW);
      SetForegroundWindow(window_);
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      // Other kinds of data get default handling.
      if (data->dwData != kCopyDataFile || data->lpData == nullptr) break;
      // lpData is valid only while this message lasts, so the path is copied now. The load goes
      // through mainThread_.Post, and this handler returns to the waiting sender first.
      std::string path(static_cast<const char*>(data->lpData), data->cbData);
      mainThread_.Post([this, path] { OpenHandedFile(path); });
      return TRUE;
    }
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      // The children are still there: the settings read their places.
      finished_ = true;
      core_->Finish();
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // WM_NCDESTROY comes last: afterwards the destructor skips DestroyWindow, and Handle()
      // returns null, which main's message loop checks.
      SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
      window_ = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

void TMainWindow::OnClose() {
  // The program's own closes (automatic, no driver) ask nothing.
  const bool programClose = std::exchange(programClose_, false);
  // A close by the user may be refused by the core; the program's own closes skip that question.
  if (!programClose && !core_->UserMayClose()) return;
  // With workers still running the controller stops them and closes the window when they end.
  if (controller_->RequestClose()) DestroyWindow(window_);
}

void TMainWindow::CloseWindow() {
  // Posted: the controller calls this from its own handlers, which must return first.
  programClose_ = true;
  // Sets programClose_ for OnClose, which reads and clears it.
  PostMessageW(window_, WM_CLOSE, 0, 0);
}

void TMainWindow::OnCommand(int id, int code) {
  const int index = id - kFirstControlId;
  // Ids outside the form's range, such as the summary line and the log list, are ignored.
  if (index < 0 || index >= ctCount) return;
  const TPlace& place = kMainForm[index];
  if (place.Kind == ckCheckBox && code == BN_CLICKED) {
    // Every check box click reaches the core with the box's new state.
    core_->BoxChanged(place.Box, Checked(place.Box));
    return;
  }
  switch (place.Control) {
    case ctUpdateDevices:
      if (code == BN_CLICKED) controller_->updateDevicesClick();
      break;
    case ctLoadButton:
      if (code == BN_CLICKED) controller_->btnFwLoadClick();
      break;
    case ctOpenButton:
      if (code == BN_CLICKED) OpenFileDialog();
      break;
    case ctFileBox:
      // Typing only records the name. At CBN_SELCHANGE the edit still shows the old text, so a
      // picked name is read from the list item instead.
      if (code == CBN_EDITCHANGE) controller_->FirmwareFile = FileText();
      if (code == CBN_SELCHANGE) {
        const auto item = SendMessageW(Control(ctFileBox), CB_GETCURSEL, 0, 0);
        if (item >= 0) {
          const auto length = SendMessageW(Control(ctFileBox), CB_GETLBTEXTLEN, item, 0);
          // One extra character for the terminator, trimmed afterwards; a negative length (CB_ERR)
          // gives an empty string.
          std::wstring text(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
          SendMessageW(Control(ctFileBox), CB_GETLBTEXT, item,
                       reinterpret_cast<LPARAM>(text.data()));
          text.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
          controller_->FirmwareFile = Utf8FromWide(text);
        }
      }
      break;
    case ctComPorts:
      // Only the user's changes of the port reload; refilling the list does not.
      if (code == CBN_SELCHANGE) {
        const auto item = SendMessageW(Control(ctComPorts), CB_GETCURSEL, 0, 0);
        if (item >= 0) {
          wchar_t text[256] = {};
          // A port name of 255 or more characters is not read, and the empty text is stored as the
          // port.
          if (SendMessageW(Control(ctComPorts), CB_GETLBTEXTLEN, item, 0) < 255) {
            SendMessageW(Control(ctComPorts), CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text));
          }
          options_.SetComPort(Utf8FromWide(text));
          controller_->btnFwLoadClick();
        }
      }
      // Each change typed into the port box sets the port and starts a load.
      if (code == CBN_EDITCHANGE) {
        options_.SetComPort(Utf8FromWide(WindowText(Control(ctComPorts))));
        controller_->btnFwLoadClick();
      }
      break;
    default:
      break;
  }
}

void TMainWindow::OpenFileDialog() {
  // The dialog starts from the box's current text; cancelling leaves everything as it was.
  const std::optional<std::string> chosen = ChooseImageFile(window_, FileText());
  if (!chosen) return;
  SetFileText(*chosen);
  controller_->btnFwLoadClick();
}

void TMainWindow::OpenHandedFile(const std::string& path) {
  controller_->Log().LogText(lkNormal,
                             fmt::format(fmt::runtime(wtext::kFileHandedOver.Get()), path));
  // SetChecked also tells the core when the box changes.
  SetChecked(bxExternFirmware, true);
  SetFileText(path);
  controller_->btnFwLoadClick();
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
  SetForegroundWindow(window_);
}

// A linear search through kMainForm; null when no check box holds that box.
HWND TMainWindow::BoxControl(TBox box) const {
  for (const TPlace& p : kMainForm) {
    if (p.Kind == ckCheckBox && p.Box == box) return Control(p.Control);
  }
  return nullptr;
}

bool TMainWindow::Checked(TBox box) const {
  return SendMessageW(BoxControl(box), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TMainWindow::SetChecked(TBox box, bool checked) {
  // The core hears of a change only when the state really changes. BM_SETCHECK sends no
  // BN_CLICKED, so it is told directly.
  if (Checked(box) == checked) return;
  SendMessageW(BoxControl(box), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  core_->BoxChanged(box, checked);
}

void TMainWindow::SetFileControlsVisible(bool visible) {
  fileControlsVisible_ = visible;
  for (TControl c : {ctFileBox, ctLoadButton, ctOpenButton}) {
    ShowWindow(Control(c), visible ? SW_SHOW : SW_HIDE);
  }
}

void TMainWindow::SetComPortEnabled(bool enabled) {
  EnableWindow(Control(ctComPorts), enabled ? TRUE : FALSE);
}

void TMainWindow::ShowComPorts(const std::vector<std::string>& ports) {
  HWND combo = Control(ctComPorts);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& port : ports) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(port).c_str()));
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so refilling the list neither reloads nor reaches
  // OnCommand.
  if (!ports.empty()) SendMessageW(combo, CB_SETCURSEL, 0, 0);
  // The stored port follows the list's first entry, or is empty when no port was found.
  options_.SetComPort(ports.empty() ? std::string() : ports.front());
}

void TMainWindow::ShowSummaryLine(bool visible, const std::string& text) {
  SetText(summary_, text);
  // The text is always updated, but Layout runs only when the row appears or disappears.
  if (visible == summaryVisible_) return;
  summaryVisible_ = visible;
  // SW_SHOWNA shows the line without activating it.
  ShowWindow(summary_, visible ? SW_SHOWNA : SW_HIDE);
  Layout();
}

void TMainWindow::ShowError(const std::string& title, const std::string& text) {
  // A test's hook replaces the message box.
  if (env_.Error) {
    env_.Error(title, text);
  } else {
    ShowErrorMessage(window_, title, text);
  }
}

bool TMainWindow::Ask(const std::string& title, const std::string& text, const std::string& yes,
                      const std::string& no) {
  return env_.Ask ? env_.Ask(title, text) : AskYesNo(window_, title, text, yes, no);
}

std::string TMainWindow::FileText() const {
  return Utf8FromWide(WindowText(Control(ctFileBox)));
}

void TMainWindow::SetFileText(const std::string& text) {
  SetText(Control(ctFileBox), text);
  // The controller's FirmwareFile stays equal to what the box shows.
  controller_->FirmwareFile = text;
}

void TMainWindow::SetRecentFiles(const std::vector<std::string>& files) {
  // Refilling the list must not touch the text of the box.
  HWND combo = Control(ctFileBox);
  const std::wstring text = WindowText(combo);
  // CB_RESETCONTENT also empties the edit part, so the text saved above is put back.
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  for (const std::string& file : files) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideFromUtf8(file).c_str()));
  }
  SetWindowTextW(combo, text.c_str());
}

void TMainWindow::SetCaptions(int language) {
  SetWindowTextW(window_, WideFromUtf8(wtext::kWindowCaption.In(language)).c_str());
  for (const TPlace& p : kMainForm) {
    // Only places with a Caption index get a text; Layout follows because the widths change with
    // the language.
    if (p.Caption >= 0) SetText(Control(p.Control), Caption(p.Control, language));
  }
  Layout();
}

TDesktopSize TMainWindow::VirtualDesktop() const {
  return {GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

void TMainWindow::ApplyPlace(const TMainFormValues& m) {
  RECT now{};
  GetWindowRect(window_, &now);
  TScreenRect r{now.left, now.top, now.right - now.left, now.bottom - now.top};
  // Each saved value that is present replaces the current one, and a negative width or height
  // becomes 0.
  if (m.Left) r.Left = *m.Left;
  if (m.Top) r.Top = *m.Top;
  if (m.Width) r.Width = std::max(0, *m.Width);
  if (m.Height) r.Height = std::max(0, *m.Height);
  if (m.Left || m.Top || m.Width || m.Height) {
    // A saved place that no longer fits (another monitor, a smaller resolution) is moved and
    // shrunk into the work area; the settings file keeps it until the next save.
    const RECT wanted{r.Left, r.Top, r.Left + r.Width, r.Top + r.Height};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& w = monitor.rcWork;
    // The window moves only when at least one value was saved, and it is fitted to the work area
    // of the monitor nearest the wanted rectangle.
    r = FitWindow(r, {w.left, w.top, w.right - w.left, w.bottom - w.top});
    SetWindowPos(window_, nullptr, r.Left, r.Top, r.Width, r.Height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (m.LogHeight) {
    RECT client{};
    GetClientRect(window_, &client);
    // The saved log height is capped at the client height here, and Layout clamps it further.
    logHeight_ = std::min(*m.LogHeight, static_cast<int>(client.bottom));
    Layout();
  }
}

TWindowPlace TMainWindow::Place() const {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof(placement);
  RECT r{};
  // When minimized or maximized, the restored rectangle is saved, not the one on screen.
  if (IsIconic(window_) || IsZoomed(window_)) {
    GetWindowPlacement(window_, &placement);
    r = placement.rcNormalPosition;
  } else {
    GetWindowRect(window_, &r);
  }
  return {r.left, r.top, r.right - r.left, r.bottom - r.top, logHeight_};
}

void TMainWindow::WatchDevices() {
  // Windows tells every top-level window (WM_DEVICECHANGE): nothing to start.
}

void TMainWindow::AppendLogLine(TLogKind kind, const std::string& line) {
  log_->Append(kind, line);
}

void TMainWindow::LogLinesDone() {}

// Unchanged labels return early and spare a Layout.
void TMainWindow::SetImageLabels(const std::string& versionText, const std::string& dateText) {
  const std::wstring version = WideFromUtf8(versionText);
  const std::wstring date = WideFromUtf8(dateText);
  if (WindowText(Control(ctVersionValue)) == version && WindowText(Control(ctDateValue)) == date) {
    return;
  }
  SetWindowTextW(Control(ctVersionValue), version.c_str());
  SetWindowTextW(Control(ctDateValue), date.c_str());
  Layout();
}

std::unique_ptr<IDevicePanel> TMainWindow::CreatePanel(size_t position,
                                                       const std::string& serialText,
                                                       const std::string& firmwareText,
                                                       const std::string& bootloaderText,
                                                       std::function<void()> onUpdateClick) {
  return std::make_unique<TDevicePanel>(*area_, position, serialText, firmwareText, bootloaderText,
                                        std::move(onUpdateClick));
}

void TMainWindow::SetDevPanelMinHeight(int pixels) {
  // The minimum height is given at 96 dpi and scaled here.
  area_->SetMinContentHeight(metrics_.S(pixels));
}

void TMainWindow::ShowSummary(const TDeviceSummary& summary) {
  core_->ShowSummary(summary);
}

void TMainWindow::PanelsArriving(bool arriving) {
  // The area holds its painting while panels are being added.
  area_->HoldPainting(arriving);
}

void TMainWindow::ShowErrorBox(const std::string& text) {
  // Goes through ShowError, so a test's Error hook also receives it.
  ShowError(std::string(wtext::kProductTitle.Get()), text);
}

}  // namespace vlfw
