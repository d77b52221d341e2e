/*
 * Parses decimal serial numbers from text into TDevEntry, with -1 meaning unreadable.
 */
#include "device/entry.h"

#include <charconv>

namespace vlfw {

int32_t SerialFromText(std::string_view text) {
  int32_t value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  // from_chars rejects a leading '+', so it is skipped here to accept "+42".
  if (first != last && *first == '+') ++first;
  auto [end, ec] = std::from_chars(first, last, value);
  // Examples: "", "+", "12a" and out-of-range values all give -1.
  if (ec != std::errc() || end != last || first == last) return -1;
  return value;
}

TDevEntry::TDevEntry(std::string_view serialText, int16_t usbDeviceId, TChannelKind kind)
    : SerialNumber(SerialFromText(serialText)), UsbDeviceId(usbDeviceId), ChannelKind(kind) {}

TDevEntry::TDevEntry(int32_t serialNumber, TChannelKind kind)
    : SerialNumber(serialNumber), ChannelKind(kind) {}

}  // namespace vlfw
