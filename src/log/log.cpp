/*
 * Maps raw log kinds onto the three displayed ones and builds the device column text.
 */
#include "log/log.h"

namespace vlfw {

TLogKind NormaliseKind(int kind) {
  // lkDetail falls to lkNormal here.
  return kind == lkError || kind == lkSuccess ? static_cast<TLogKind>(kind) : lkNormal;
}

std::string DeviceColumn(int language, int32_t device) {
  return device != 0 ? FormatText(GetText(language, msDevicePrefix), device)
                     : std::string(GetText(language, msDevicePrefixNoSerial));
}

}  // namespace vlfw
