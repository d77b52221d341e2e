/*
 * Builds the per-device channel that routes each call to the COM port, the FTDI channel or the USB
 * channel. The route is fixed by Open and kept until Close, so later calls ignore the COM port's
 * state and the options. Both library channels are built up front for every device; only the
 * chosen one is used.
 */
#include "device/channels.h"

#include <thread>

#include "device/ftdi_channel.h"
#include "device/options.h"
#include "device/usb_channel.h"

namespace vlfw {
namespace {

// roEntry means no open route: calls then fall back to the entry's kind.
enum TRoute : int { roEntry, roFtdi, roUsb, roCom };

class TDeviceChannel final : public IChannel {
 public:
  TDeviceChannel(TChannelHub& hub, TDevEntry& entry)
      : hub_(hub),
        entry_(entry),
        ftdi_(hub.Ftdi(), hub.Clock(), entry),
        usb_(hub.Usb(), hub.Clock(), entry) {}

  ~TDeviceChannel() override {
    if (open_) Close();
  }

  bool Open() override {
    // A second Open within the same group neither reopens nor switches route.
    if (open_) return true;  // already open for this group
    if (hub_.Options().NeedComPort) {
      // The opener's id is stored so that Close, even from another thread, releases the port on
      // that owner's behalf.
      comOwner_ = std::this_thread::get_id();
      open_ = hub_.ComPort().OpenFor(comOwner_);
      // A failed COM open leaves the route at roEntry, so later calls go to a closed library
      // handle and fail.
      route_ = open_ ? roCom : roEntry;
    } else if (entry_.ChannelKind == ckFtdi) {
      open_ = ftdi_.Open();
      route_ = roFtdi;
    } else {
      open_ = usb_.Open();
      route_ = roUsb;
    }
    return open_;
  }

  TOpenFailure OpenFailure() const override {
    // Takes the reason from the same choice Open made, so it matches the failed attempt.
    if (hub_.Options().NeedComPort) return hub_.ComPort().OpenError().Kind;
    return entry_.ChannelKind == ckFtdi ? ftdi_.OpenFailure() : usb_.OpenFailure();
  }

  void Close() override {
    if (route_ == roCom) {
      hub_.ComPort().CloseFor(comOwner_);
    } else {
      ByKind().Close();
    }
    open_ = false;
    // Clearing the route sends any call after Close to the entry's kind rather than the COM port.
    route_ = roEntry;
  }

  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    if (route_ == roCom) return hub_.ComPort().WriteFor(comOwner_, data, count, written, false);
    return ByKind().Write(data, count, written);
  }

  bool Send(const uint8_t* data, uint32_t count) override {
    if (route_ == roCom) return hub_.ComPort().SendFor(comOwner_, data, count);
    return ByKind().Send(data, count);
  }

  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) override {
    if (route_ == roCom) {
      return hub_.ComPort().ReadFor(comOwner_, buffer, capacity, timeoutMs, false);
    }
    return ByKind().Read(buffer, capacity, timeoutMs);
  }

  void Drain(uint32_t quietMs) override {
    if (route_ == roCom) {
      hub_.ComPort().DrainFor(comOwner_, quietMs);
    } else {
      ByKind().Drain(quietMs);
    }
  }

 private:
  // The library route: the one the open chose, else the entry's kind.
  IChannel& ByKind() {
    if (route_ == roFtdi) return ftdi_;
    if (route_ == roUsb) return usb_;
    // Example: for a ckFtdi entry that was never opened, Write reaches ftdi_ and fails on its
    // closed handle.
    return entry_.ChannelKind == ckFtdi ? static_cast<IChannel&>(ftdi_) : usb_;
  }

  TChannelHub& hub_;
  TDevEntry& entry_;
  TFtdiChannel ftdi_;
  TUsbChannel usb_;
  TRoute route_ = roEntry;
  bool open_ = false;
  TComPort::TOwner comOwner_{};
};

}  // namespace

std::unique_ptr<IChannel> TChannelHub::ChannelFor(TDevEntry& entry) {
  return std::make_unique<TDeviceChannel>(*this, entry);
}

}  // namespace vlfw
