#pragma once
#include <memory>
#include <utility>

#include "device/bindings.h"
#include "device/com_port.h"
#include "device/entry.h"
#include "protocol/channel.h"

namespace vlfw {

class IClock;
struct TOptions;

// Where device exchanges go: holds the bound driver libraries, the options, the clock and the
// program's one COM port, and hands out a channel per device entry.
//
// A channel chooses its route when it opens: the COM port when NeedComPort is set, else FTDI for
// a ckFtdi entry, else the USB library. Close, write, send and read then follow that route, not
// whether the COM port happens to be open: the port may be open for another device's exchange
// on another thread, and must not steer this device's I/O. Before an open (or after a failed
// one) they go by the entry's kind, so they fail quietly on a closed handle.
class TChannelHub {
 public:
  TChannelHub(const TOptions& options, IClock& clock)
      : options_(options), clock_(clock), com_(options, clock) {}
  TChannelHub(const TChannelHub&) = delete;
  TChannelHub& operator=(const TChannelHub&) = delete;

  // Binding happens on the main thread before any worker thread exists; workers only read.
  void SetFtdiLibrary(std::unique_ptr<TFtdiLibrary> lib) { ftdi_ = std::move(lib); }
  void SetUsbLibrary(std::unique_ptr<TUsbLibrary> lib) { usb_ = std::move(lib); }
  const TFtdiLibrary* Ftdi() const { return ftdi_.get(); }
  const TUsbLibrary* Usb() const { return usb_.get(); }

  // A channel for one device's group of requests (open ... close), used by one thread. It must
  // not outlive the hub or the entry; destroying it closes what it still has open.
  std::unique_ptr<IChannel> ChannelFor(TDevEntry& entry);

  // The COM port: the raw link of the envelope-only requests, and CloseIfIdle() for the end of a
  // scan.
  TComPort& ComPort() { return com_; }
  IClock& Clock() { return clock_; }
  const TOptions& Options() const { return options_; }

 private:
  const TOptions& options_;
  IClock& clock_;
  std::unique_ptr<TFtdiLibrary> ftdi_;
  std::unique_ptr<TUsbLibrary> usb_;
  TComPort com_;
};

}  // namespace vlfw
