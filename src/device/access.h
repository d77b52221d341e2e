#pragma once
#include <memory>
#include <string>

#include "device/options.h"
#include "device/registry.h"
#include "log/log.h"
#include "platform/clock.h"
#include "protocol/channel.h"

namespace vlfw {

// Everything the workers need to reach devices: the two bound driver libraries, their listings,
// the one COM port and a channel for any device record.
class IDeviceAccess {
 public:
  virtual ~IDeviceAccess() = default;
  virtual bool BindFtdi() = 0;  // no-op when already bound; true when bound
  virtual bool BindUsb() = 0;
  virtual bool FtdiBound() const = 0;
  virtual bool UsbBound() const = 0;
  // What serves FTDI devices (the D2XX library's path, or the kernel driver); empty when unbound.
  virtual std::string FtdiBackend() const { return {}; }
  // Append one new record per device found; false when the listing failed (logged, message 37).
  virtual bool EnumFtdiDevices(TDevList& list, ILog& log) = 0;
  virtual bool EnumUsbDevices(TDevList& list, ILog& log) = 0;
  // The channel of a device record, dispatched by the options and the record's kind.
  virtual std::unique_ptr<IChannel> ChannelFor(TDevEntry& entry) = 0;
  // The COM port's raw access for the envelope-only requests.
  virtual IComRawLink& ComRaw() = 0;
  // Closes the COM port unless a thread owns it (end of a scan).
  virtual void CloseComIfIdle() = 0;
  // Registers the simulated libraries' plug/unplug hook; false when neither library has one.
  virtual bool SetChangeHook(void (*callback)(void* context), void* context) = 0;
  // Why the simulated libraries' rig (VLFW_SIM) could not be loaded; empty otherwise.
  virtual std::string RigError() const { return {}; }
};

// The real thing: the driver libraries bound at run time (dlopen, LoadLibraryW on Windows), the
// system's COM port.
std::unique_ptr<IDeviceAccess> MakeDeviceAccess(TOptions& options, IClock& clock);

}  // namespace vlfw
