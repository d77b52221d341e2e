#pragma once
// Driver libraries that bind as told and list no device, and a COM port that never opens: the
// window's surroundings with nothing plugged in, for its tests and its benchmark.
#include <atomic>
#include <cstdint>
#include <memory>

#include "device/access.h"
#include "protocol/channel.h"

namespace vlfw::test {

class TNoComPort final : public IComRawLink {
 public:
  bool Open() override { return false; }
  void Close() override {}
  bool WriteRaw(const uint8_t*, uint32_t, uint32_t&) override { return false; }
  uint32_t ReadRaw(uint8_t*, uint32_t, uint32_t) override { return 0; }
  void Drain(uint32_t) override {}
};

class TNoDevices final : public IDeviceAccess {
 public:
  explicit TNoDevices(bool ftdi = true, bool usb = true) : ftdi_(ftdi), usb_(usb) {}
  bool BindFtdi() override { return ftdiBound_ = ftdi_; }
  bool BindUsb() override { return usbBound_ = usb_; }
  bool FtdiBound() const override { return ftdiBound_; }
  bool UsbBound() const override { return usbBound_; }
  bool EnumFtdiDevices(TDevList&, ILog&) override { return true; }
  bool EnumUsbDevices(TDevList&, ILog&) override {
    if (!usbBound_) ++ListingsUnbound;
    ++Listings;
    return true;
  }
  std::unique_ptr<IChannel> ChannelFor(TDevEntry&) override { return nullptr; }
  IComRawLink& ComRaw() override { return com_; }
  void CloseComIfIdle() override {}
  bool SetChangeHook(void (*)(void*), void*) override { return false; }

  std::atomic<int> Listings{0};
  std::atomic<int> ListingsUnbound{0};  // a listing before the libraries were bound

 private:
  bool ftdi_;
  bool usb_;
  std::atomic<bool> ftdiBound_{false};
  std::atomic<bool> usbBound_{false};
  TNoComPort com_;
};

}  // namespace vlfw::test
