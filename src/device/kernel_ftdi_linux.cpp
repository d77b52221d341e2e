#include "device/kernel_ftdi.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/dir_watch.h"
#include "platform/environment.h"
#include "platform/open_error.h"
#include "platform/raw_tty.h"
#include "platform/usb_tty_list.h"

namespace vlfw {
namespace {

using namespace d2xx;

constexpr const char* kDefaultSysfsRoot = "/sys";
constexpr const char* kDefaultDevRoot = "/dev";
constexpr ULONG kFlagOpened = 1;
constexpr ULONG kFlagHighSpeed = 2;
constexpr ULONG kTypeUnknown = 3;

// D2XX device types by USB product identifier.
struct TChipType {
  uint16_t Product;
  ULONG Type;
  bool HighSpeed;
};
constexpr TChipType kChipTypes[] = {
    {0x6001, 5, false},  // FT232R
    {0x6010, 6, true},   // FT2232H
    {0x6011, 7, true},   // FT4232H
    {0x6014, 8, true},   // FT232H
    {0x6015, 9, false},  // FT-X series
};

struct THandle {
  TRawTty Tty;
  std::string TtyName;
  uint32_t ReadTimeoutMs = 0;
  uint32_t WriteTimeoutMs = 0;
};

// Process-wide state of the backend: its roots, the list the last FT_CreateDeviceInfoList made,
// and the handles it gave out (so that a stale or foreign handle is refused, not dereferenced).
struct TState {
  std::mutex Mu;
  std::string SysfsRoot = kDefaultSysfsRoot;
  std::string DevRoot = kDefaultDevRoot;
  std::vector<FT_DEVICE_LIST_INFO_NODE> Nodes;
  std::unordered_set<THandle*> Handles;
  // Plug and unplug in a tree of the tests or the virtual tracker (real sysfs gives no inotify
  // events; udev reports those). Replaced under WatchMu, never under Mu.
  std::mutex WatchMu;
  std::unique_ptr<TDirWatch> Watch;
};
TState& State() {
  static TState* state = new TState;  // outlives threads still closing at exit
  return *state;
}

template <size_t N>
void CopyText(char (&out)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

// The location D2XX would report: the bus in the top byte, then one nibble per port number of
// the path from the root hub.
DWORD Location(const TUsbTty& tty) {
  DWORD location = std::min<uint32_t>(tty.Bus, 0xFF) << 24;
  int shift = 20;
  uint32_t port = 0;
  bool any = false;
  for (char c : tty.PortPath + ".") {
    if (c >= '0' && c <= '9') {
      port = std::min<uint32_t>(port * 10 + static_cast<uint32_t>(c - '0'), 0xF);
      any = true;
    } else if (any && shift >= 0) {
      location |= port << shift;
      shift -= 4;
      port = 0;
      any = false;
    }
  }
  return location;
}

std::pair<std::string, std::string> RootsNow() {
  TState& s = State();
  std::lock_guard lock(s.Mu);
  return {s.SysfsRoot, s.DevRoot};
}

THandle* Live(FT_HANDLE handle) {
  TState& s = State();
  std::lock_guard lock(s.Mu);
  auto it = s.Handles.find(static_cast<THandle*>(handle));
  return it == s.Handles.end() ? nullptr : *it;
}

FT_STATUS Status(TRawTty::TStatus status) {
  switch (status) {
    case TRawTty::kOk:
      return FT_OK;
    case TRawTty::kGone:
      return FT_IO_ERROR;
    case TRawTty::kNotOpen:
      return FT_INVALID_HANDLE;
  }
  return FT_OTHER_ERROR;
}

struct TKernelNode {
  FT_DEVICE_LIST_INFO_NODE Node;
  std::string Tty;
};

// One D2XX list node per tty that has a product string, with the tty's name, in the listing's
// order.
std::vector<TKernelNode> Nodes(const std::vector<TUsbTty>& ttys) {
  std::vector<TKernelNode> nodes;
  nodes.reserve(ttys.size());
  for (const TUsbTty& tty : ttys) {
    // D2XX gives an empty description to a device not yet ready, and the listing waits for it;
    // a tty without a product string never gets one and is never a tracker, so it is left out.
    if (tty.ProductText.empty()) continue;
    // A chip with several interfaces: known from the device, or seen in the listing.
    size_t sibling = 0, siblings = 0;
    for (const TUsbTty& other : ttys) {
      if (other.UsbDevice != tty.UsbDevice) continue;
      if (&other == &tty) sibling = siblings;
      ++siblings;
    }
    const bool several = tty.InterfaceCount > 1 || (!tty.UsbDevice.empty() && siblings > 1);
    std::string description = tty.ProductText, serial = tty.SerialText;
    if (several) {
      const size_t index = tty.Interface >= 0 && tty.Interface < 26
                               ? static_cast<size_t>(tty.Interface)
                               : std::min<size_t>(sibling, 25);
      const char letter = static_cast<char>('A' + index);
      description += std::string(" ") + letter;
      serial += letter;
    }
    FT_DEVICE_LIST_INFO_NODE node{};
    const auto chip = std::find_if(std::begin(kChipTypes), std::end(kChipTypes),
                                   [&](const TChipType& c) { return c.Product == tty.Product; });
    node.Type = chip != std::end(kChipTypes) ? chip->Type : kTypeUnknown;
    node.Flags = chip != std::end(kChipTypes) && chip->HighSpeed ? kFlagHighSpeed : 0;
    node.ID = static_cast<ULONG>(tty.Vendor) << 16 | tty.Product;
    node.LocId = Location(tty);
    CopyText(node.SerialNumber, serial);
    CopyText(node.Description, description);
    nodes.push_back({node, tty.Name});
  }
  return nodes;
}

// The functions have the D2XX shapes, so they sit in the library's slots like its own.
extern "C" {

FT_STATUS KernelCreateDeviceInfoList(DWORD* numDevs) {
  if (numDevs == nullptr) return FT_INVALID_PARAMETER;
  const std::vector<TKernelNode> nodes = Nodes(ListUsbTtys(RootsNow().first, kFtdiKernelDriver));
  TState& s = State();
  std::lock_guard lock(s.Mu);
  s.Nodes.clear();
  for (TKernelNode node : nodes) {
    for (THandle* h : s.Handles) {
      if (h->TtyName != node.Tty) continue;
      node.Node.Flags |= kFlagOpened;
      node.Node.ftHandle = h;
    }
    s.Nodes.push_back(node.Node);
  }
  *numDevs = static_cast<DWORD>(s.Nodes.size());
  return FT_OK;
}

// Fills at most *numDevs nodes (the caller's room) from the list made last.
FT_STATUS KernelGetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, DWORD* numDevs) {
  if (list == nullptr || numDevs == nullptr) return FT_INVALID_PARAMETER;
  TState& s = State();
  std::lock_guard lock(s.Mu);
  const size_t n = std::min<size_t>(*numDevs, s.Nodes.size());
  std::copy_n(s.Nodes.begin(), n, list);
  *numDevs = static_cast<DWORD>(n);
  return FT_OK;
}

FT_STATUS KernelOpenEx(void* arg, DWORD flags, FT_HANDLE* handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = nullptr;
  if (arg == nullptr || flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
  constexpr size_t kMaxSerial = 64;
  const char* text = static_cast<const char*>(arg);
  const std::string_view serial(text, strnlen(text, kMaxSerial));
  if (serial.empty() || serial.size() == kMaxSerial) return FT_DEVICE_NOT_FOUND;

  // The tty is looked up now: its number changes when the device re-enumerates.
  const auto [sysfsRoot, devRoot] = RootsNow();
  for (const TKernelNode& node : Nodes(ListUsbTtys(sysfsRoot, kFtdiKernelDriver))) {
    if (std::string_view(node.Node.SerialNumber) != serial) continue;
    auto h = std::make_unique<THandle>();
    h->TtyName = node.Tty;
    int error = 0;
    if (!h->Tty.Open(devRoot + "/" + h->TtyName, &error)) {
      // As the D2XX library: "not opened" is what another program holding the device gives.
      const TOpenFailure why = OpenErrorFromSystem(error).Kind;
      return why == ofInUse     ? FT_DEVICE_NOT_OPENED
             : why == ofMissing ? FT_DEVICE_NOT_FOUND
                                : FT_OTHER_ERROR;
    }
    TState& s = State();
    std::lock_guard lock(s.Mu);
    *handle = h.get();
    s.Handles.insert(h.release());
    return FT_OK;
  }
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS KernelClose(FT_HANDLE handle) {
  THandle* h = nullptr;
  {
    TState& s = State();
    std::lock_guard lock(s.Mu);
    auto it = s.Handles.find(static_cast<THandle*>(handle));
    if (it == s.Handles.end()) return FT_INVALID_HANDLE;
    h = *it;
    s.Handles.erase(it);
  }
  delete h;  // closes the tty
  return FT_OK;
}

FT_STATUS KernelSetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
  THandle* h = Live(handle);
  if (h == nullptr) return FT_INVALID_HANDLE;
  h->ReadTimeoutMs = readTimeout;
  h->WriteTimeoutMs = writeTimeout;
  return FT_OK;
}

FT_STATUS KernelGetStatus(FT_HANDLE handle, DWORD* rxBytes, DWORD* txBytes, DWORD* eventStatus) {
  if (rxBytes == nullptr || txBytes == nullptr || eventStatus == nullptr) {
    return FT_INVALID_PARAMETER;
  }
  *rxBytes = *txBytes = *eventStatus = 0;
  THandle* h = Live(handle);
  if (h == nullptr) return FT_INVALID_HANDLE;
  uint32_t queued = 0;
  const FT_STATUS status = Status(h->Tty.Queued(queued));
  *rxBytes = queued;
  return status;
}

void KernelWaitForBytes(FT_HANDLE handle, uint32_t timeoutUs) {
  if (THandle* h = Live(handle)) h->Tty.WaitReadable(timeoutUs);
}

FT_STATUS KernelRead(FT_HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesReturned) {
  if (bytesReturned == nullptr) return FT_INVALID_PARAMETER;
  *bytesReturned = 0;
  if (buffer == nullptr && bytesToRead > 0) return FT_INVALID_PARAMETER;
  THandle* h = Live(handle);
  if (h == nullptr) return FT_INVALID_HANDLE;
  size_t got = 0;
  const FT_STATUS status =
      Status(h->Tty.Read(static_cast<uint8_t*>(buffer), bytesToRead, h->ReadTimeoutMs, got));
  *bytesReturned = static_cast<DWORD>(got);
  return status;
}

FT_STATUS KernelWrite(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
  if (bytesWritten == nullptr) return FT_INVALID_PARAMETER;
  *bytesWritten = 0;
  if (buffer == nullptr && bytesToWrite > 0) return FT_INVALID_PARAMETER;
  THandle* h = Live(handle);
  if (h == nullptr) return FT_INVALID_HANDLE;
  size_t done = 0;
  const FT_STATUS status = Status(
      h->Tty.Write(static_cast<const uint8_t*>(buffer), bytesToWrite, h->WriteTimeoutMs, done));
  *bytesWritten = static_cast<DWORD>(done);
  return status;
}

// The plug-event hook of the simulated libraries, for trees that are not the system's.
void KernelSetChangeCallback(void (*callback)(void*), void* context) {
  TState& s = State();
  std::lock_guard lock(s.WatchMu);
  s.Watch.reset();  // joins: the old callback is no longer running
  const std::string root = RootsNow().first;
  if (callback == nullptr || root == kDefaultSysfsRoot) return;
  s.Watch =
      std::make_unique<TDirWatch>(root + "/class/tty", [callback, context] { callback(context); });
}

FT_STATUS KernelResetDevice(FT_HANDLE handle) {
  THandle* h = Live(handle);
  if (h == nullptr) return FT_INVALID_HANDLE;
  return Status(h->Tty.Discard());
}

}  // extern "C"

}  // namespace

std::unique_ptr<TFtdiLibrary> MakeKernelFtdiLibrary(const std::string& sysfsRoot,
                                                    const std::string& devRoot) {
  {
    TState& s = State();
    std::lock_guard lock(s.Mu);
    s.SysfsRoot = sysfsRoot;
    s.DevRoot = devRoot;
  }
  auto lib = std::make_unique<TFtdiLibrary>();
  lib->Backend = kKernelFtdiBackend;
  lib->FT_Close = KernelClose;
  lib->FT_ResetDevice = KernelResetDevice;
  lib->FT_Read = KernelRead;
  lib->FT_Write = KernelWrite;
  lib->FT_SetTimeouts = KernelSetTimeouts;
  lib->FT_GetStatus = KernelGetStatus;
  lib->FT_CreateDeviceInfoList = KernelCreateDeviceInfoList;
  lib->FT_GetDeviceInfoList = KernelGetDeviceInfoList;
  lib->FT_OpenEx = KernelOpenEx;
  lib->SetChangeCallback = KernelSetChangeCallback;
  lib->WaitForBytes = KernelWaitForBytes;
  return lib;
}

std::unique_ptr<TFtdiLibrary> MakeKernelFtdiLibrary() {
  return MakeKernelFtdiLibrary(EnvironmentOr(kSysfsRootEnv, "/sys"),
                               EnvironmentOr(kDevRootEnv, "/dev"));
}

}  // namespace vlfw
