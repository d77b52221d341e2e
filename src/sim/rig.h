#pragma once
// The rig: which virtual trackers exist, how they behave and where they leave their flash and
// transcripts. The hosts read it from the file named by VLFW_SIM; tests build one in C++, write
// it with WriteRig, and read the results back with ReadFlash and ReadTranscript.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/sim_layouts.h"

namespace vlfw::sim {

enum TSimChannel : uint8_t { scFtdi, scUsb, scCom };
enum TSimMode : uint8_t { smApplication, smBootloader };

// Keys of TSimFaults::Only besides frame command codes.
inline constexpr int kFaultText = -1;      // text commands of application mode
inline constexpr int kFaultEnvelope = -2;  // the COM envelope requests (serial number, start)

struct TSimFaults {
  // Per-request faults; they hit the requests named in `Only` (all when empty), and only the
  // first `Times` of them (all when 0).
  bool Silent = false;                 // the request is lost: no effect, no reply
  uint32_t DelayMs = 0;                // the reply comes this much later
  int32_t CorruptByte = -1;            // this byte of the reply (modulo its length) is inverted
  uint32_t SplitMs = 0;                // the reply comes in two halves this far apart
  bool WrongSector = false;            // erase/write replies echo another sector
  bool WrongAddress = false;           // erase/write replies echo another address
  std::optional<uint16_t> EraseReply;  // erase answers this and changes nothing
  std::optional<uint16_t> WriteReply;  // write answers this and changes nothing
  std::vector<int> Only;
  uint32_t Times = 0;
  // Device faults.
  uint32_t UnplugAfterParts = 0;          // gone for good after answering this many parts
  uint32_t EmptyDescriptionListings = 0;  // FTDI: the first K listings show no description
  bool Garbage = false;                   // sends bytes without end and answers nothing
  bool StaysAfterStart = false;           // answers the start command and stays where it runs
  bool StartReplyLost = false;            // restarts on the start command; its answer never comes
};

struct TSimDevice {
  TSimChannel Channel = scFtdi;
  std::string Serial = "1000";  // the serial number as the listing shows it; any text
  std::string Description = "Velistrom";
  uint16_t UsbId = 0;  // USB library's device identifier; 0: assigned when the rig loads
  TSimMode Mode = smBootloader;
  std::string Firmware = "VLKS-8.50";  // empty: no application ("Unknown")
  std::string Bootloader = "BSQA-1.04";
  std::string AfterUpdate;  // version after an update that sent no compatibility text
  uint32_t ProcessorId = 0x26013F37;
  std::optional<char> Layout;  // overrides the layout the processor identifier gives
  std::optional<int> FirstSector;
  std::optional<int> LastSector;
  uint16_t EraseCode = 0;    // 1 (codes 1/2) or 6 (codes 6/7); 0: by processor identifier
  uint16_t Compat = 0x80;    // reply to command 14
  uint16_t SdCompat = 0x80;  // reply to command 15
  bool Locked = false;
  std::vector<int> ProtectedSectors;
  std::optional<std::string> StartReply = std::string("STARTED\r\n");  // nullopt: silence
  uint32_t ReenumerateMs = 300;
  uint32_t EraseMs = 0;              // time an erase takes before its reply
  uint32_t WriteMs = 0;              // time a part takes before its reply
  std::optional<uint8_t> FlashFill;  // initial flash byte; nullopt: an old-firmware pattern
  // Hot-plug, in ms from when the host loaded the device: on the bus from ArriveAfterMs, off it
  // at LeaveAfterMs (0: never), and with ReplugAfterMs (needs LeaveAfterMs) back that long after
  // each leaving, staying as long as the first time, again and again.
  uint32_t ArriveAfterMs = 0;
  uint32_t LeaveAfterMs = 0;
  uint32_t ReplugAfterMs = 0;
  TSimFaults Faults;
};

// A driver library that stops answering for a while, as one whose driver went away does:
// listings, opens and calls on open handles fail from FromMs (after the load) for ForMs.
struct TSimOutage {
  TSimChannel Channel = scFtdi;  // ftdi or usb
  uint32_t FromMs = 0;
  uint32_t ForMs = 0;
};

struct TSimRig {
  std::string Output;  // folder for flash images and transcripts; empty: none are kept
  std::vector<TSimDevice> Devices;
  std::vector<TSimOutage> Outages = {};
};

const char* ChannelName(TSimChannel channel);

}  // namespace vlfw::sim

// The rig's file format, the layout a device gets and the files it leaves.
#include "sim/flash_file.h"  // IWYU pragma: export
#include "sim/rig_json.h"    // IWYU pragma: export
#include "sim/rig_layout.h"  // IWYU pragma: export
#include "sim/rig_output.h"  // IWYU pragma: export
#include "sim/transcript.h"  // IWYU pragma: export
