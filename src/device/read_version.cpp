#include "device/read_version.h"

#include <cstring>
#include <exception>
#include <string_view>

#include "protocol/com_requests.h"
#include "protocol/commands.h"

namespace vlfw {
namespace {

constexpr uint32_t kComSettleMs = 3000;
constexpr uint32_t kVersionReplyCapacity = 100;
constexpr uint32_t kVersionReplyTimeoutMs = 2000;
constexpr int kVersionAttempts = 4;
constexpr size_t kMinVersionReply = 8;
constexpr uint32_t kStartReplyCapacity = 1024;
constexpr uint32_t kStartReplyTimeoutMs = 1000;
constexpr uint32_t kNrfStartReplyTimeoutMs = 3000;

bool StartsWith(const uint8_t* bytes, uint32_t count, std::string_view prefix) {
  return count >= prefix.size() && std::memcmp(bytes, prefix.data(), prefix.size()) == 0;
}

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

TReadVersion::TReadVersion(IWorkerHost& host, TDeviceAccess& devices, TOptions& options,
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
  if (thread_.joinable()) thread_.join();
}

void TReadVersion::Start(std::function<void()> onDone) {
  thread_ = std::thread([this, onDone = std::move(onDone)] {
    Execute();
    onDone();
  });
}

void TReadVersion::Join() {
  if (thread_.joinable()) thread_.join();
}

void TReadVersion::Detach() {
  if (thread_.joinable()) thread_.detach();
}

void TReadVersion::Log(TLogKind kind, int32_t device, const std::string& text) {
  host_.SyncLog(kind, device, text);
}

void TReadVersion::Execute() {
  ErrorCode = 0;
  DeviceErrors.clear();
  LastResponse = 0;
  startTick_ = clock_.NowMs();
  TWorkerLog log(host_);

  try {
    if (options_.NeedComPort) {
      ProbeComPort();
    } else {
      if (!options_.DisableFtdi) devices_.EnumFtdiDevices(NewDevices, log);
      devices_.EnumUsbDevices(NewDevices, log);
    }
  } catch (...) {
    Log(lkError, 0, MsgF(36, ErrorText(std::current_exception())));
  }

  const TReconcileResult merged =
      Reconcile(known_, deviceLock_, NewDevices, options_.NeedComPort, askUpdateToStop_);
  // Lines made during the walk are logged only now that DeviceLock is free.
  for (int32_t serial : merged.ConnectedAgain) Log(lkNormal, serial, Msg(7));
  if (merged.Failed) Log(lkError, 0, MsgF(36, merged.Error));

  try {
    // A device that fails leaves the pass's results; the others are identified and kept.
    for (auto it = NewDevices.begin(); it != NewDevices.end();) {
      const int32_t code = IdentifyDevice(**it);
      if (code == 0) {
        ++it;
      } else {
        DeviceErrors.push_back({(*it)->SerialNumber, code});
        it = NewDevices.erase(it);
      }
    }
  } catch (...) {
    Log(lkError, 0, MsgF(36, ErrorText(std::current_exception())));
  }

  ElapsedMs = static_cast<int32_t>(clock_.NowMs() - startTick_);
}

void TReadVersion::ProbeComPort() {
  IComRawLink& port = devices_.ComRaw();
  const int32_t serial = ReadSerialNumber(port);
  if (serial == 0) {
    Log(lkError, 0, Msg(43));
    return;
  }
  if (!options_.MayStartLoader(serial)) {
    NewDevices.push_back(std::make_unique<TDevEntry>(serial, ckCom));
    return;
  }
  const int32_t about = options_.Unattended ? serial : 0;
  if (!StartBootloader(port)) {
    Log(lkError, about, Msg(80));
    return;
  }
  Log(lkSuccess, about, Msg(78));
  clock_.SleepMs(kComSettleMs);
  NewDevices.push_back(std::make_unique<TDevEntry>(serial, ckCom));
}

int32_t TReadVersion::IdentifyDevice(TDevEntry& entry) {
  std::unique_ptr<IChannel> channel = devices_.ChannelFor(entry);
  if (!channel->Open()) return 7;
  TOpenChannel closeAtEnd(*channel);

  int32_t code = 0;
  {
    TBlockList blocks;
    TFirmwareVersion image;
    std::string error;
    const bool loaded = host_.SyncLoadFirmware(blocks, image, error);
    if (!error.empty()) throw std::runtime_error(error);  // an image block above the limit
    entry.IsVlbt = loaded && image.IsVlbt;
    entry.StartAddress = loaded ? image.StartAddress : 0;
    if (!loaded) code = 1;
  }

  if (ReadFirmwareVersion(*channel, entry.IsVlbt, entry.FirmwareVersion)) {
    entry.BootMode = true;
  } else if (!ReadVersionText(entry, *channel)) {
    code = 8;
  }

  if (code != 0) return code;
  if (entry.BootMode) {
    ReadBootloaderInfo(entry, *channel);
  } else if (!options_.MayStartLoader(entry.SerialNumber)) {
    entry.LoaderStarted = false;  // listed only: left running its application
  } else if (entry.IsVlbt) {
    RequestBootLoader(entry, *channel, true);
    if (ReadFirmwareVersion(*channel, entry.IsVlbt, entry.FirmwareVersion)) {
      entry.BootMode = true;
    } else {
      code = 8;
    }
  } else {
    RequestBootLoader(entry, *channel, false);
  }
  return code;
}

bool TReadVersion::ReadVersionText(TDevEntry& entry, IChannel& channel) {
  static constexpr std::string_view kCommand = "FL_READ_VERSION$";
  for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
    channel.Send(reinterpret_cast<const uint8_t*>(kCommand.data()),
                 static_cast<uint32_t>(kCommand.size()));
    uint8_t reply[kVersionReplyCapacity] = {};
    const uint32_t n = channel.Read(reply, sizeof reply, kVersionReplyTimeoutMs);
    if (n >= kMinVersionReply) {
      entry.FirmwareVersion.Parse(std::string_view(reinterpret_cast<const char*>(reply),
                                                   std::min<uint32_t>(n, sizeof reply)));
      if (entry.FirmwareVersion.Version != 0) return true;
    }
  }
  return false;
}

void TReadVersion::ReadBootloaderInfo(TDevEntry& entry, IChannel& channel) {
  ReadBootloaderVersion(channel, entry.IsVlbt, entry.BootloaderVersion);
  const TProcessorIdReply id = ReadProcessorId(channel, entry.IsVlbt);
  if (id.Status == pisNoReply) Log(lkError, options_.Unattended ? entry.SerialNumber : 0, Msg(38));
  if (id.Status == pisAccepted) entry.ProcessorId = id.ProcessorId;
}

bool TReadVersion::RequestBootLoader(TDevEntry& entry, IChannel& channel, bool nrf) {
  const int32_t serial = entry.SerialNumber;
  Log(lkNormal, serial, Msg(39));
  const std::string command =
      nrf ? std::string("START_NRF_BOOT_LOADER")
          : fmt::format("START_BOOT_LOADER={}", options_.StartLoader ? 1 : 0);
  entry.LoaderStarted = false;
  if (!channel.Send(reinterpret_cast<const uint8_t*>(command.data()),
                    static_cast<uint32_t>(command.size()))) {
    Log(lkError, serial, Msg(37));
    return false;
  }
  uint8_t reply[kStartReplyCapacity];
  const uint32_t n = std::min<uint32_t>(
      channel.Read(reply, sizeof reply, nrf ? kNrfStartReplyTimeoutMs : kStartReplyTimeoutMs),
      sizeof reply);
  if (n == 0) {
    Log(lkError, serial, Msg(43));
    return false;
  }
  if (StartsWith(reply, n, "STARTED")) {
    Log(lkNormal, serial, Msg(40));
    entry.LoaderStarted = true;
    return true;
  }
  if (StartsWith(reply, n, "START ERROR")) {
    Log(lkError, serial, Msg(41));
  } else {
    const std::string_view text(reinterpret_cast<const char*>(reply), n);
    Log(lkError, serial, MsgF(42, std::string(text.substr(0, text.find('\0')))));
  }
  return false;
}

}  // namespace vlfw
