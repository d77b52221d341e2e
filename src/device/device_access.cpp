/*
 * Implements IDeviceAccess over one TChannelHub: binding stores the library in the hub, and
 * listing, channels and the COM port all reach the hub. Binding happens lazily on demand and at
 * most once per library, and the simulation hooks are forwarded to whichever bound library exports
 * them.
 */
#include <memory>

#include "device/access.h"
#include "device/channels.h"
#include "device/listing.h"

namespace vlfw {
namespace {

// The driver libraries through dlopen, the termios COM port, and the channel hub over them.
class TSystemDeviceAccess final : public IDeviceAccess {
 public:
  TSystemDeviceAccess(TOptions& options, IClock& clock) : hub_(options, clock) {}

  bool BindFtdi() override {
    // Only binds when nothing is bound, so a failed bind is retried on the next call while a
    // successful one is kept.
    if (hub_.Ftdi() == nullptr) hub_.SetFtdiLibrary(BindFtdiLibrary());
    return FtdiBound();
  }
  bool BindUsb() override {
    if (hub_.Usb() == nullptr) hub_.SetUsbLibrary(BindUsbLibrary());
    return UsbBound();
  }
  bool FtdiBound() const override { return hub_.Ftdi() != nullptr; }
  bool UsbBound() const override { return hub_.Usb() != nullptr; }
  std::string FtdiBackend() const override {
    return hub_.Ftdi() != nullptr ? hub_.Ftdi()->Backend : std::string();
  }

  bool EnumFtdiDevices(TDevList& list, ILog& log) override {
    // An unbound library reaches the lister as a null pointer.
    return vlfw::EnumFtdiDevices(hub_.Ftdi(), hub_.Clock(), log, list);
  }
  bool EnumUsbDevices(TDevList& list, ILog& log) override {
    return vlfw::EnumUsbDevices(hub_.Usb(), log, list);
  }
  std::unique_ptr<IChannel> ChannelFor(TDevEntry& entry) override { return hub_.ChannelFor(entry); }
  IComRawLink& ComRaw() override { return hub_.ComPort(); }
  void CloseComIfIdle() override { hub_.ComPort().CloseIfIdle(); }

  // Registers with both libraries when both export the hook, so either can report a change.
  bool SetChangeHook(void (*callback)(void*), void* context) override {
    bool any = false;
    if (hub_.Ftdi() != nullptr && hub_.Ftdi()->SetChangeCallback != nullptr) {
      hub_.Ftdi()->SetChangeCallback(callback, context);
      any = true;
    }
    if (hub_.Usb() != nullptr && hub_.Usb()->SetChangeCallback != nullptr) {
      hub_.Usb()->SetChangeCallback(callback, context);
      any = true;
    }
    return any;
  }

  std::string RigError() const override {
    // FTDI is asked first; the first non-empty message wins.
    for (vlusb::VlSimRigError_t read : {hub_.Ftdi() != nullptr ? hub_.Ftdi()->RigError : nullptr,
                                        hub_.Usb() != nullptr ? hub_.Usb()->RigError : nullptr}) {
      if (read == nullptr) continue;
      // Zero-filled so the text ends in a terminator even when the library writes none.
      char text[512] = {};
      if (read(text, sizeof text) > 0) return text;
    }
    return {};
  }

 private:
  TChannelHub hub_;
};

}  // namespace

std::unique_ptr<IDeviceAccess> MakeDeviceAccess(TOptions& options, IClock& clock) {
  return std::make_unique<TSystemDeviceAccess>(options, clock);
}

}  // namespace vlfw
