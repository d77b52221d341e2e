/*
 * Runs one scan pass on a worker thread. Execute lists devices: the COM port when one is needed,
 * else the FTDI and USB listings. It hands the new records to Reconcile, which matches them
 * against the known list under the shared device lock. Then it opens each new device in turn to
 * read its versions and, where the options allow, send it to its bootloader. Results stay in
 * public fields such as NewDevices, Listed, Unlisted and DeviceErrors for the callback given to
 * Start. An exception in listing is logged and still lets the pass reconcile what it found.
 */
#include "device/read_version.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "protocol/app_requests.h"
#include "protocol/com_requests.h"
#include "protocol/commands.h"

namespace vlfw {
namespace {

// How long a COM device told to start its bootloader is given before it is identified.
constexpr uint32_t kComSettleMs = 3000;

// Gives the message of a std::exception, or an empty text for anything else that was thrown.
std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// Closes the channel however the identification of a device ends.
class TOpenChannel {
 public:
  explicit TOpenChannel(IChannel& channel) : channel_(channel) {}
  ~TOpenChannel() { channel_.Close(); }
  TOpenChannel(const TOpenChannel&) = delete;
  TOpenChannel& operator=(const TOpenChannel&) = delete;

 private:
  IChannel& channel_;
};

}  // namespace

// In-use gets the fixed message that another program holds the port. Otherwise the system's own
// text is used, or a generic message when the system gave none.
std::string PortOpenReason(const TOpenError& error) {
  if (error.Kind == ofInUse) return Msg(msDeviceInUse);
  return error.System.empty() ? Msg(msOpenFailed) : error.System;
}

TReadVersion::TReadVersion(IWorkerHost& host, IDeviceAccess& devices, TOptions& options,
                           IClock& clock, TDevList& known, std::mutex& deviceLock,
                           std::function<void(TDevEntry&)> askUpdateToStop)
    : host_(host),
      devices_(devices),
      options_(options),
      clock_(clock),
      known_(known),
      deviceLock_(deviceLock),
      askUpdateToStop_(std::move(askUpdateToStop)) {}

TReadVersion::~TReadVersion() {
  // Joins here so the thread never runs Execute on a destroyed object.
  thread_.Join();
}

void TReadVersion::Start(std::function<void()> onDone) {
  thread_.Start([this] { Execute(); }, std::move(onDone));
}

void TReadVersion::Join() {
  thread_.Join();
}

void TReadVersion::Detach() {
  thread_.Detach();
}

void TReadVersion::Log(TLogKind kind, int32_t device, const std::string& text) {
  host_.SyncLog(kind, device, text);
}

void TReadVersion::Execute() {
  // The results are reset first, so nothing from an earlier Execute on this object carries into
  // this pass.
  ErrorCode = soNone;
  DeviceErrors.clear();
  Listed.clear();
  Unlisted.clear();
  LastResponse = 0;
  startTick_ = clock_.NowMs();
  TWorkerLog log(host_);

  try {
    // A COM pass probes only the configured port. Otherwise each listing that fails records its
    // channel kind in Unlisted, which is passed on to Reconcile.
    if (options_.NeedComPort) {
      ProbeComPort();
    } else {
      if (!options_.DisableFtdi && !devices_.EnumFtdiDevices(NewDevices, log)) {
        Unlisted.push_back(ckFtdi);
      }
      if (!devices_.EnumUsbDevices(NewDevices, log)) Unlisted.push_back(ckUsb);
    }
  } catch (...) {
    Log(lkError, 0, MsgF(msScanException, ErrorText(std::current_exception())));
  }

  // Listed holds every serial the drivers reported, taken before identification drops any records.
  for (const auto& listed : NewDevices) Listed.push_back(listed->SerialNumber);
  const TReconcileResult merged =
      Reconcile(known_, deviceLock_, NewDevices, options_.NeedComPort, askUpdateToStop_, Unlisted);
  // Lines made during the walk are logged only now that DeviceLock is free.
  for (int32_t serial : merged.ConnectedAgain) Log(lkNormal, serial, Msg(msDeviceConnected));
  if (merged.Failed) Log(lkError, 0, MsgF(msScanException, merged.Error));

  try {
    // A device that fails leaves the pass's results; the others are identified and kept.
    for (auto it = NewDevices.begin(); it != NewDevices.end();) {
      if (options_.PassedOver((*it)->SerialNumber)) {
        it = NewDevices.erase(it);
        continue;
      }
      const TScanOutcome code = IdentifyDevice(**it);
      if (code == soNone) {
        ++it;
      } else {
        DeviceErrors.push_back({(*it)->SerialNumber, code});
        it = NewDevices.erase(it);
      }
    }
  } catch (...) {
    Log(lkError, 0, MsgF(msScanException, ErrorText(std::current_exception())));
  }

  // Covers the whole pass, with listing, reconciliation and identification included.
  ElapsedMs = static_cast<int32_t>(clock_.NowMs() - startTick_);
}

void TReadVersion::ProbeComPort() {
  IComRawLink& port = devices_.ComRaw();
  const int32_t serial = ReadSerialNumber(port);
  // A serial of 0 is taken as no answer. The port's open error then tells a port that never opened
  // apart from a device that stayed silent.
  if (serial == 0) {
    // A port that did not open never got the request.
    const TOpenError open = port.OpenError();
    if (open.Kind == ofNone) {
      Log(lkError, 0, Msg(msNoReply));
    } else {
      Unlisted.push_back(ckCom);
      Log(lkError, 0, MsgF(msPortCannotOpen, options_.ComPort(), PortOpenReason(open)));
    }
    return;
  }
  // A device that may not be sent to its bootloader is still recorded, so it is identified while
  // it runs its application.
  if (!options_.MayStartLoader(serial)) {
    NewDevices.push_back(std::make_unique<TDevEntry>(serial, ckCom));
    return;
  }
  // In unattended mode the line names the device; otherwise it is logged without a device number.
  const int32_t about = options_.Unattended ? serial : 0;
  if (!StartBootloader(port)) {
    Log(lkError, about, Msg(msBootloaderStartError));
    return;
  }
  Log(lkSuccess, about, Msg(msBootloaderStarting));
  // The device gets 3 s to restart into its bootloader before its record exists and identification
  // opens it.
  clock_.SleepMs(kComSettleMs);
  NewDevices.push_back(std::make_unique<TDevEntry>(serial, ckCom));
}

TScanOutcome TReadVersion::IdentifyDevice(TDevEntry& entry) {
  // After a successful open, closeAtEnd closes the channel on every return and on every throw.
  std::unique_ptr<IChannel> channel = devices_.ChannelFor(entry);
  if (!channel->Open()) {
    // A second program on the device is no dead device: say which it is.
    if (channel->OpenFailure() == ofInUse) Log(lkError, entry.SerialNumber, Msg(msDeviceInUse));
    return soChannelNotOpened;
  }
  TOpenChannel closeAtEnd(*channel);

  TScanOutcome code = soNone;
  {
    TBlockList blocks;
    TFirmwareVersion image;
    std::string error;
    // The image is loaded on each identification because IsVlbt, which the version requests below
    // depend on, comes from it. When it fails to load, StartAddress is 0 and IsVlbt is false.
    const bool loaded = host_.SyncLoadFirmware(blocks, image, error);
    if (!error.empty()) throw std::runtime_error(error);  // an image block above the limit
    entry.IsVlbt = loaded && image.IsVlbt;
    entry.StartAddress = loaded ? image.StartAddress : 0;
    if (!loaded) code = soImageNotLoaded;
  }

  // A reply to the bootloader's version request means the device is already in its bootloader.
  // Otherwise the application's request is tried, and silence to both gives soNoVersion, even when
  // the image also failed to load.
  if (ReadFirmwareVersion(*channel, entry.IsVlbt, entry.FirmwareVersion)) {
    entry.BootMode = true;
  } else if (!ReadAppVersion(*channel, entry.FirmwareVersion)) {
    code = soNoVersion;
  }

  if (code != soNone) return code;
  // Only a fully successful identification goes on. In its bootloader, the device's bootloader
  // data is read. When not allowed or when it has the version to leave running, nothing is sent.
  // When told before, it is assumed to be restarting. A VLBT device is asked and then read again
  // at once, and a failed read counts as soNoVersion. Any other device is only asked.
  if (entry.BootMode) {
    ReadBootloaderInfo(entry, *channel);
  } else if (!options_.MayStartLoader(entry.SerialNumber) ||
             options_.LeavesRunning(entry.FirmwareVersion.VersionText())) {
    entry.LoaderStarted = false;  // listed only: left running its application
  } else if (entry.StartedBefore) {
    // Told once since it was plugged in; it may still be restarting.
    entry.LoaderStarted = true;
    entry.LoaderStartSent = true;
  } else if (entry.IsVlbt) {
    RequestBootLoader(entry, *channel, true);
    if (ReadFirmwareVersion(*channel, entry.IsVlbt, entry.FirmwareVersion)) {
      entry.BootMode = true;
    } else {
      code = soNoVersion;
    }
  } else {
    RequestBootLoader(entry, *channel, false);
  }
  return code;
}

// The bootloader version is read without checking the result. A missing processor id reply is
// logged, while a reply that did not pass is not; both leave ProcessorId unchanged and set
// ProcessorIdLost.
void TReadVersion::ReadBootloaderInfo(TDevEntry& entry, IChannel& channel) {
  ReadBootloaderVersion(channel, entry.IsVlbt, entry.BootloaderVersion);
  const TProcessorIdReply id = ReadProcessorId(channel, entry.IsVlbt);
  if (id.Status == pisNoReply)
    Log(lkError, options_.Unattended ? entry.SerialNumber : 0, Msg(msNoProcessorIdReply));
  if (id.Status == pisAccepted) entry.ProcessorId = id.ProcessorId;
  entry.ProcessorIdLost = id.Status != pisAccepted;
}

bool TReadVersion::RequestBootLoader(TDevEntry& entry, IChannel& channel, bool nrf) {
  const int32_t serial = entry.SerialNumber;
  Log(lkNormal, serial, Msg(msSendingStartBootloader));
  // LoaderStartSent is set before the request and LoaderStarted only on lssStarted. A device that
  // took the command but gave no proper reply is therefore still treated as possibly restarting.
  entry.LoaderStarted = false;
  entry.LoaderStartSent = true;
  const TLoaderStartReply reply = RequestLoaderStart(channel, nrf, options_.StartLoader);
  switch (reply.Status) {
    case lssStarted:
      Log(lkNormal, serial, Msg(msStartBootloaderDone));
      entry.LoaderStarted = true;
      return true;
    case lssNotSent:
      Log(lkError, serial, Msg(msDriverError));
      break;
    case lssNoReply:
      Log(lkError, serial, Msg(msNoReply));
      break;
    case lssRefused:
      Log(lkError, serial, Msg(msBootloaderError));
      break;
    case lssUnexpected:
      Log(lkError, serial, MsgF(msUnknownReply, reply.Text));
      break;
  }
  // Every status other than lssStarted has logged its own line against the device and returns
  // false.
  return false;
}

}  // namespace vlfw
