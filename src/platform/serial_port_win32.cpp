#include <windows.h>

#include <thread>

#include "platform/serial_port.h"
#include "platform/win32_text.h"

namespace vlfw {
namespace {

// The port's queues, line and time-outs, with the values the link was specified with.
void ApplyLineSettings(HANDLE port) {
  SetupComm(port, 65535, 20);
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = TSerialPort::kReadIntervalMs;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = TSerialPort::kReadTotalMs;
  timeouts.WriteTotalTimeoutMultiplier = TSerialPort::kWritePerByteMs;
  timeouts.WriteTotalTimeoutConstant = TSerialPort::kWriteConstantMs;
  SetCommTimeouts(port, &timeouts);
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = CBR_115200;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fBinary = 1;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  // Every other flag, limit and character stays 0.
  SetCommState(port, &dcb);  // like the original, a port that refuses a setting still opens
}

// "COM3" -> "\\.\COM3" (needed from COM10 on); a name already in the device namespace is kept.
std::wstring DevicePath(const std::string& name) {
  std::wstring wide = WideFromUtf8(name);
  if (wide.rfind(L"\\\\", 0) == 0) return wide;
  return L"\\\\.\\" + wide;
}

}  // namespace

TSerialPort::~TSerialPort() {
  Close();
}

bool TSerialPort::Open(const std::string& path) {
  Close();
  lastOpenError_ = OpenErrorFromSystem(ERROR_FILE_NOT_FOUND);
  if (path.empty()) return false;
  HANDLE port = CreateFileW(DevicePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  lastOpenError_ =
      OpenErrorFromSystem(port == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0);
  if (port == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(port) != FILE_TYPE_CHAR) {  // a file or a pipe is no port
    CloseHandle(port);
    lastOpenError_ = {ofOther, "not a serial port"};
    return false;
  }
  ApplyLineSettings(port);
  handle_ = port;
  return true;
}

void TSerialPort::Close() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
}

size_t TSerialPort::Read(uint8_t* buffer, size_t capacity) {
  if (handle_ == nullptr || buffer == nullptr || capacity == 0) return 0;
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(capacity, 1u << 20));
  if (!ReadFile(static_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) {
    // A port that has gone away fails at once: wait the read time-out so pollers do not spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(kReadTotalMs));
    return 0;
  }
  return got;
}

size_t TSerialPort::ReadWaiting(uint8_t* buffer, size_t capacity) {
  if (handle_ == nullptr || buffer == nullptr || capacity == 0) return 0;
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(static_cast<HANDLE>(handle_), &errors, &status)) return 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(capacity, status.cbInQue));
  DWORD got = 0;
  if (want == 0 || !ReadFile(static_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) return 0;
  return got;
}

size_t TSerialPort::Write(const uint8_t* data, size_t count) {
  if (handle_ == nullptr || data == nullptr || count == 0) return 0;
  DWORD done = 0;
  const DWORD want = static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
  if (!WriteFile(static_cast<HANDLE>(handle_), data, want, &done, nullptr)) return 0;
  return done;
}

}  // namespace vlfw
