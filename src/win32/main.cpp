// vlfwloader.exe: the window on Windows. Start-up: single instance, the window, exit code.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "control/command_line.h"
#include "control/window_exit.h"
#include "device/access.h"
#include "device/options.h"
#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/instance_lock.h"
#include "platform/native_events.h"
#include "platform/win32_text.h"
#include "win32/dialogs.h"
#include "win32/main_window.h"
#include "window/texts.h"

namespace {

using namespace std::chrono_literals;

// --help and --version go to the console that started the program, when there is one.
void PrintToParentConsole(std::string_view text) {
  if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return;
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::wstring wide = vlfw::WideFromUtf8(text);
  DWORD written = 0;
  // WriteConsoleW fails when standard output is a file or a pipe rather than a console; the
  // original bytes are then written unchanged with WriteFile.
  if (WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr) == 0) {
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
}

// A copy already running is asked to come back to the front, and handed the file named on this
// start's command line.
void AskFirstCopy(const std::vector<std::string>& args) {
  // The running copy is found by its window class alone; if it has no such window, this start just
  // ends.
  HWND first = FindWindowW(vlfw::kMainWindowClass, nullptr);
  if (first == nullptr) return;
  const vlfw::TCommandLine line = vlfw::ParseCommandLine(args);
  if (line.FileFromCommandLine) {
    COPYDATASTRUCT data{};
    data.dwData = vlfw::kCopyDataFile;
    // cbData is the path's length with no terminator; the receiver builds its string from that
    // length, not from a trailing zero.
    data.cbData = static_cast<DWORD>(line.FirmwareFile.size());
    data.lpData = const_cast<char*>(line.FirmwareFile.data());
    DWORD_PTR ignored = 0;
    // A sent message, not a posted one: lpData points into this process and must stay valid until
    // the first copy has copied it. SMTO_ABORTIFHUNG and the 5000 ms limit keep a hung first copy
    // from blocking this start.
    SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG,
                        5000, &ignored);
  }
  // Posted only after the send has returned or timed out, so the window comes forward after the
  // file has been handed over.
  PostMessageW(first, vlfw::kWmRestoreWindow, 0, 0);
}

// Locals are destroyed in reverse order, so the window goes first, then the device access, and the
// options, which both use, go last.
int Run(std::vector<std::string> args) {
  vlfw::TOptions options;
  const auto devices = vlfw::MakeDeviceAccess(options, vlfw::SystemClock());
  vlfw::TMainWindowEnv env;
  env.Args = std::move(args);
  vlfw::TMainWindow window(options, *devices, std::move(env));
  window.Show(SW_SHOWNORMAL);
  MSG message;
  while (vlfw::NextThreadMessage(message)) {
    // Tab and the arrow keys move between the controls.
    if (window.Handle() != nullptr && IsDialogMessageW(window.Handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Read after the loop has ended but before the window is destroyed at the end of this scope.
  return window.ExitCode();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = vlfw::ProgramArguments(argc, argv);
  // The first matching argument decides: "--version --help" prints the version and stops.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      PrintToParentConsole(vlfw::wtext::kLoaderHelp);
      return 0;
    }
    if (arg == "--version") {
      PrintToParentConsole(
          fmt::format(fmt::runtime(vlfw::wtext::kLoaderVersion), VLFW_VERSION_TEXT));
      return 0;
    }
  }

  // The lock is awaited for at most 500 ms. Only a refusal because another copy holds it wakes
  // that copy; any other refusal exits without a word.
  const vlfw::TInstanceLockResult lock =
      vlfw::AcquireInstanceLock(vlfw::InstanceLockPaths(), 500ms);
  if (!lock.Lock) {
    if (lock.Refusal == vlfw::lrHeld) AskFirstCopy(args);
    return vlfw::weDefault;
  }

  // Registered before any window exists: the list view, progress bar and tooltip classes need
  // this.
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof(controls);
  controls.dwICC = ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS |
                   ICC_BAR_CLASSES | ICC_WIN95_CLASSES;
  InitCommonControlsEx(&controls);
  // Built outside the try so both handlers can still title the box.
  const std::string title(vlfw::wtext::kProductTitle.Get());
  try {
    // A failing window creation, which throws from the TMainWindow constructor, also ends up here;
    // the box has no owner window, and a non-standard exception gets an empty text.
    return Run(std::move(args));
  } catch (const std::exception& e) {
    vlfw::ShowErrorMessage(nullptr, title, e.what());
  } catch (...) {
    vlfw::ShowErrorMessage(nullptr, title, std::string());
  }
  return vlfw::weDefault;
}
