/*
 * TFakeDriverScope installs one TFakeDriver as gDriver for a test and ties it to a fake clock. The
 * fake_ftdi and fake_usb functions take their results from that driver's preset fields and record
 * what they were asked in its counters and in Events(). FakeFtdiLibrary and FakeUsbLibrary put
 * those functions into the tables that channel code is given. The USB read and write pass through
 * the FTDI ones, so both tables share one receive queue, one write log and the same failure
 * switches. A scope must exist before any fake function runs, since each one dereferences gDriver.
 */
#pragma once
// A fake log and fake D2XX / USB-library function tables for the channel and listing
// tests. The fake libraries are plain C functions over one global state, as a real driver is.
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "device/bindings.h"
#include "log/log.h"
#include "platform/clock.h"
#include "support/fake_clock.h"

namespace vlfw::test {

// Keeps every device log call in order, so a test can compare kind, device and text.
class TFakeLog final : public ILog {
 public:
  struct TLine {
    TLogKind Kind;
    int32_t Device;
    std::string Text;
  };
  void LogDevice(TLogKind kind, int32_t device, const std::string& text) override {
    lines.push_back({kind, device, text});
  }
  std::vector<TLine> lines;
};

// Bytes that become visible to the driver's receive queue at a given time.
struct TArrival {
  // Compared with the fake clock's now: the bytes become readable at the first poll at or after
  // this time.
  uint64_t AtMs;
  std::vector<uint8_t> Bytes;
};

struct TFakeDriver {
  // When null, the time counts as 0, so only arrivals due at 0 are delivered.
  TFakeClock* clock = nullptr;
  // open
  std::string openedSerial;
  uint16_t openedId = 0;
  uint32_t openStatus = 0;
  // When set, open returns its status but no handle, even with a success status.
  bool openGivesNull = false;
  uint32_t timeoutRead = 0, timeoutWrite = 0;
  // Both the FTDI and the USB close functions count into closes.
  int closes = 0, resets = 0;
  void* closedHandle = nullptr;
  // write
  std::vector<std::vector<uint8_t>> writes;
  int failWriteAt = -1;   // this write returns an error status
  int shortWriteAt = -1;  // this write reports one byte less
  // read
  std::vector<TArrival> arrivals;
  std::deque<uint8_t> queue;
  uint32_t extraReported = 0;  // the read reports this many bytes more than it placed
  // Returned by the FTDI read even when bytes were copied; the USB read ignores it.
  uint32_t readStatus = 0;
  int statusCalls = 0, readCalls = 0;
  // listing
  uint32_t listStatus = 0, fillStatus = 0;
  // The count the size query returns, independent of how many nodes or records exist.
  uint32_t listCount = 0;
  int64_t fillReports = -1;  // count reported after filling; -1: as filled
  std::vector<d2xx::FT_DEVICE_LIST_INFO_NODE> nodes;
  int emptyDescriptionListings = 0;  // the first listings show node 0 without a description
  int listings = 0;
  std::vector<std::vector<uint8_t>> records;
  // The count the caller passed into the USB size query.
  uint32_t presetSeen = 0;

  // Moves each arrival that is due into the queue in list order and empties it, so each arrival is
  // delivered once. It runs only from the read and status fakes, so bytes appear only when a
  // channel polls.
  void Arrive() {
    uint64_t now = clock != nullptr ? clock->now : 0;
    for (auto& a : arrivals) {
      if (a.AtMs <= now && !a.Bytes.empty()) {
        queue.insert(queue.end(), a.Bytes.begin(), a.Bytes.end());
        a.Bytes.clear();
      }
    }
  }
};

// Set only while a TFakeDriverScope lives; every fake function needs it.
inline TFakeDriver* gDriver = nullptr;
inline int gHandleTag = 0;
// The address of gHandleTag is a unique non-null value; every successful fake open gives it as the
// handle, and tests compare handles with it.
inline void* const kHandle = &gHandleTag;

namespace fake_ftdi {
using namespace d2xx;
inline FT_STATUS Close(FT_HANDLE h) {
  gDriver->closes++;
  gDriver->closedHandle = h;
  Events().push_back("close");
  return FT_OK;
}
inline FT_STATUS Reset(FT_HANDLE) {
  gDriver->resets++;
  Events().push_back("reset");
  return FT_OK;
}
// Copies at most want bytes from the front of the queue, then reports that many plus extraReported
// and returns readStatus.
inline FT_STATUS Read(FT_HANDLE, void* buffer, DWORD want, DWORD* got) {
  gDriver->readCalls++;
  gDriver->Arrive();
  DWORD n = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (n < want && !gDriver->queue.empty()) {
    out[n++] = gDriver->queue.front();
    gDriver->queue.pop_front();
  }
  *got = n + gDriver->extraReported;
  return gDriver->readStatus;
}
inline FT_STATUS Write(FT_HANDLE, void* buffer, DWORD count, DWORD* written) {
  auto& d = *gDriver;
  int index = static_cast<int>(d.writes.size());
  const auto* in = static_cast<const uint8_t*>(buffer);
  d.writes.emplace_back(in, in + count);
  Events().push_back("write " + std::to_string(count));
  *written = index == d.shortWriteAt && count > 0 ? count - 1 : count;
  return index == d.failWriteAt ? FT_IO_ERROR : FT_OK;
}
inline FT_STATUS SetTimeouts(FT_HANDLE, ULONG readMs, ULONG writeMs) {
  gDriver->timeoutRead = readMs;
  gDriver->timeoutWrite = writeMs;
  return FT_OK;
}
inline FT_STATUS GetStatus(FT_HANDLE, DWORD* rx, DWORD* tx, DWORD* events) {
  gDriver->statusCalls++;
  gDriver->Arrive();
  *rx = static_cast<DWORD>(gDriver->queue.size());
  *tx = 0;
  *events = 0;
  return FT_OK;
}
inline FT_STATUS CreateDeviceInfoList(DWORD* count) {
  gDriver->listings++;
  *count = gDriver->listCount;
  return gDriver->listStatus;
}
// Copies as many nodes as the caller's count allows. Node 0's description is blanked while
// listings is at most emptyDescriptionListings: with 2, listings 1 and 2 blank it and the third
// does not.
inline FT_STATUS GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* count) {
  auto& d = *gDriver;
  DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(d.nodes.size()));
  for (DWORD i = 0; i < n; ++i) {
    list[i] = d.nodes[i];
    if (i == 0 && d.listings <= d.emptyDescriptionListings) list[i].Description[0] = '\0';
  }
  *count = d.fillReports >= 0 ? static_cast<DWORD>(d.fillReports) : n;
  return d.fillStatus;
}
// Reads arg as serial text and logs the open with its flags even when the open fails; a handle is
// given only on FT_OK without openGivesNull.
inline FT_STATUS OpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
  auto& d = *gDriver;
  d.openedSerial = static_cast<const char*>(arg);
  Events().push_back("open " + d.openedSerial + " flags " + std::to_string(flags));
  *handle = d.openStatus == FT_OK && !d.openGivesNull ? kHandle : nullptr;
  return d.openStatus;
}
}  // namespace fake_ftdi

namespace fake_usb {
using namespace vlusb;
// Any flags but kListAll get status 99. A null records pointer makes this the size query;
// otherwise up to *count records of kRecordSize bytes are copied back to back.
inline KS_STATUS GetListDevices(uint32_t flags, void* records, uint32_t* count) {
  auto& d = *gDriver;
  if (flags != kListAll) return 99;
  if (records == nullptr) {
    d.presetSeen = *count;
    *count = d.listCount;
    return d.listStatus;
  }
  uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(d.records.size()));
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(static_cast<uint8_t*>(records) + size_t{i} * kRecordSize, d.records[i].data(),
                kRecordSize);
  }
  *count = d.fillReports >= 0 ? static_cast<uint32_t>(d.fillReports) : n;
  return d.fillStatus;
}
// Unlike the FTDI open, it logs no event, which lets the channel tests tell the two routes apart.
inline KS_STATUS OpenDevice(uint16_t id, const char* serial, KS_HANDLE* handle) {
  auto& d = *gDriver;
  d.openedId = id;
  d.openedSerial = serial;
  *handle = d.openStatus == 0 && !d.openGivesNull ? kHandle : nullptr;
  return d.openStatus;
}
inline KS_STATUS CloseDevice(KS_HANDLE* handle) {
  gDriver->closes++;
  gDriver->closedHandle = *handle;
  return 0;
}
// Reuses the FTDI read, so it shares the queue, arrivals and extraReported, but it always returns
// 0 and so ignores readStatus.
inline KS_STATUS ReadNotTimeOut(KS_HANDLE h, void* buffer, uint32_t capacity, uint32_t* got) {
  d2xx::DWORD n = 0;
  fake_ftdi::Read(h, buffer, capacity, &n);
  *got = n;
  return 0;
}
// Reuses the FTDI write, so the write is logged as "write N", the failure switches apply and the
// status passes back as it is.
inline KS_STATUS Write(KS_HANDLE h, const void* data, uint32_t count, uint32_t* written) {
  d2xx::DWORD n = 0;
  auto status = fake_ftdi::Write(h, const_cast<void*>(data), count, &n);
  *written = n;
  return status;
}
inline KS_STATUS Purge(KS_HANDLE) {
  return 0;
}
inline KS_STATUS SetTimeouts(KS_HANDLE, uint32_t readMs, uint32_t writeMs) {
  gDriver->timeoutRead = readMs;
  gDriver->timeoutWrite = writeMs;
  return 0;
}
}  // namespace fake_usb

// Returns a fresh table on each call, so a test can change its own copy without touching others.
inline TFtdiLibrary FakeFtdiLibrary() {
  TFtdiLibrary lib;
  lib.FT_Close = fake_ftdi::Close;
  lib.FT_ResetDevice = fake_ftdi::Reset;
  lib.FT_Read = fake_ftdi::Read;
  lib.FT_Write = fake_ftdi::Write;
  lib.FT_SetTimeouts = fake_ftdi::SetTimeouts;
  lib.FT_GetStatus = fake_ftdi::GetStatus;
  lib.FT_CreateDeviceInfoList = fake_ftdi::CreateDeviceInfoList;
  lib.FT_GetDeviceInfoList = fake_ftdi::GetDeviceInfoList;
  lib.FT_OpenEx = fake_ftdi::OpenEx;
  return lib;
}

inline TUsbLibrary FakeUsbLibrary() {
  TUsbLibrary lib;
  lib.KS_GetListDevices = fake_usb::GetListDevices;
  lib.KS_OpenDevice = fake_usb::OpenDevice;
  lib.KS_CloseDevice = fake_usb::CloseDevice;
  lib.KS_ReadNotTimeOut = fake_usb::ReadNotTimeOut;
  lib.KS_Write = fake_usb::Write;
  lib.KS_Purge = fake_usb::Purge;
  lib.KS_SetTimeouts = fake_usb::SetTimeouts;
  return lib;
}

// Installs a fresh driver state and clock for one test.
class TFakeDriverScope {
 public:
  // Clears Events so entries from an earlier test do not show, then links the clock and makes this
  // driver the global one.
  TFakeDriverScope() {
    Events().clear();
    driver.clock = &clock;
    gDriver = &driver;
  }
  ~TFakeDriverScope() { gDriver = nullptr; }
  TFakeDriver driver;
  TFakeClock clock;
};

// Values run first, first+1 and so on, wrapping past 255; Bytes(4, 10) is 10 to 13, so consecutive
// calls can continue one sequence.
inline std::vector<uint8_t> Bytes(size_t count, uint8_t first = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

}  // namespace vlfw::test
