// vlfwloader.exe as a process under Wine: an unattended run, the Russian captions, a second copy.
#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "lang/language.h"
#include "lang/messages.h"
#include "sim/flash_file.h"
#include "win32/main_window.h"
#include "win32_support.h"
#include "window/access_keys.h"
#include "window/layout.h"
#include "window/texts.h"

namespace vlfw {
namespace {

namespace fs = std::filesystem;
using namespace test;

// A copy of the program in a scratch folder (its settings go there), started with arguments.
class TLoader {
 public:
  TLoader(const fs::path& exe, const std::vector<std::string>& args) {
    std::wstring line = L"\"" + exe.wstring() + L"\"";
    for (const std::string& arg : args) line += L" \"" + WideFromUtf8(arg) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info) != 0) {
      process_ = info.hProcess;
      pid_ = info.dwProcessId;
      CloseHandle(info.hThread);
    }
  }
  ~TLoader() {
    if (process_ == nullptr) return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
    CloseHandle(process_);
  }
  bool Started() const { return process_ != nullptr; }
  // Returns once the program waits for input with nothing left in its queue.
  void Idle() { WaitForInputIdle(process_, kSafetyNetMs); }
  // The exit code, or nothing when the process still runs at the safety net.
  std::optional<int> Wait(DWORD safetyNetMs = kSafetyNetMs) {
    if (WaitForSingleObject(process_, safetyNetMs) != WAIT_OBJECT_0) return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }
  // The program's main window once it is there (it or the process's end ends the wait).
  HWND Window() {
    HWND found = nullptr;
    const ULONGLONG end = GetTickCount64() + kSafetyNetMs;
    while ((found = WindowNow()) == nullptr && GetTickCount64() < end) {
      if (WaitForSingleObject(process_, 20) == WAIT_OBJECT_0) break;
    }
    if (found != nullptr) WaitForInputIdle(process_, kSafetyNetMs);
    return found;
  }
  // The program's main window if it is there now.
  HWND WindowNow() const {
    struct TFind {
      DWORD Pid;
      HWND Found;
    } find{pid_, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
          auto* f = reinterpret_cast<TFind*>(p);
          DWORD pid = 0;
          GetWindowThreadProcessId(w, &pid);
          wchar_t cls[64] = {};
          GetClassNameW(w, cls, 64);
          if (pid == f->Pid && std::wstring(cls) == kMainWindowClass) {
            f->Found = w;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.Found;
  }
  bool Ended() const { return WaitForSingleObject(process_, 0) == WAIT_OBJECT_0; }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
};

class LoaderProcess : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(scratch_.Dir() / "bin");
    exe_ = scratch_.Dir() / "bin" / "vlfwloader.exe";
    fs::copy_file(fs::path(VLFW_WIN32_LOADER_PATH), exe_);
    rig_.Output = (scratch_.Sim() / "out").string();
  }
  void WriteSettings(const std::string& text) {
    std::ofstream(scratch_.Dir() / "bin" / "VLFWLoader.ini", std::ios::binary) << text;
  }

  TScratch scratch_;
  fs::path exe_;
  sim::TSimRig rig_;
};

TEST_F(LoaderProcess, UnattendedRunUpdatesTwoDevicesAndEndsWithOne) {
  rig_.Devices = {Tracker(sim::scFtdi, "1001"), Tracker(sim::scUsb, "1002")};
  UseRig(scratch_.Sim() / "rig.json", rig_);
  const std::vector<uint8_t> data = Pattern(20000, 7);
  const fs::path image = scratch_.Dir() / fs::path(u8"прошивка.eraw");
  WriteImage(image, data);

  TLoader loader(exe_, {image.string(), "autowrite", "autoclose"});
  ASSERT_TRUE(loader.Started());
  EXPECT_EQ(loader.Wait(), 1);
  for (const sim::TSimDevice& device : rig_.Devices) {
    EXPECT_EQ(sim::ReadFlash(rig_.Output, device).Slice(0xA000, 20000), data) << device.Serial;
  }
}

// A figure, not a timed test: from the process's creation to the first line in its log list
// (read across the processes by the list's messages, looked at every millisecond).
TEST_F(LoaderProcess, FigureStartToTheFirstLogLine) {
  UseRig(scratch_.Sim() / "rig.json", rig_);
  const auto start = std::chrono::steady_clock::now();
  TLoader loader(exe_, {});
  ASSERT_TRUE(loader.Started());
  HWND window = nullptr;
  const ULONGLONG end = GetTickCount64() + kSafetyNetMs;
  while (!loader.Ended() && GetTickCount64() < end) {
    window = loader.WindowNow();
    HWND list = window != nullptr ? GetDlgItem(window, kLogListId) : nullptr;
    if (list != nullptr && SendMessageW(list, LVM_GETITEMCOUNT, 0, 0) > 0) break;
    window = nullptr;
    Sleep(1);
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  ASSERT_NE(window, nullptr);
  std::printf("figure: vlfwloader.exe from its start to its first log line: %.0f ms\n", ms);
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(loader.Wait(), -1);
}

TEST_F(LoaderProcess, RussianCaptions) {
  UseRig(scratch_.Sim() / "rig.json", rig_);
  WriteSettings("[COMMON]\r\nLanguage=Russian\r\n");
  TLoader loader(exe_, {});
  HWND window = loader.Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(TextOf(window), wtext::kWindowCaption.Ru);
  for (const layout::TPlace& place : layout::kMainForm) {
    if (place.Caption < 0) continue;
    HWND control = GetDlgItem(window, 100 + place.Control);
    EXPECT_EQ(TextOf(control), layout::Caption(place.Control, 0)) << place.Name;
  }
  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(loader.Wait(), -1);
}

TEST_F(LoaderProcess, ASecondCopyBringsTheFirstBackAndEndsWithMinusOne) {
  UseRig(scratch_.Sim() / "rig.json", rig_);
  TLoader first(exe_, {});
  HWND window = first.Window();
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));

  TLoader second(exe_, {});
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.Wait(), -1);
  // The first was asked to come back: once it has handled its messages it is restored.
  first.Idle();
  EXPECT_FALSE(IsIconic(window));

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.Wait(), -1);
}

}  // namespace
}  // namespace vlfw
