#pragma once
// What the Win32 window's tests share: a scratch folder with Cyrillic letters in its path, a
// virtual-tracker rig named in the environment, images, and waiting on the message queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "firmware/pack.h"
#include "platform/win32_text.h"
#include "sim/rig.h"
#include "sim/rig_json.h"
#include "win32/win32_main_thread.h"

namespace vlfw::test {

namespace fs = std::filesystem;

inline constexpr DWORD kSafetyNetMs = 120000;

// Runs the thread's messages until `done` holds (checked after each batch) or the safety net
// expires; waits on the queue in between.
inline bool PumpUntil(const std::function<bool()>& done, DWORD safetyNetMs = kSafetyNetMs) {
  const ULONGLONG end = GetTickCount64() + safetyNetMs;
  for (;;) {
    MSG message;
    while (PeekThreadMessage(message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(end - now), QS_ALLINPUT);
  }
}

// Folders of the test's own, removed at the end: one for the program's files, its path with
// Cyrillic letters, and one for the virtual trackers' rig and output (the stand-in libraries
// take ANSI paths).
class TScratch {
 public:
  TScratch() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(testing::TempDir()) / fs::path(u8"окно") / info->name();
    sim_ = fs::path(testing::TempDir()) / "win32_sim" / info->name();
    for (const fs::path& d : {dir_, sim_}) {
      fs::remove_all(d);
      fs::create_directories(d);
    }
  }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
    fs::remove_all(sim_, ec);
  }
  const fs::path& Dir() const { return dir_; }
  const fs::path& Sim() const { return sim_; }

 private:
  fs::path dir_;
  fs::path sim_;
};

// Data of `size` bytes that differs from sector to sector.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  return data;
}

// An image container holding `data`, written to `path`.
inline void WriteImage(const fs::path& path, const std::vector<uint8_t>& data) {
  TPackInput input;
  input.Data = data;
  input.Version = "VLKS-9.10";
  input.Date = "14.11.2026 09:30:00";
  std::vector<uint8_t> container;
  ASSERT_EQ(PackImage(input, container), peNone);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(container.data()),
             static_cast<std::streamsize>(container.size()));
}

inline void SetEnv(const char* name, const std::string& value) {
  SetEnvironmentVariableW(WideFromUtf8(name).c_str(), WideFromUtf8(value).c_str());
}

// Writes the rig and names it and the stand-in DLLs in this process's environment (which
// children inherit).
inline void UseRig(const fs::path& file, const sim::TSimRig& rig) {
  ASSERT_TRUE(sim::WriteRig(file.string(), rig));
  SetEnv("VLFW_SIM", file.string());
  SetEnv("VLFW_FTD2XX", VLFW_SIM_FTD2XX_PATH);
  SetEnv("VLFW_VLUSB", VLFW_SIM_VLUSB_PATH);
}

inline sim::TSimDevice Tracker(sim::TSimChannel channel, const std::string& serial) {
  sim::TSimDevice device;
  device.Channel = channel;
  device.Serial = serial;
  device.FlashFill = 0x5A;
  return device;  // layout H: an image goes to sector 10, 0xA000
}

// The text of a window, of this process or another (WM_GETTEXT crosses processes).
inline std::string TextOf(HWND window) {
  wchar_t text[1024] = {};
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                      SMTO_ABORTIFHUNG, 10000, &ignored);
  return Utf8FromWide(text);
}

}  // namespace vlfw::test
