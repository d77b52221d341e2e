/*
 * Turns the two driver listings into new device records. The FTDI path asks the bound library to
 * build its node list and then copy it, and it tries again while any node is still unnamed; it
 * keeps only nodes described as the product. The USB path asks the USB library for a count, then
 * for fixed-size records, and reads each one for its serial text and device id. Both append to the
 * caller's vector. On a driver failure they log one error line and return false, so a scan can
 * mark that channel kind as unlisted.
 */
#include "device/listing.h"

#include <cstring>
#include <string_view>

#include "log/log.h"
#include "platform/clock.h"
#include "protocol/bytes.h"

namespace vlfw {
namespace {

constexpr std::string_view kProductDescription = "Velistrom";

// A fixed text field that the driver may fill to the brim without a terminator.
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
  // strnlen stops at N, so a field with no terminator yields all N bytes and the read never passes
  // the end of the array.
  return {field, strnlen(field, N)};
}

}  // namespace

bool EnumFtdiDevices(const TFtdiLibrary* lib, IClock& clock, ILog& log,
                     std::vector<std::unique_ptr<TDevEntry>>& newDevices) {
  if (lib == nullptr) return true;
  for (int attempt = 0; attempt < kFtdiListAttempts; ++attempt) {
    d2xx::DWORD count = 0;
    if (lib->FT_CreateDeviceInfoList(&count) != d2xx::FT_OK || count > kMaxListedDevices) {
      log.LogFormat(lkError, msDriverError);
      return false;
    }
    if (count == 0) return true;
    std::vector<d2xx::FT_DEVICE_LIST_INFO_NODE> nodes(count);
    d2xx::DWORD filled = count;
    if (lib->FT_GetDeviceInfoList(nodes.data(), &filled) != d2xx::FT_OK || filled > count) {
      log.LogFormat(lkError, msDriverError);
      return false;
    }
    nodes.resize(filled);
    bool incomplete = false;
    // One unnamed node holds back the whole listing, because D2XX leaves a description empty while
    // a device is not ready. The list is built afresh after a pause rather than dropping that
    // device.
    for (const auto& node : nodes) incomplete = incomplete || node.Description[0] == '\0';
    if (incomplete) {
      clock.SleepMs(kFtdiListPauseMs);
      continue;
    }
    for (const auto& node : nodes) {
      if (FieldText(node.Description) != kProductDescription) continue;
      // The device id -1 marks an FTDI record; only the product's nodes become records, so other
      // FTDI chips on the bus are ignored.
      newDevices.push_back(std::make_unique<TDevEntry>(FieldText(node.SerialNumber),
                                                       static_cast<int16_t>(-1), ckFtdi));
    }
    return true;
  }
  return true;  // descriptions still empty: nothing listed this time
}

bool EnumUsbDevices(const TUsbLibrary* lib, ILog& log,
                    std::vector<std::unique_ptr<TDevEntry>>& newDevices) {
  if (lib == nullptr) return true;
  uint32_t count = kUsbListPreset;
  if (lib->KS_GetListDevices(vlusb::kListAll, nullptr, &count) != 0 || count > kMaxListedDevices) {
    log.LogFormat(lkError, msDriverError);
    return false;
  }
  if (count == 0) return true;
  // size_t{count} widens before the multiply, and count is already at most 1024 here, so the
  // buffer size cannot overflow.
  std::vector<uint8_t> records(size_t{count} * vlusb::kRecordSize);
  uint32_t filled = count;
  if (lib->KS_GetListDevices(vlusb::kListAll, records.data(), &filled) != 0 || filled > count) {
    log.LogFormat(lkError, msDriverError);
    return false;
  }
  for (uint32_t i = 0; i < filled; ++i) {
    const uint8_t* record = records.data() + size_t{i} * vlusb::kRecordSize;
    // Each record holds a 16-bit device id, read by GetU16 at offset 2, and serial text from
    // offset 4 to the record's end, which need not be terminated.
    const char* serial = reinterpret_cast<const char*>(record + 4);
    std::string_view serialText(serial, strnlen(serial, vlusb::kRecordSize - 4));
    newDevices.push_back(
        std::make_unique<TDevEntry>(serialText, static_cast<int16_t>(GetU16(record + 2)), ckUsb));
  }
  return true;
}

}  // namespace vlfw
