// The Win32 window in the test's own process, driven by its messages against the stand-in DLLs:
// the log's copy, the close question, a device change, the layout at 96 and 144 dpi, and the
// message loop's longest stall as a figure.
#include "win32/main_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control/controller.h"
#include "device/access.h"
#include "device/options.h"
#include "lang/language.h"
#include "platform/clock.h"
#include "sim/transcript.h"
#include "support/loaded_library.h"
#include "update/write_thread.h"
#include "win32_support.h"
#include "window/access_keys.h"
#include "window/texts.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;
using namespace test;

class Win32Window : public testing::Test {
 protected:
  void SetUp() override {
    savedLanguage_ = CurrentLanguage;
    rig_.Output = (scratch_.Sim() / "out").string();
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const std::string& e : errors_) ADD_FAILURE() << "error box: " << e;
      if (window_) {
        const TLogRing& ring = window_->Log().Ring();
        for (size_t i = 0; i < ring.Count(); ++i) std::printf("log: %s\n", ring.Text(i).c_str());
      }
    }
    window_.reset();
    access_.reset();
    CurrentLanguage = savedLanguage_;
  }

  // Opens the window over `rig` with these arguments and settings.
  void Open(const std::vector<std::string>& args, const std::string& settings = "") {
    const fs::path rigFile = scratch_.Sim() / "rig.json";
    UseRig(rigFile, rig_);
    // A library an earlier test loaded keeps its rig until told to read the new one.
    for (const char* lib : {VLFW_SIM_FTD2XX_PATH, VLFW_SIM_VLUSB_PATH}) {
      if (void* handle = LoadedLibrary(lib)) {
        auto load = reinterpret_cast<int (*)(const char*)>(LibrarySymbol(handle, "VlSimLoadRig"));
        ASSERT_NE(load, nullptr);
        load(rigFile.string().c_str());
      }
    }
    std::ofstream(scratch_.Dir() / kSettingsFileName, std::ios::binary) << settings;
    access_ = MakeDeviceAccess(options_, SystemClock());
    TMainWindowEnv env;
    env.Args = args;
    env.ExeDir = scratch_.Dir();
    env.SystemIsRussian = [] { return false; };
    env.ComPorts = [this] {
      std::lock_guard lock(portsMutex_);
      ++listings_;
      return ports_;
    };
    env.Error = [this](const std::string& title, const std::string& text) {
      errors_.push_back(title + ": " + text);
    };
    env.Ask = [this](const std::string&, const std::string& text) {
      questions_.push_back(text);
      return answer_;
    };
    window_ = std::make_unique<TMainWindow>(options_, *access_, std::move(env));
    window_->Controller().UpdateFinished = [this](const TDevEntry&, const TWriteThread& t) {
      updateErrors_.push_back(t.ErrorCode);
    };
    window_->Show(SW_SHOWNOACTIVATE);
  }

  fs::path Image() {
    const fs::path image = scratch_.Dir() / "image.eraw";
    WriteImage(image, Pattern(20000, 5));
    return image;
  }

  size_t Panels() const { return window_->DeviceArea().Panels().size(); }

  TScratch scratch_;
  sim::TSimRig rig_;
  int savedLanguage_ = 1;
  TOptions options_;
  std::unique_ptr<IDeviceAccess> access_;
  std::unique_ptr<TMainWindow> window_;
  std::mutex portsMutex_;
  std::vector<std::string> ports_ = {"COM3"};
  int listings_ = 0;
  std::vector<std::string> errors_;
  std::vector<std::string> questions_;
  bool answer_ = false;
  std::vector<int32_t> updateErrors_;
};

std::wstring ClipboardText() {
  std::wstring text;
  if (OpenClipboard(nullptr) == 0) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
    text = static_cast<const wchar_t*>(GlobalLock(data));
    GlobalUnlock(data);
  }
  CloseClipboard();
  return text;
}

// Holds Ctrl down for this thread's key state while it lives.
class TCtrlHeld {
 public:
  TCtrlHeld() {
    GetKeyboardState(saved_);
    BYTE held[256];
    std::copy(std::begin(saved_), std::end(saved_), held);
    held[VK_CONTROL] = 0x80;
    SetKeyboardState(held);
  }
  ~TCtrlHeld() { SetKeyboardState(saved_); }

 private:
  BYTE saved_[256] = {};
};

TEST_F(Win32Window, TheLogCopiesTheSelectedLinesAndSelectsAll) {
  rig_.Devices = {Tracker(sim::scUsb, "1001")};
  Open({Image().string()});
  TLogList& log = window_->Log();
  ASSERT_TRUE(PumpUntil([&] { return log.Ring().Count() >= 4; }));
  HWND list = log.Handle();
  ListView_SetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
  ListView_SetItemState(list, 3, LVIS_SELECTED, LVIS_SELECTED);
  {
    TCtrlHeld ctrl;
    SendMessageW(list, WM_KEYDOWN, 'C', 0);
  }
  const std::string expected = log.Ring().Text(1) + "\r\n" + log.Ring().Text(3);
  EXPECT_EQ(Utf8FromWide(ClipboardText()), expected);
  {
    TCtrlHeld ctrl;
    SendMessageW(list, WM_KEYDOWN, 'A', 0);
  }
  EXPECT_EQ(log.Selection().size(), log.Ring().Count());
}

// New lines keep the end in view while the reader is there; one who scrolled up stays put.
TEST_F(Win32Window, TheLogFollowsItsEndUnlessScrolledUp) {
  Open({Image().string()});
  TLogList& log = window_->Log();
  HWND list = log.Handle();
  auto append = [&](int lines) {
    for (int i = 0; i < lines; ++i) log.Append(lkNormal, "line " + std::to_string(i));
    log.Flush();
  };
  auto lastShown = [&] {
    return ListView_GetTopIndex(list) + ListView_GetCountPerPage(list) >=
           ListView_GetItemCount(list);
  };
  append(300);
  ASSERT_GT(ListView_GetItemCount(list), ListView_GetCountPerPage(list));
  EXPECT_TRUE(lastShown());
  append(50);
  EXPECT_TRUE(lastShown());

  ListView_EnsureVisible(list, 0, FALSE);
  ASSERT_EQ(ListView_GetTopIndex(list), 0);
  append(50);
  EXPECT_EQ(ListView_GetTopIndex(list), 0);
  EXPECT_FALSE(lastShown());
}

// The user's close while a device is being written asks first: "no" keeps the update running,
// "yes" stops it (the device hears the abort) and the window closes once it has ended.
TEST_F(Win32Window, TheCloseQuestionDuringAnUpdateSendsTheAbort) {
  sim::TSimDevice device = Tracker(sim::scUsb, "2001");
  device.WriteMs = 20;
  rig_.Devices = {device};
  Open({Image().string(), "autowrite"});
  const auto written = [&] {
    const auto got = sim::ReadTranscript(rig_.Output, device.Serial);
    return std::any_of(got.begin(), got.end(),
                       [](const auto& e) { return e.Command == 2 || e.Command == 7; });
  };
  ASSERT_TRUE(PumpUntil(written));

  answer_ = false;
  SendMessageW(window_->Handle(), WM_CLOSE, 0, 0);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("Firmware updates running: 1."), std::string::npos) << questions_[0];
  EXPECT_NE(window_->Handle(), nullptr);
  EXPECT_TRUE(updateErrors_.empty());

  answer_ = true;
  SendMessageW(window_->Handle(), WM_CLOSE, 0, 0);
  ASSERT_TRUE(PumpUntil([&] { return window_->Handle() == nullptr; }));
  EXPECT_EQ(updateErrors_, std::vector<int32_t>{10});
  const auto got = sim::ReadTranscript(rig_.Output, device.Serial);
  const auto has = [&](int command) {
    return std::any_of(got.begin(), got.end(), [&](const auto& e) { return e.Command == command; });
  };
  EXPECT_TRUE(has(12));   // the abort
  EXPECT_FALSE(has(11));  // and no finish
}

// A device change refills the port list off the main thread and scans again; another kind of
// device change refills the list only.
TEST_F(Win32Window, ADeviceChangeRescans) {
  rig_.Devices = {Tracker(sim::scUsb, "1001")};
  Open({Image().string()});
  int scans = 0;
  window_->Controller().ScanFinished = [&](int32_t) { ++scans; };
  ASSERT_TRUE(PumpUntil([&] { return Panels() == 1; }));
  HWND ports = window_->Control(layout::ctComPorts);
  EXPECT_EQ(TextOf(ports), "COM3");
  {
    std::lock_guard lock(portsMutex_);
    ports_ = {"COM7", "COM3"};
  }
  const int scansBefore = scans;
  SendMessageW(window_->Handle(), WM_DEVICECHANGE, 7 /* DBT_DEVNODES_CHANGED */, 0);
  ASSERT_TRUE(PumpUntil(
      [&] { return scans > scansBefore && SendMessageW(ports, CB_GETCOUNT, 0, 0) == 2; }));
  EXPECT_EQ(TextOf(ports), "COM7");

  {
    std::lock_guard lock(portsMutex_);
    ports_ = {"COM9"};
  }
  SendMessageW(window_->Handle(), WM_DEVICECHANGE, 0x8000 /* DBT_DEVICEARRIVAL */, 0);
  EXPECT_EQ(SendMessageW(ports, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(TextOf(ports), "COM9");
}

struct TPlaced {
  std::string Name;
  RECT Rect;
};

// The text of `control` in its own font; a label shows its '&', a button hides an access key's.
SIZE TextExtent(HWND control, bool label = true) {
  const std::wstring text =
      label ? WideFromUtf8(TextOf(control)) : layout::ShownText(WideFromUtf8(TextOf(control)));
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size;
}

RECT RectIn(HWND control, HWND parent) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string Show(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// No control's text is cut and no two controls overlap, in the window and in its first device
// panel.
void ExpectNothingCutOrOverlapping(TMainWindow& window) {
  HWND w = window.Handle();
  const int glyph = GetSystemMetrics(SM_CXMENUCHECK);
  std::vector<TPlaced> boxes;
  for (const layout::TPlace& p : layout::kMainForm) {
    HWND c = window.Control(p.Control);
    if (p.Control == layout::ctFileGroup || !IsWindowVisible(c)) continue;
    const RECT r = RectIn(c, w);
    const SIZE text = TextExtent(c, p.Kind == layout::ckLabel);
    const int need = p.Kind == layout::ckCheckBox ? text.cx + glyph
                     : p.Kind == layout::ckButton ? text.cx + 4
                                                  : text.cx;
    if (p.Kind != layout::ckCombo) {
      EXPECT_GE(r.right - r.left, need) << p.Name << " " << TextOf(c);
      EXPECT_GE(r.bottom - r.top, text.cy) << p.Name;
    }
    // Inside the window.
    RECT client{};
    GetClientRect(w, &client);
    RECT inside{};
    EXPECT_TRUE(IntersectRect(&inside, &r, &client) && EqualRect(&inside, &r))
        << p.Name << " " << Show(r) << " outside " << Show(client);
    boxes.push_back({p.Name, r});
  }
  TDevicePanel* panel = window.DeviceArea().Panels().front();
  for (int part = TDevicePanel::ptSerialCaption; part < TDevicePanel::ptCount; ++part) {
    HWND c = panel->Part(static_cast<TDevicePanel::TPart>(part));
    const RECT r = RectIn(c, panel->Handle());
    if (part != TDevicePanel::ptProgress) {
      const SIZE text = TextExtent(c);
      EXPECT_GE(r.right - r.left, text.cx) << "panel part " << part << " " << TextOf(c);
      EXPECT_GE(r.bottom - r.top, text.cy) << "panel part " << part;
    }
    // Within the panel's own box, apart from the window's controls.
    boxes.push_back({"panel part " + std::to_string(part), RectIn(c, w)});
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size(); ++j) {
      RECT both{};
      EXPECT_FALSE(IntersectRect(&both, &boxes[i].Rect, &boxes[j].Rect))
          << boxes[i].Name << " " << Show(boxes[i].Rect) << " and " << boxes[j].Name << " "
          << Show(boxes[j].Rect);
    }
  }
}

// At 96 and 144 dpi (moved there by WM_DPICHANGED), in both languages.
TEST_F(Win32Window, NoTextIsCutAndNoControlsOverlapAt96And144Dpi) {
  rig_.Devices = {Tracker(sim::scUsb, "1001")};
  for (const char* language : {"English", "Russian"}) {
    for (const UINT dpi : {96u, 144u}) {
      SCOPED_TRACE(std::string(language) + " at " + std::to_string(dpi));
      window_.reset();
      // An image named: the file controls show too.
      Open({Image().string()}, std::string("[COMMON]\r\nLanguage=") + language + "\r\n");
      ASSERT_TRUE(PumpUntil([&] { return Panels() == 1; }));
      HWND w = window_->Handle();
      RECT frame{};
      GetWindowRect(w, &frame);
      const int from = static_cast<int>(TUiMetrics::DpiOf(w));
      const int scale = static_cast<int>(dpi);
      RECT wanted{frame.left, frame.top, frame.left + MulDiv(frame.right - frame.left, scale, from),
                  frame.top + MulDiv(frame.bottom - frame.top, scale, from)};
      SendMessageW(w, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&wanted));
      ExpectNothingCutOrOverlapping(*window_);
    }
  }
}

// At the DPI the process started with: the window made at it, not moved to it. test-windows.sh
// runs this once more with Wine's LogPixels at 144 and VLFW_TEST_START_DPI=144.
TEST_F(Win32Window, NoTextIsCutAndNoControlsOverlapAtTheStartingDpi) {
  rig_.Devices = {Tracker(sim::scUsb, "1001")};
  const char* wanted = std::getenv("VLFW_TEST_START_DPI");
  for (const char* language : {"English", "Russian"}) {
    SCOPED_TRACE(language);
    window_.reset();
    Open({Image().string()}, std::string("[COMMON]\r\nLanguage=") + language + "\r\n");
    ASSERT_TRUE(PumpUntil([&] { return Panels() == 1; }));
    if (wanted != nullptr) {
      ASSERT_EQ(TUiMetrics::DpiOf(window_->Handle()), static_cast<UINT>(std::atoi(wanted)));
    }
    ExpectNothingCutOrOverlapping(*window_);
  }
}

// A figure, not a timed test: how long the window's message loop is held while 16 FTDI devices
// update at once, as the longest single message and the longest gap between the ticks of a 10 ms
// timer (a timer message comes only when nothing else waits).
TEST_F(Win32Window, FigureTheLongestMessageLoopStallWith16DevicesUpdating) {
  for (int i = 0; i < 16; ++i) {
    rig_.Devices.push_back(Tracker(sim::scFtdi, std::to_string(3001 + i)));
  }
  Open({Image().string(), "autowrite"});
  using TClock = std::chrono::steady_clock;
  const auto ms = [](TClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  };
  double longestMessage = 0;
  UINT longestKind = 0;
  double longestGap = 0;
  TClock::time_point lastTick = TClock::now();
  const UINT_PTR timer = SetTimer(nullptr, 0, 10, nullptr);
  const ULONGLONG end = GetTickCount64() + kSafetyNetMs;
  while (updateErrors_.size() < rig_.Devices.size() && GetTickCount64() < end) {
    MSG message;
    while (PeekThreadMessage(message)) {
      const TClock::time_point before = TClock::now();
      if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) {
        longestGap = std::max(longestGap, ms(before - lastTick));
        lastTick = before;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
      if (const double took = ms(TClock::now() - before); took > longestMessage) {
        longestMessage = took;
        longestKind = message.message;
      }
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
  KillTimer(nullptr, timer);
  ASSERT_EQ(updateErrors_.size(), rig_.Devices.size());
  EXPECT_EQ(std::count(updateErrors_.begin(), updateErrors_.end(), 0), 16);
  std::printf(
      "figure: the message loop with 16 devices updating: longest message %.1f ms (0x%04X), "
      "longest gap between 10 ms timer ticks %.1f ms\n",
      longestMessage, longestKind, longestGap);
}

}  // namespace
}  // namespace vlfw
