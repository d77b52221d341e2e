#pragma once
#include <string_view>

// The texts of vlfw itself (English). The loader's own messages come from the catalogue.
namespace vlfw::text {

inline constexpr std::string_view kUsageHead =
    "usage: vlfw [--lang en|ru] COMMAND [ARGS]\n\nCommands:\n";
inline constexpr std::string_view kUsageTail = R"(
Options:
  --lang en|ru   language of the loader's messages (default en)
  -h, --help     show this help; after a command, that command's help only
  --version      show the version and what serves FTDI devices
)";

// One table of exit codes, shown by --help and kept in step with the README.
inline constexpr std::string_view kExitCodes = R"(
Exit codes:
  0   success
  1   the image is rejected or cannot be loaded, or its SHA-256 is not the one given
  2   usage error
  3   a file could not be read or written, or the container cannot be built
  4   no device found, or a device named with --serial not found
  5   a device refused the image as not compatible (and no update failed)
  6   an update failed
  7   the time limit (--timeout) passed
  8   no driver library and no COM port to reach devices through
  9   interrupted by SIGINT or SIGTERM
  10  internal error in vlfw
)";

inline constexpr std::string_view kCommandUsageHead = "usage: vlfw [--lang en|ru]\n";

inline constexpr std::string_view kImageUsage =
    R"(  image info FILE [--json]
                 show what an image container holds and whether the loader accepts it
  image info --carried [--json]
                 the same for the image carried by this program
  image pack --data FILE --version TEXT [--date TEXT] [--address START SDID] [--sha256]
         -o OUT
                 build an image container (START and SDID decimal or 0x-hexadecimal); with
                 --sha256 also OUT.sha256 beside it, in the sha256sum format
  image sample-data --size BYTES [--seed N] -o OUT
                 write deterministic pseudo-random data for sample images
)";

inline constexpr std::string_view kScanUsage =
    R"(  scan [--com PATH] [--no-ftdi] [--enter-bootloader] [--json]
                 one identification pass: lists the devices and changes nothing; with
                 --enter-bootloader it also tells devices running their application to start
                 their bootloader, as the window's scan does
)";

inline constexpr std::string_view kUpdateUsage =
    R"(  update [--image FILE] [--com PATH] [--serial N]... [--start-app] [--start-loader]
         [--no-check] [--no-ftdi] [--timeout SECONDS] [--sha256 HEX] [--report FILE]
         [--json]
                 unattended update: finds the devices, sends application-mode devices to their
                 bootloader and waits for them, then updates every device in bootloader mode at
                 once. With --serial only the devices named are sent to their bootloader and
                 written; a named device still missing after the first scan and the
                 re-enumeration grace ends the run. Without --image the carried image is
                 written; --timeout bounds the whole run (default 600 s); --com works on that
                 serial port instead of the driver libraries; --sha256 refuses an image of
                 another SHA-256 before any device is touched; --report appends one JSON line
                 per targeted device to FILE (see the README). SIGINT or SIGTERM stops every
                 update between sectors and prints the summary; a second SIGINT ends at once.
)";

inline constexpr std::string_view kVersion = "vlfw {}\n";
inline constexpr std::string_view kFtdiBackend = "FTDI devices through: {}\n";
inline constexpr std::string_view kNoFtdiBackend = "nothing (no FTDI library)";

inline constexpr std::string_view kUnknownCommand = "vlfw: unknown command \"{}\"\n";
inline constexpr std::string_view kUnknownOption =
    "vlfw: unknown option or extra argument \"{}\"\n";
inline constexpr std::string_view kMissingValue = "vlfw: {} needs a value\n";
inline constexpr std::string_view kBadValue = "vlfw: invalid value \"{}\" for {}\n";
inline constexpr std::string_view kMissingArgument = "vlfw: {} is required\n";
inline constexpr std::string_view kSeeHelp = "Run \"vlfw --help\" for usage.\n";
inline constexpr std::string_view kInternalError = "vlfw: internal error: {}\n";
inline constexpr std::string_view kUnknownFault = "unknown fault";

// Reading and writing files.
inline constexpr std::string_view kFileMissing = "vlfw: {}: no such file\n";
inline constexpr std::string_view kFileCannotOpen = "vlfw: {}: cannot be opened for reading\n";
inline constexpr std::string_view kFileShortRead = "vlfw: {}: could not be read completely\n";
inline constexpr std::string_view kFileTooLarge =
    "vlfw: {}: too large (an image holds at most 1073741823 bytes)\n";
inline constexpr std::string_view kNoCarriedImage = "vlfw: this program carries no image\n";
inline constexpr std::string_view kCannotWrite = "vlfw: cannot write {}: {}\n";
inline constexpr std::string_view kPackTooLarge =
    "vlfw: the container would exceed 1073741823 bytes\n";
inline constexpr std::string_view kPackVersionTooLong =
    "vlfw: the version text is longer than 65535 bytes\n";
inline constexpr std::string_view kPackDateTooLong =
    "vlfw: the date text is longer than 65535 bytes\n";
inline constexpr std::string_view kWrote = "{}: {} bytes\n";

// `image info`.
inline constexpr std::string_view kCarriedSource = "(carried image)";
inline constexpr std::string_view kInfoFile = "file            {}\n";
inline constexpr std::string_view kInfoFileSize = "file size       {}\n";
inline constexpr std::string_view kInfoSha256 = "SHA-256         {}\n";
inline constexpr std::string_view kInfoTotalSize = "total size      {}\n";
inline constexpr std::string_view kInfoFlags = "flags           0x{:08X}{}\n";
inline constexpr std::string_view kFlagHasDate = " HasDate";
inline constexpr std::string_view kFlagHasAddressPair = " HasAddressPair";
inline constexpr std::string_view kInfoChecksum =
    "checksum        stored 0x{:04X}, computed 0x{:04X} over the first {} bytes\n";
inline constexpr std::string_view kInfoChecksumNone =
    "checksum        none stored, computed 0x{:04X} over the first {} bytes\n";
inline constexpr std::string_view kInfoVersionText = "version text    \"{}\"\n";
inline constexpr std::string_view kInfoDateText = "date text       \"{}\"\n";
inline constexpr std::string_view kInfoAddressPair =
    "address pair    start 0x{:08X}, SD 0x{:08X}\n";
inline constexpr std::string_view kInfoHeader = "header size     {}\n";
inline constexpr std::string_view kInfoDataSize = "data size       {}\n";
inline constexpr std::string_view kInfoCutShort = "cut short at    {}\n";
inline constexpr std::string_view kInfoRecord = "record\n";
inline constexpr std::string_view kInfoFamily = "  family        \"{}\"\n";
inline constexpr std::string_view kInfoVersion = "  version       {} ({})\n";
inline constexpr std::string_view kInfoSuffix = "  suffix        \"{}\"\n";
inline constexpr std::string_view kInfoBuildDate = "  build date    {} ({})\n";
inline constexpr std::string_view kInfoStartAddress = "  start address 0x{:08X}\n";
inline constexpr std::string_view kInfoSdId = "  SD identifier 0x{:08X}\n";
inline constexpr std::string_view kInfoIsVlbt = "  IsVlbt        {}\n";
inline constexpr std::string_view kInfoBlock = "  data block    {} bytes at address {}\n";
inline constexpr std::string_view kInfoVerdict = "verdict         {}\n";
inline constexpr std::string_view kAccepted = "accepted";
inline constexpr std::string_view kRejected = "rejected";
inline constexpr std::string_view kYes = "yes";
inline constexpr std::string_view kNo = "no";

// Field names for "cut short at".
inline constexpr std::string_view kFieldSizeWord = "size and flags";
inline constexpr std::string_view kFieldChecksum = "checksum";
inline constexpr std::string_view kFieldVersionLength = "version text length";
inline constexpr std::string_view kFieldVersionText = "version text";
inline constexpr std::string_view kFieldDateLength = "date text length";
inline constexpr std::string_view kFieldDateText = "date text";
inline constexpr std::string_view kFieldAddressPair = "address pair";

// `scan` and `update`.
inline constexpr std::string_view kScanHeading = "{:<10}{:<8}{:<12}{:<16}{:<16}{}\n";
inline constexpr std::string_view kScanRow = "{:<10}{:<8}{:<12}{:<16}{:<16}{}\n";
inline constexpr std::string_view kColSerial = "serial";
inline constexpr std::string_view kColChannel = "channel";
inline constexpr std::string_view kColMode = "mode";
inline constexpr std::string_view kColFirmware = "firmware";
inline constexpr std::string_view kColBootloader = "bootloader";
inline constexpr std::string_view kColProcessorId = "processor id";
inline constexpr std::string_view kColVersion = "version";
inline constexpr std::string_view kColResult = "result";
inline constexpr std::string_view kColSeconds = "seconds";
inline constexpr std::string_view kModeBootloader = "bootloader";
inline constexpr std::string_view kModeFirmware = "firmware";
inline constexpr std::string_view kSummaryHeading = "{:<10}{:<36}{:<24}{}\n";
inline constexpr std::string_view kSummaryRow = "{:<10}{:<36}{:<24}{:.1f}\n";
inline constexpr std::string_view kVersionChange = "{} -> {}";
inline constexpr std::string_view kResultNotFinished = "not finished";
inline constexpr std::string_view kResultUpdated = "updated";
inline constexpr std::string_view kResultBootloaderNotStarted = "bootloader not started";
inline constexpr std::string_view kResultError = "error {}";
inline constexpr std::string_view kResultInterrupted =
    "interrupted in sector {} - device left in its bootloader, run the update again";
inline constexpr std::string_view kResultEraseFailed = "erase failed in sector {} (reply {})";
inline constexpr std::string_view kResultWriteFailed = "write failed in sector {} (reply {})";
inline constexpr std::string_view kResultNotCompatible = "not compatible with the image";
inline constexpr std::string_view kResultFinishNotSent =
    "every sector written, but the finish was not heard - device left in its bootloader";
inline constexpr std::string_view kResultNotOpened = "the device could not be opened";
inline constexpr std::string_view kResultImageNotWritable =
    "the image cannot be written to this device (error {})";
inline constexpr std::string_view kResultNotFound = "device {} not found";
inline constexpr std::string_view kResultNotStarted = "interrupted before its update";
inline constexpr std::string_view kInterrupting =
    "vlfw: interrupted: stopping every update between sectors (interrupt again to end at once)\n";
inline constexpr std::string_view kInterruptedAgain =
    "vlfw: interrupted again: ending at once; devices being written are left half-written in "
    "their bootloader\n";
inline constexpr std::string_view kSha256Differs =
    "vlfw: {}: SHA-256 is {}, not the {} given: the image is refused\n";
inline constexpr std::string_view kDeviceNotFound = "vlfw: device {} not found\n";
inline constexpr std::string_view kProgressLine = "Device {}: {} %\n";

}  // namespace vlfw::text
