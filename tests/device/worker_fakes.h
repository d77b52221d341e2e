#pragma once
// What the two worker threads reach, scripted: the main thread (log lines, progress, the image),
// the devices (a listing and one scripted channel per serial number) and time. A read that
// delivers nothing costs its whole time-out on the fake clock, as a silent device does.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/access.h"
#include "device/fakes.h"
#include "device/worker_host.h"
#include "protocol/bytes.h"
#include "protocol/frame.h"
#include "support/fake_channel.h"

namespace vlfw::test {

using test::TBytes;
using test::TFakeChannel;
using test::TLogLine;

class TFakeHost final : public IWorkerHost {
 public:
  std::vector<TLogLine> Lines;
  std::vector<int> Progress;
  std::function<void(int)> OnProgress;
  // The image the load gives: one block at the start of the range; none: the load fails.
  std::optional<TBytes> ImageData;
  TFirmwareVersion Image;

  void SyncLog(TLogKind kind, int32_t device, const std::string& text) override {
    Lines.push_back({kind, device, text});
  }
  bool SyncLoadFirmware(TBlockList& blocks, TFirmwareVersion& record, std::string&) override {
    if (!ImageData) return false;
    blocks.push_back(std::make_unique<TFirmwareBlock>(ImageData->data(), ImageData->size(), -1));
    record = Image;
    return true;
  }
  void SyncProgress(const TDevEntry&, int percent) override {
    Progress.push_back(percent);
    if (OnProgress) OnProgress(percent);
  }
};

// One device: its channel's script and record, and whether the channel opens.
struct TFakeDevice {
  TFakeChannel Channel;
  bool Opens = true;
  int Opened = 0;  // successful opens
  int Closed = 0;
};

// The channel handed to a worker: forwards to the device's fake and counts opens and closes.
class TScriptedLink final : public IChannel {
 public:
  TScriptedLink(TFakeDevice& device, TFakeClock& clock) : device_(device), clock_(clock) {}
  bool Open() override {
    if (device_.Opens) ++device_.Opened;
    return device_.Opens;
  }
  void Close() override { ++device_.Closed; }
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    return device_.Channel.Write(data, count, written);
  }
  bool Send(const uint8_t* data, uint32_t count) override {
    return device_.Channel.Send(data, count);
  }
  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) override {
    const uint32_t n = device_.Channel.Read(buffer, capacity, timeoutMs);
    if (n == 0) clock_.SleepMs(timeoutMs);
    return n;
  }
  void Drain(uint32_t quietMs) override { device_.Channel.Drain(quietMs); }

 private:
  TFakeDevice& device_;
  TFakeClock& clock_;
};

class TFakeAccess final : public IDeviceAccess {
 public:
  explicit TFakeAccess(TFakeClock& clock) : clock_(clock) {}

  std::vector<std::string> FtdiListing;  // serial texts the FTDI listing gives, in order
  bool FtdiListingFails = false;         // the driver library does not answer
  std::map<int32_t, TFakeDevice> Devices;
  test::TFakeComLink Com;

  bool BindFtdi() override { return true; }
  bool BindUsb() override { return true; }
  bool FtdiBound() const override { return true; }
  bool UsbBound() const override { return true; }
  bool EnumFtdiDevices(TDevList& list, ILog&) override {
    if (FtdiListingFails) return false;
    for (const std::string& serial : FtdiListing)
      list.push_back(std::make_unique<TDevEntry>(serial, -1, ckFtdi));
    return true;
  }
  bool EnumUsbDevices(TDevList&, ILog&) override { return true; }
  std::unique_ptr<IChannel> ChannelFor(TDevEntry& entry) override {
    return std::make_unique<TScriptedLink>(Devices[entry.SerialNumber], clock_);
  }
  IComRawLink& ComRaw() override { return Com; }
  void CloseComIfIdle() override {}
  bool SetChangeHook(void (*)(void*), void*) override { return false; }

 private:
  TFakeClock& clock_;
};

// A request as the tests name it: the text of a text command; "#code" for a frame that names no
// sector; "#code s<sector> @<address, hex>" for an erase or a write.
inline std::string Describe(const TBytes& sent) {
  const bool text = !sent.empty() && std::all_of(sent.begin(), sent.end(),
                                                 [](uint8_t b) { return std::isprint(b) != 0; });
  if (text || sent.size() < kFrameHeaderSize) return std::string(sent.begin(), sent.end());
  const TFrameHeader h = ReadHeader(sent.data());
  // fmt, not "#" + std::to_string(...): GCC 12 at -O3 takes that for an overlapping memcpy
  // inside std::string (-Wrestrict).
  if (h.Sector == kNoSector && h.Address == 0) return fmt::format("#{}", h.Code);
  return fmt::format("#{} s{} @{:X}", h.Code, h.Sector, h.Address);
}

inline std::vector<std::string> Requests(const TFakeChannel& channel) {
  std::vector<std::string> out;
  for (const TBytes& sent : channel.Sent) out.push_back(Describe(sent));
  return out;
}

// A log line as the tables write it: "E " error, "S " success, "  " normal, then the text.
inline std::string Line(const TLogLine& line) {
  const char* kind = line.Kind == lkError ? "E " : line.Kind == lkSuccess ? "S " : "  ";
  return kind + line.Text;
}

// An accepted text reply (commands 4, 5) and a processor id reply (command 10).
inline TBytes TextReply(std::string_view text) {
  const TBytes payload = test::TextBytes(text);
  return test::ReplyFrame(static_cast<uint16_t>(kFrameHeaderSize + payload.size()),
                          kFrameHeaderSize, rcAccepted, kNoSector, 0, payload);
}

inline TBytes IdReply(uint32_t id) {
  TBytes payload(4);
  PutU32(payload.data(), id);
  return test::ReplyFrame(18, kFrameHeaderSize, rcAccepted, kNoSector, 0, payload);
}

}  // namespace vlfw::test
